/*
 * Reads and maintains the chart of accounts PIACON. Lookups (loadChart, findAccount, isPostable,
 * chartDescription) serve other modules; a postable account is one whose TIPCON is "1", while
 * TIPCON "0" marks a group record whose last three code digits are "000". The register splits the
 * six-character CODCON into ACODMAS, ACODGRU and ACODSOT on read and composes them back, together
 * with CATBIL and TIPCON, before every check and write. saveAccount adds a rename path that
 * carries a changed group description to every member under locks and a logged Intent, and
 * proposeGroup, proposeSuffix and chartRows serve the dialog with free codes and a listing grouped
 * by category.
 */
#include "accounts/chart.h"

#include <algorithm>

#include "accounts/reading.h"
#include "tables/fields.h"
#include "tables/intent.h"
#include "tables/locking.h"
#include "tables/register.h"
#include "tables/textutil.h"
#include "records/vocabulary.h"

namespace ctb::accounts {

using namespace ctb::tables;
using records::AccountCode;
using records::kAccountCodeWidth;

// Matched with sameText; a letter outside the five comes back unchanged.
std::string categoryName(const std::string& c) {
    static const std::pair<const char*, const char*> names[] = {
        {"A", "ATTIVITA'"}, {"P", "PASSIVITA'"}, {"C", "COSTI"}, {"R", "RICAVI"}, {"O", "CONTI D'ORDINE"}};
    for (auto& [k, v] : names)
        if (sameText(c, k)) return v;
    return c;
}

// Any value other than "0" or "1" comes back unchanged.
std::string levelName(const std::string& t) {
    if (sameText(t, "0")) return "Gruppo";
    if (sameText(t, "1")) return "Conto";
    return t;
}

std::string chartDescription(const Chart& chart, const std::string& code) {
    // The chart must be sorted by padded AccountCode for this binary search; the answer is always
    // 40 characters wide, and 40 spaces when the code is absent.
    const AccountCode key(AccountCode(code).padded(kAccountCodeWidth));
    auto it = std::lower_bound(chart.begin(), chart.end(), key,
                               [](const ChartEntry& e, const AccountCode& k) { return AccountCode(e.code) < k; });
    // lower_bound only gives the first entry not below the key, so equality is checked before the
    // description is used.
    if (it != chart.end() && AccountCode(it->code) == key) return padTo(it->descr, 40);
    // Not sorted as expected (another collation): fall back to a scan.
    for (auto& e : chart)
        if (AccountCode(e.code) == AccountCode(code)) return padTo(e.descr, 40);
    return std::string(40, ' ');
}

const RecordLayout<Account>& accountLayout() {
    // The same note goes on each of the five fields.
    static const char* kKept = "kept by the chart-of-accounts register dialog";
    static const RecordLayout<Account> layout("PIACON", {
        {"CODCON", &Account::CODCON, kKept}, {"DESCON", &Account::DESCON, kKept},
        {"DESGRU", &Account::DESGRU, kKept}, {"TIPCON", &Account::TIPCON, kKept},
        {"CATBIL", &Account::CATBIL, kKept},
    });
    return layout;
}

namespace {

constexpr const char* kChart = "l'archivio del Piano dei Conti";

// The account with exactly that code in the open chart `a`.
std::optional<Account> accountIn(dbf::Area& a, const std::string& code) {
    // The seek uses the code padded to kAccountCodeWidth, but the record found must equal the code
    // as given.
    const AccountCode wanted(code);
    if (a.setOrder(1) && a.seek(Value(wanted.padded(kAccountCodeWidth)), false)) {
        Account acc = accountLayout().bind(a).read(a);
        if (AccountCode(acc.CODCON) == wanted) return acc;
    }
    return std::nullopt;
}

// Only TIPCON "1" is postable; group records and absent accounts are not.
bool postable(const std::optional<Account>& acc) { return acc && sameText(acc->TIPCON, "1"); }

}  // namespace

Result<Chart> loadChart(const company::Company& co) {
    return readTable<Chart>(co, "PIACON", kChart, [](dbf::Area& a) {
        // Without the index the list follows the record order (chartDescription
        // then scans it): still whole.
        (void)a.setOrder(1);
        const int code = a.fieldIndex("CODCON"), descr = a.fieldIndex("DESCON");
        Chart chart;
        for (a.goTop(); !a.eof(); a.skip()) chart.push_back({fText(a, code), fText(a, descr)});
        return chart;
    });
}

Result<std::optional<Account>> findAccount(const company::Company& co, const std::string& code) {
    // A blank code answers "no account" without opening the table.
    if (isBlank(code)) return std::optional<Account>();
    return readTable<std::optional<Account>>(co, "PIACON", kChart,
                                             [&code](dbf::Area& a) { return accountIn(a, code); });
}

Result<bool> isPostable(const company::Company& co, const std::string& code) {
    const Result<std::optional<Account>> acc = findAccount(co, code);
    // An unreadable chart passes its failure through; an absent code or a group record gives
    // false.
    if (!acc) return acc.status();
    return postable(*acc);
}

}  // namespace ctb::accounts

// ---- the register of the chart ----------------------------------------------------------

namespace ctb::accounts {

namespace {

std::string textAt(const dbf::Area& a, const char* f) {
    const Value v = a.get(f);
    // A non-text value reads as "".
    return v.isText() ? v.asText() : std::string();
}

bool digitsOnly(const std::string& s) {
    // Empty is rejected: "07" passes, while "" and "7a" do not.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string zeroPad(const std::string& s, size_t n) {
    const std::string t = alltrim(s);
    // Only shorter strings are padded: "7" with n 2 gives "07", and "1234" with n 3 stays "1234".
    return t.size() >= n ? t : std::string(n - t.size(), '0') + t;
}

void split(AccountRecord& r) {
    // "301005" splits into "3", "01" and "005".
    const std::string c = AccountCode(r.ACODCON).padded(kAccountCodeWidth);
    r.ACODMAS = c.substr(0, 1);
    r.ACODGRU = c.substr(1, 2);
    r.ACODSOT = c.substr(3, 3);
    // ODESGRU keeps the group description as read, and saveAccount compares against it to detect a
    // rename.
    r.ODESGRU = r.ADESGRU;
}

const char* catbilOf(const std::string& digit) {
    static const char* letters[] = {"A", "P", "C", "R", "O"};
    // "1" .. "5" give A, P, C, R and O; anything else, including "12", gives nullptr.
    if (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '5') return letters[digit[0] - '1'];
    return nullptr;
}

Status accountCheck(const company::Company& co, const AccountRecord& in, dbf::Area* area) {
    AccountRecord r = in;
    // Checks run on the composed copy, so CODCON, CATBIL and TIPCON are derived from the parts as
    // they will be stored.
    compose(r);
    if (!catbilOf(alltrim(r.ACODMAS))) return Status::failed(Fail::Invalid, "il mastro deve essere un numero da 1 a 5");
    const std::string g = alltrim(r.ACODGRU), s = alltrim(r.ACODSOT);
    if (g.size() != 2 || !digitsOnly(g)) return Status::failed(Fail::Invalid, "il gruppo deve essere di due cifre");
    if (s.size() != 3 || !digitsOnly(s)) return Status::failed(Fail::Invalid, "il sottoconto deve essere di tre cifre");
    if (r.AIRPEF < 0 || r.AIRPEF > 100) return Status::failed(Fail::Invalid, "la deducibilit\xE0 IRPEF deve essere tra 0 e 100");
    if (r.AIRAP < 0 || r.AIRAP > 100) return Status::failed(Fail::Invalid, "la deducibilit\xE0 IRAP deve essere tra 0 e 100");
    // Suffix "000" is the group record itself, which needs only the group description.
    if (s == "000") {
        if (isBlank(r.ADESGRU)) return Status::failed(Fail::Invalid, "la descrizione del gruppo \xE8 obbligatoria");
    } else {
        if (isBlank(r.ADESCON)) return Status::failed(Fail::Invalid, "la descrizione del conto \xE8 obbligatoria");
        // ACODMAS "3" and group "01" give "301000".
        const std::string groupCode = alltrim(r.ACODMAS) + g + "000";
        bool found = false;
        // With an open area (saveAccount's), the group is looked up on it and its order and record
        // are put back; this branch checks the code only, while the findAccount branch also
        // requires TIPCON "0".
        if (area && area->used()) {
            const int order = area->order();
            const uint32_t rec = area->recNo();
            found = area->setOrder(1) && area->seek(Value(groupCode), false) &&
                    rtrim(textAt(*area, "CODCON")) == groupCode;
            (void)area->setOrder(order);
            (void)area->goTo(rec);
        } else {
            const Result<std::optional<Account>> acc = findAccount(co, groupCode);
            if (!acc) return acc.status();
            found = *acc && sameText((*acc)->TIPCON, "0");
        }
        if (!found) return Status::failed(Fail::Invalid, "il gruppo " + alltrim(r.ACODMAS) + "." + g + " non esiste");
    }
    return Status::done();
}

// Whether journal rows name the account; a journal that cannot be read
// fails (an account in use is never deleted on a guess).
Result<bool> journalUsesAccount(const company::Company& co, const std::string& code) {
    return readTable<bool>(co, "PRINOTA2", "l'archivio delle righe di Prima Nota", [&code](dbf::Area& rows) {
        const int conto = rows.fieldIndex("CONTO");
        if (conto < 0) return false;
        // The soft seek lands on the first key at or after the code, so the row found must still
        // be compared with it.
        if (rows.setOrder(2)) return rows.seek(Value(code), true) && !rows.eof() && rtrim(fText(rows, conto)) == code;
        bool used = false;
        // The scan stops at the first row that names the account.
        for (rows.goTop(); !used && !rows.eof(); rows.skip()) used = rtrim(fText(rows, conto)) == code;
        return used;
    });
}

// The records of a group other than the group record, in code order.
std::vector<uint32_t> groupMembers(dbf::Area& a, const std::string& prefix3) {
    // The area is left on tag 1 and past the group; its order and record are not restored.
    std::vector<uint32_t> out;
    if (!a.setOrder(1)) return out;
    (void)a.seek(Value(prefix3), true);
    for (; !a.eof(); a.skip()) {
        const std::string c = rtrim(textAt(a, "CODCON"));
        // The walk stops at the first code with another prefix: for "301", it skips 301000, takes
        // 301005 and stops at 302000.
        if (c.compare(0, 3, prefix3) != 0) break;
        if (c.size() == 6 && c.substr(3) != "000") out.push_back(a.recNo());
    }
    return out;
}

// The highest suffix of a group ("" when the group holds nothing).
std::string lastSuffix(dbf::Area& a, const std::string& prefix3) {
    // In tag order the last six-character code of the group is the highest, and the group record
    // counts too, so a group holding only 301000 gives "000".
    std::string last;
    const int order = a.order();
    const uint32_t rec = a.recNo();
    if (a.setOrder(1)) {
        (void)a.seek(Value(prefix3), true);
        for (; !a.eof(); a.skip()) {
            const std::string c = rtrim(textAt(a, "CODCON"));
            if (c.compare(0, 3, prefix3) != 0) break;
            if (c.size() == 6) last = c.substr(3);
        }
    }
    (void)a.setOrder(order);
    (void)a.goTo(rec);
    return last;
}

Result<std::string> nextSuffix(dbf::Area& a, const std::string& prefix3) {
    const std::string last = lastSuffix(a, prefix3);
    // "" or a non-digit suffix counts as 0; "041" gives "042".
    const int n = digitsOnly(last) ? std::stoi(last) : 0;
    if (n >= 999)
        return Result<std::string>::failed(Fail::Invalid, "Il gruppo " + prefix3.substr(0, 1) + "." + prefix3.substr(1) +
                                                              " ha gi\xE0 il sottoconto 999: nessun sottoconto libero "
                                                              "dopo di esso.");
    char buf[8];
    // "%03d" zero-pads, so 42 becomes "042"; n + 1 is at most 999, so it fits the buffer.
    std::snprintf(buf, sizeof buf, "%03d", n + 1);
    return std::string(buf);
}

}  // namespace

const RecordLayout<AccountRecord>& accountRecordLayout() {
    using R = AccountRecord;
    // The DARE and AVERE mappings carry a note that balances come from the journal.
    static const RecordLayout<R> layout("PIACON", {
        {"CONTOEXP", &R::ACONTOEXP}, {"CATBIL", &R::ACATBIL}, {"TIPCON", &R::ATIPCON},
        {"CODCON", &R::ACODCON},     {"DESCON", &R::ADESCON}, {"DESGRU", &R::ADESGRU},
        {"DARE", &R::ADARE, "not kept: balances come from the journal"},
        {"AVERE", &R::AAVERE, "not kept: balances come from the journal"},
        {"IRPEF", &R::AIRPEF},       {"IRAP", &R::AIRAP},     {"VENTILA", &R::AVENTILA},
    });
    return layout;
}

std::string composeCode(const AccountRecord& r) {
    // The parts are trimmed and padded to widths 1, 2 and 3 with padTo, not zero-filled: group "1"
    // stays one digit.
    return padTo(alltrim(r.ACODMAS), 1) + padTo(alltrim(r.ACODGRU), 2) + padTo(alltrim(r.ACODSOT), 3);
}

void compose(AccountRecord& r) {
    r.ACODCON = composeCode(r);
    // CATBIL is only overwritten when ACODMAS is a valid digit, so an invalid one leaves the typed
    // value in place.
    if (const char* c = catbilOf(alltrim(r.ACODMAS))) r.ACATBIL = c;
    r.ATIPCON = alltrim(r.ACODSOT) == "000" ? "0" : "1";
    // A group record stores a blank account description of 40 spaces.
    if (r.ATIPCON == "0") r.ADESCON = std::string(40, ' ');
}

records::Register<AccountRecord> chartRegister(const company::Company& co) {
    records::RegisterDef def;
    def.table = "PIACON";
    def.singular = "Conto";
    def.plural = "Conti";
    def.code = {records::CodeKind::Text, 1, "CODCON"};
    const std::string pcImp = "@E 999,999,999.99";
    def.columns = {
        {.field = "CATBIL", .heading = "Categoria", .width = 16, .order = 1, .listWidth = 14,
         .text = [](const dbf::Area& a) { return categoryName(alltrim(textAt(a, "CATBIL"))); }},
        {.field = "CODCON", .heading = "Conto", .width = 8, .order = 1, .listWidth = 9},
        {.field = "DESCON", .heading = "Descrizione", .width = 40, .order = 3, .listWidth = 40,
         .text = [](const dbf::Area& a) {
             const std::string d = rtrim(textAt(a, "DESCON"));
             // Group records have DESCON blank, so they show DESGRU instead.
             return d.empty() ? rtrim(textAt(a, "DESGRU")) : d;
         }},
        {.field = "TIPCON", .heading = "Livello", .width = 8, .order = 4, .listWidth = 9,
         .text = [](const dbf::Area& a) { return levelName(alltrim(textAt(a, "TIPCON"))); }},
        {.field = "DARE", .heading = "DARE", .width = 16, .picture = pcImp, .order = 5, .right = true,
         .listWidth = 14},
        {.field = "AVERE", .heading = "AVERE", .width = 16, .picture = pcImp, .order = 6, .right = true,
         .listWidth = 14},
        {.field = "CONTOEXP", .heading = "Conto Export", .width = 10, .order = 8, .listWidth = 12, .listLead = " "},
        {.field = "VENTILA", .heading = "Vent.", .width = 5, .order = 9, .listWidth = 6,
         .text = [](const dbf::Area& a) {
             const Value v = a.get("VENTILA");
             return std::string(v.isLogical() && v.asBool() ? "  Si" : "");
         }},
    };
    auto reg = tables::typedRegister<AccountRecord>(accountRecordLayout(), std::move(def),
                                                     [co](const AccountRecord& r) { return accountCheck(co, r, nullptr); });
    reg.read = [](const dbf::Area& a) {
        AccountRecord r = accountRecordLayout().bind(a).read(a);
        // Splitting on read fills the dialog's parts and ODESGRU.
        split(r);
        return r;
    };
    reg.write = [](dbf::Area& a, const AccountRecord& in) {
        AccountRecord r = in;
        // Composing on write means the stored CODCON, CATBIL and TIPCON always follow the parts.
        compose(r);
        auto bound = accountRecordLayout().bind(a);
        return bound.ok() && bound.write(a, r);
    };
    reg.code = [](const AccountRecord& r) { return Value(composeCode(r)); };
    reg.setCode = [](AccountRecord& r, const Value& v) {
        // A non-text value gives a blank code, padded to kAccountCodeWidth.
        r.ACODCON = AccountCode(v.isText() ? v.asText() : std::string()).padded(kAccountCodeWidth);
        const std::string keep = r.ADESGRU;
        split(r);
        r.ODESGRU = keep;
    };
    reg.inUse = [co](const AccountRecord& in) {
        AccountRecord r = in;
        compose(r);
        const std::string code = rtrim(r.ACODCON);
        // A group is in use while it has members; any other account is in use while journal rows
        // name it.
        if (r.ATIPCON == "0") {
            const Result<bool> members = readTable<bool>(co, "PIACON", kChart, [&](dbf::Area& a) {
                return !groupMembers(a, code.substr(0, 3)).empty();
            });
            if (!members) return members.status();
            return *members ? Status::failed(Fail::Invalid, "il gruppo contiene dei conti") : Status::done();
        }
        const Result<bool> used = journalUsesAccount(co, code);
        if (!used) return used.status();
        return *used ? Status::failed(Fail::Invalid, "il conto \xE8 usato da registrazioni di prima nota") : Status::done();
    };
    return reg;
}

Result<records::Saved> saveAccount(const company::Company& co, dbf::Area& a, int mode, AccountRecord& r,
                                   const records::Opened& opened, const records::SaveOptions& opt) {
    const records::Register<AccountRecord> reg = chartRegister(co);
    // Only new and modified records are checked, and the check runs on the caller's area `a`.
    if (mode == records::kNew || mode == records::kModify) {
        if (Status sound = accountCheck(co, r, &a); !sound)
            return Result<records::Saved>::failed(sound.fail, "Conto non salvato: " + sound.message);
    }
    compose(r);
    // The rename path is taken only for a modified group record whose description changed after
    // trailing blanks are trimmed.
    const bool rename = mode == records::kModify && r.ATIPCON == "0" && rtrim(r.ADESGRU) != rtrim(r.ODESGRU);
    if (!rename) return reg.save(a, mode, r, opened, opt);

    // The group's records, locked on a handle of their own before anything
    // is written.
    const std::string code = rtrim(r.ACODCON);
    // A handle of its own, so the caller's area `a` keeps its position and locks.
    dbf::Area others = co.open("PIACON", false, RetryRule{});
    if (!others.used()) return openFailed("L'Archivio Conti ", " !");
    std::vector<uint32_t> members = groupMembers(others, code.substr(0, 3));
    // Every member is locked before anything is written; if any lock fails, nothing is written.
    if (!lockAll(others, members, RetryRule{})) {
        others.close();
        return Result<records::Saved>::failed(
            Fail::Busy, "Un conto del gruppo \xE8 occupato da un altro utente !\rModifiche non salvate.");
    }
    // The group record and each member are listed with their new DESGRU, keyed by CODCON, and
    // begin must log them before any write.
    Intent intent;
    intent.label("modifica della descrizione del gruppo " + code.substr(0, 3) + " nel piano dei conti");
    const Value newText(padTo(rtrim(r.ADESGRU), 40));
    intent.set("PIACON", {{"CODCON", Value(code)}}, {{"DESGRU", newText}});
    std::vector<std::string> codes;
    for (uint32_t rec : members) {
        // A member that can no longer be reached is left out of the intent but still tried in the
        // write loop below.
        if (!others.goTo(rec)) continue;
        const std::string c = rtrim(textAt(others, "CODCON"));
        codes.push_back(c);
        intent.set("PIACON", {{"CODCON", Value(c)}}, {{"DESGRU", newText}});
    }
    if (Status logged = intent.begin(co.folder()); !logged) {
        others.unlock();
        others.close();
        return Result<records::Saved>::failed(logged.fail, "Modifiche non salvate: " + logged.message);
    }
    // The group record itself goes through the register; if that fails, the intent is cancelled
    // and the locks released.
    Result<records::Saved> saved = reg.save(a, mode, r, opened, opt);
    if (!saved) {
        intent.cancel();
        others.unlock();
        others.close();
        return saved;
    }
    bool written = true;
    const int di = others.fieldIndex("DESGRU");
    // Putting `written` last keeps every member's goTo and put running even after an earlier one
    // has failed.
    for (uint32_t rec : members) written = others.goTo(rec) && others.put(di, newText) && written;
    // The commit runs even after a failed put, so any puts that succeeded are still flushed.
    written = others.commit() && written;
    others.unlock();
    others.close();
    if (!written) {
        // The intent holds the new text of every record: the next open of
        // the company finishes the rename.
        intent.leavePending();
        // PIACON is also flagged for a check on the company's folder.
        markForCheck(co.folder(), {"PIACON"});
        return Result<records::Saved>::failed(Fail::Io, "Errore di scrittura sull'archivio Conti !\rIl nuovo testo "
                                                        "del gruppo sar\xE0 completato alla prossima apertura "
                                                        "dell'azienda.");
    }
    // The intent is closed only when every member and the commit succeeded.
    intent.done();
    return saved;
}

Result<GroupProposal> proposeGroup(dbf::Area& a, const std::string& category, const std::string& group) {
    GroupProposal p;
    const std::string g = alltrim(group);
    // One or two digits are accepted: "7" becomes "07", while "123" and "" are refused.
    if (g.empty() || g.size() > 2 || !digitsOnly(g))
        return Result<GroupProposal>::failed(Fail::Invalid, "Il gruppo deve essere di due cifre.");
    p.group = zeroPad(g, 2);
    const std::string prefix3 = alltrim(category) + p.group;
    const int order = a.order();
    const uint32_t rec = a.recNo();
    // For category "3" and group "07", an existing record 307000 means the group exists and its
    // text is proposed.
    if (a.setOrder(1) && a.seek(Value(prefix3 + "000"), false) && rtrim(textAt(a, "CODCON")) == prefix3 + "000") {
        p.exists = true;
        p.text = textAt(a, "DESGRU");
    }
    (void)a.setOrder(order);
    (void)a.goTo(rec);
    // A group that does not exist yet is proposed as its own group record, suffix "000".
    if (!p.exists) {
        p.suffix = "000";
        return p;
    }
    Result<std::string> s = nextSuffix(a, prefix3);
    if (!s) return Result<GroupProposal>::failed(s.fail(), s.message());
    p.suffix = *s;
    return p;
}

Result<std::string> proposeSuffix(dbf::Area& a, const std::string& category, const std::string& group,
                                  const std::string& typed) {
    const std::string prefix3 = alltrim(category) + zeroPad(group, 2);
    std::string s = alltrim(typed);
    if (!s.empty()) {
        if (!digitsOnly(s) || s.size() > 3)
            return Result<std::string>::failed(Fail::Invalid, "Il sottoconto deve essere di tre cifre.");
        // A typed "5" becomes "005"; if that code is taken, the typed value is dropped and the
        // next free suffix is proposed.
        s = zeroPad(s, 3);
        const int order = a.order();
        const uint32_t rec = a.recNo();
        const bool taken =
            a.setOrder(1) && a.seek(Value(prefix3 + s), false) && rtrim(textAt(a, "CODCON")) == prefix3 + s;
        (void)a.setOrder(order);
        (void)a.goTo(rec);
        if (taken) s.clear();
    }
    if (s.empty()) {
        Result<std::string> n = nextSuffix(a, prefix3);
        if (!n) return n;
        s = *n;
    }
    // nextSuffix never gives "000", so this refusal only comes from a typed "0" while record 000
    // of the group does not exist.
    if (s == "000") return Result<std::string>::failed(Fail::Invalid, "Il sottoconto 000 \xE8 il gruppo stesso.");
    return s;
}

std::vector<ChartRow> chartRows(dbf::Area& a) {
    std::vector<ChartRow> rows;
    static const struct {
        const char* code;
        const char* text;
        const char* line;
    } heads[] = {
        {"100000", "ATTIVITA'", "                                A T T I V I T A '"},
        {"200000", "PASSIVITA'", "                              P A S S I V I T A '"},
        {"300000", "COSTI", "                                    C O S T I"},
        {"400000", "RICAVI", "                                    R I C A V I"},
        {"500000", "CONTI D'ORDINE", "                      C O N T I   D ' O R D I N E"},
    };
    // A blank row of kind "0" between groups and categories.
    const ChartRow separator{"0", "000000", " ", " "};
    char category = 0;
    if (!a.setOrder(1)) return rows;
    for (a.goTop(); !a.eof(); a.skip()) {
        const std::string code = AccountCode(textAt(a, "CODCON")).padded(kAccountCodeWidth);
        const char c = code[0];
        // A category heading of kind "9" opens each change of first digit 1 .. 5, preceded by a
        // separator unless it is the first row; codes starting with any other character get no
        // heading.
        if (c != category && c >= '1' && c <= '5') {
            if (!rows.empty()) rows.push_back(separator);
            const auto& h = heads[c - '1'];
            rows.push_back({"9", h.code, h.text, h.line});
            category = c;
        }
        // "301005" is shown as "3.01.005".
        const std::string dotted = code.substr(0, 1) + "." + code.substr(1, 2) + "." + code.substr(3, 3);
        // A group record gets a separator before its row; an ordinary account row of kind "1"
        // shows DESCON.
        if (sameText(textAt(a, "TIPCON"), "0")) {
            const std::string t = rtrim(textAt(a, "DESGRU"));
            rows.push_back(separator);
            rows.push_back({"0", code, t, dotted + "   " + t});
        } else {
            const std::string t = rtrim(textAt(a, "DESCON"));
            rows.push_back({"1", code, t, dotted + "   " + t});
        }
    }
    return rows;
}

size_t chartStartRow(const std::vector<ChartRow>& rows, const std::string& code) {
    std::string c = alltrim(code);
    if (c.empty()) return 0;
    // The code is filled with zeros on the right: "3" becomes "300000", the category heading, and
    // "301" becomes "301000", the group row.
    if (c.size() < 6) c += std::string(6 - c.size(), '0');
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].code == c) return i;
    // An empty code or one with no matching row starts at row 0.
    return 0;
}

Result<AccountField> checkAccountField(const company::Company& co, const std::string& code) {
    AccountField f;
    // A blank field is accepted with no description.
    if (isBlank(code)) {
        f.accepted = true;
        return f;
    }
    const Result<std::optional<Account>> acc = findAccount(co, alltrim(code));
    if (!acc) return acc.status();
    // A group record or an absent code is not accepted, but it is not a failure either; only an
    // unreadable chart fails.
    if (postable(*acc)) {
        f.accepted = true;
        f.description = (*acc)->DESCON;
    }
    return f;
}

}  // namespace ctb::accounts
