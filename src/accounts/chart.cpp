#include "accounts/chart.h"

#include <algorithm>

#include "company/fields.h"
#include "company/locking.h"
#include "company/textutil.h"

namespace ctb::accounts {

using namespace ctb::company;

std::string PIA_CAT(const std::string& c) {
    static const std::pair<const char*, const char*> names[] = {
        {"A", "ATTIVITA'"}, {"P", "PASSIVITA'"}, {"C", "COSTI"}, {"R", "RICAVI"}, {"O", "CONTI D'ORDINE"}};
    for (auto& [k, v] : names)
        if (sameText(c, k)) return v;
    return c;
}

std::string PIA_LIV(const std::string& t) {
    if (sameText(t, "0")) return "Gruppo";
    if (sameText(t, "1")) return "Conto";
    return t;
}

Chart loadChart() {
    Chart chart;
    dbf::Area a = openTable("PIACON", false, RetryRule{});
    if (!a.used()) return chart;
    // Without the index the list follows the record order (chartDescription
    // then scans it): still whole.
    (void)a.setOrder(1);
    const int code = a.fieldIndex("CODCON"), descr = a.fieldIndex("DESCON");
    for (a.goTop(); !a.eof(); a.skip()) chart.push_back({fText(a, code), fText(a, descr)});
    a.close();
    return chart;
}

std::string chartDescription(const Chart& chart, const std::string& code) {
    const std::string key = padTo(code, 6);
    auto it = std::lower_bound(chart.begin(), chart.end(), key,
                               [](const ChartEntry& e, const std::string& k) { return e.code < k; });
    if (it != chart.end() && it->code == key) return padTo(it->descr, 40);
    // Not sorted as expected (another collation): fall back to a scan.
    for (auto& e : chart)
        if (sameText(e.code, code)) return padTo(e.descr, 40);
    return std::string(40, ' ');
}

const RecordLayout<Account>& accountLayout() {
    static const char* kKept = "kept by the chart-of-accounts register dialog";
    static const RecordLayout<Account> layout("PIACON", {
        {"CODCON", &Account::CODCON, kKept}, {"DESCON", &Account::DESCON, kKept},
        {"DESGRU", &Account::DESGRU, kKept}, {"TIPCON", &Account::TIPCON, kKept},
        {"CATBIL", &Account::CATBIL, kKept},
    });
    return layout;
}

std::optional<Account> findAccount(const std::string& code) {
    if (isBlank(code)) return std::nullopt;
    dbf::Area a = openTable("PIACON", false, RetryRule{});
    if (!a.used()) return std::nullopt;
    std::optional<Account> out;
    if (a.setOrder(1) && a.seek(Value(padTo(code, 6)), false)) {
        Account acc = accountLayout().bind(a).read(a);
        if (sameText(acc.CODCON, code)) out = std::move(acc);
    }
    a.close();
    return out;
}

bool isPostable(const std::string& code) {
    auto acc = findAccount(code);
    return acc && sameText(acc->TIPCON, "1");
}

}  // namespace ctb::accounts
