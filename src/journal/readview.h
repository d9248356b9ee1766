#pragma once
// A read-only pass over the company's tables (a ledger, open items, a
// settlement, the check of the journal, a report): on a shared folder the
// tables are read through one view of the table engine (dbf::ReadView:
// each file taken once under its lock, then read in large pieces), and the
// journal's tables are taken only where no posting is half written (under
// a read lock of the journal's numbering byte, which every posting holds
// from its number to its last record), so the pass sees whole entries.
// What other stations post meanwhile is seen by the next pass.  On a local
// disk nothing changes.
#include <optional>

#include "company/context.h"
#include "dbf/coherent.h"

namespace ctb::journal {

class JournalView {
public:
    // The journal of company `c`, in its folder.  The open groups of this
    // process's silent sessions are published first (their numbering lock
    // would keep the view waiting).
    explicit JournalView(const company::Company& c);
    // By pages (a pass that seeks a few keys: one account's rows): each
    // index page read as first reached, the numbering byte held from the
    // first table taken to the end of the pass.
    JournalView(const company::Company& c, dbf::ReadView::Index index);
    JournalView(const JournalView&) = delete;
    JournalView& operator=(const JournalView&) = delete;

private:
    void open(const std::string& journal, dbf::ReadView::Index index = dbf::ReadView::Index::Whole);
    std::optional<dbf::ReadView> view_;
};

}  // namespace ctb::journal
