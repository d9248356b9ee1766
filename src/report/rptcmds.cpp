// The report commands.
#include "report/rptcmds.h"

#include <vector>

namespace ctb::report {

namespace {

// A report being defined, with the columns and groups it made, held back until RPTEND.
struct Pending {
    std::shared_ptr<TXReport> report;
    std::vector<std::shared_ptr<TRColumn>> columns;
    std::vector<std::shared_ptr<TRGroup>> groups;
};

// One stack for the whole program; a nested RPTBEGIN pushes above the outer report, and the add
// commands go to the innermost one.
std::vector<Pending>& stack() {
    static std::vector<Pending> s;
    return s;
}

}  // namespace

std::shared_ptr<TXReport> RPTBEGIN(const RptArgs& a) {
    auto r = TXReport::New(a);
    stack().push_back({r, {}, {}});
    return r;
}

std::shared_ptr<TRColumn> RPTADDCOLUMN(const ColArgs& a) {
    if (stack().empty()) return nullptr;
    auto& top = stack().back();
    // The report makes the column now, but the column joins the report only at RPTEND.
    auto c = top.report->MakeColumn(a);
    top.columns.push_back(c);
    return c;
}

std::shared_ptr<TRGroup> RPTADDGROUP(const GroupArgs& a) {
    if (stack().empty()) return nullptr;
    auto& top = stack().back();
    auto g = top.report->MakeGroup(a);
    top.groups.push_back(g);
    return g;
}

std::shared_ptr<TXReport> RPTEND() {
    if (stack().empty()) return nullptr;
    // Taken off the stack first, so the outer definition is on top again; then columns are added
    // before groups, each in the order made.
    Pending top = std::move(stack().back());
    stack().pop_back();
    for (auto& c : top.columns) top.report->AddColumn(c);
    for (auto& g : top.groups) top.report->AddGroup(g);
    return top.report;
}

}  // namespace ctb::report
