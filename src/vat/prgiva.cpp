#include "vat/prgiva.h"

#include <memory>

#include "journal/closedyear.h"
#include "tables/fields.h"
#include "tables/register.h"
#include "rt/codepage.h"
#include "rt/picture.h"
#include "vat/pages.h"
#include "rt/value.h"

namespace ctb::vat {

using tables::RetryRule;

std::string periodField(const char* prefix, int period) { return std::string(prefix) + std::to_string(period); }

std::vector<std::pair<std::string, Decimal VatProgressives::*>> scalarFields() {
    return {{"CREINI", &VatProgressives::openingCredit}, {"ACCIVA", &VatProgressives::decemberAdvance},
            {"TOTCRE", &VatProgressives::totalCredit}, {"TOTDEB", &VatProgressives::totalDebit},
            {"TOTINT", &VatProgressives::annualMark}, {"TOTCMP", &VatProgressives::replacedDebit}};
}

namespace {

std::array<Decimal, 12>* periodArray(VatProgressives& b, std::string_view prefix) {
    if (prefix == "CRE") return &b.credit;
    if (prefix == "DEB") return &b.debit;
    if (prefix == "INT") return &b.interest;
    if (prefix == "CMP") return &b.creditOffset;
    return nullptr;
}

// Every amount field name in table order.
const std::vector<std::string>& amountFields() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (auto& [name, m] : scalarFields()) n.push_back(name);
        for (const char* p : {"CRE", "DEB", "INT", "CMP"})
            for (int i = 1; i <= 12; ++i) n.push_back(periodField(p, i));
        return n;
    }();
    return names;
}

}  // namespace

const Decimal* fieldOf(const VatProgressives& b, const std::string& name) {
    return fieldOf(const_cast<VatProgressives&>(b), name);
}

Decimal* fieldOf(VatProgressives& b, const std::string& name) {
    for (auto& [n, m] : scalarFields())
        if (n == name) return &(b.*m);
    if (name.size() < 4) return nullptr;
    auto* arr = periodArray(b, std::string_view(name).substr(0, 3));
    if (!arr) return nullptr;
    int k = 0;
    for (char c : name.substr(3)) {
        if (c < '0' || c > '9') return nullptr;
        k = k * 10 + (c - '0');
    }
    return k >= 1 && k <= 12 ? &(*arr)[k - 1] : nullptr;
}

VatProgressives readProgressives(const dbf::Area& a) {
    VatProgressives b;
    b.year = tables::fInt(a, a.fieldIndex("PRGANNO"));
    for (const std::string& n : amountFields()) *fieldOf(b, n) = tables::fNum(a, a.fieldIndex(n));
    return b;
}

bool writeProgressives(dbf::Area& a, const VatProgressives& b) {
    VatProgressives c = b;
    if (!a.put("PRGANNO", Value(b.year))) return false;
    for (const std::string& n : amountFields())
        if (!a.put(n, Value(*fieldOf(c, n)))) return false;
    return a.commit();
}

namespace {

// The company's PRGIVA, in order 1.
Result<dbf::Area> openProgressives(const company::Company& c, const RetryRule& rule) {
    dbf::Area a = c.open("PRGIVA", false, rule);
    if (!a.used())
        return tables::openFailed("l'archivio dei Progressivi IVA ");
    if (!a.setOrder(1)) {
        a.close();
        return Result<dbf::Area>::failed(Fail::Io, "l'indice dei Progressivi IVA \xE8 danneggiato (eseguire Verifica Archivi)");
    }
    return a;
}

// The record of the year in order 1 (first found), the area on it.
bool seekYear(dbf::Area& a, int year) {
    if (!a.seek(Value(year), false)) return false;
    return !a.eof() && tables::fInt(a, a.fieldIndex("PRGANNO")) == year;
}

}  // namespace

Result<LoadedProgressives> loadProgressives(const company::Company& c, int year) {
    auto a = openProgressives(c, RetryRule{false, 2.0, 0.05});
    if (!a) return a.status();
    LoadedProgressives out;
    if (seekYear(*a, year)) {
        out.buffer = readProgressives(*a);
        out.found = true;
    }
    a->close();
    return out;
}

bool yearHasRecord(const company::Company& c, int year, uint32_t exceptRecno) {
    auto a = openProgressives(c, RetryRule{false, 2.0, 0.05});
    if (!a) return false;
    bool found = false;
    if (seekYear(*a, year))
        for (; !a->eof() && tables::fInt(*a, a->fieldIndex("PRGANNO")) == year; a->skip())
            if (a->recNo() != exceptRecno) found = true;
    a->close();
    return found;
}

Status prepareStore(const company::Company& c, ProgressivesStore& st, int year, const VatProgressives& b,
                    const std::vector<std::string>& fields, bool append, const RetryRule& rule) {
    st.release();
    auto opened = openProgressives(c, rule);
    if (!opened) return opened.status();
    st.area_ = std::move(*opened);
    st.folder_ = c.folder();
    dbf::Area& a = st.area_;
    st.year_ = year;
    st.rule_ = rule;
    auto busy = [&] {
        st.release();
        return Status::failed(Fail::Busy, "il record dei Progressivi IVA dell'anno " + std::to_string(year) +
                                              " \xE8 occupato da un altro utente");
    };
    // Amounts as the fields hold them, so that the intent names exactly
    // what the record will hold.
    auto fitted = [&](VatProgressives v) -> Status {
        for (const std::string& n : amountFields()) *fieldOf(v, n) = fieldOf(v, n)->round(2);
        v.year = year;
        if (Status fit = progressivesLayout().fits(v); !fit) {
            st.release();
            return Status::failed(fit.fail, "Progressivi IVA non memorizzati: " + fit.message);
        }
        st.now_ = v;
        return Status::done();
    };
    // Adding the year's record is serialised between stations: whoever
    // comes second finds the record and updates it.
    bool found = seekYear(a, year);
    if (!found && append) {
        if (!st.adding_.acquire(a.fileName(), rule)) return busy();
        a.refreshCounts();
        found = seekYear(a, year);
    }
    if (!found) {
        if (!append) {
            st.release();
            st.kind_ = Stored::NoRecord;
            return Status::done();
        }
        if (Status f = fitted(b); !f) return f;
        st.kind_ = Stored::Appended;
        return Status::done();
    }
    st.adding_.release();
    st.rec_ = a.recNo();
    if (!tables::lockKeeping(a, st.rec_, rule)) return busy();
    if (!a.goTo(st.rec_)) {
        st.release();
        return Status::failed(Fail::Io, "lettura dei Progressivi IVA non riuscita");
    }
    // Read again under the lock: only the run's own fields change.
    st.before_ = readProgressives(a);
    VatProgressives now = st.before_, src = b;
    st.fields_.clear();
    for (const std::string& f : fields)
        if (Decimal* to = fieldOf(now, f)) {
            *to = *fieldOf(src, f);
            st.fields_.push_back(f);
        }
    if (Status f = fitted(now); !f) return f;
    st.kind_ = Stored::Updated;
    return Status::done();
}

namespace {

tables::FieldValues yearMatch(int year) { return {{"PRGANNO", Value(year)}}; }

tables::FieldValues valuesOf(const VatProgressives& b, const std::vector<std::string>& fields) {
    VatProgressives c = b;
    tables::FieldValues out;
    for (const std::string& f : fields) out.emplace_back(f, Value(*fieldOf(c, f)));
    return out;
}

}  // namespace

void ProgressivesStore::addSteps(tables::Intent& in) const {
    if (!label_.empty()) in.label(label_);
    else if (in.labelText().empty()) in.label("registrazione dei progressivi IVA dell'anno " + std::to_string(year_));
    if (kind_ == Stored::Updated) in.set("PRGIVA", yearMatch(year_), valuesOf(now_, fields_));
    if (kind_ == Stored::Appended) {
        tables::FieldValues rec = yearMatch(year_);
        for (auto& v : valuesOf(now_, amountFields())) rec.push_back(std::move(v));
        in.replace("PRGIVA", yearMatch(year_), {rec});
    }
}

void ProgressivesStore::addUndo(tables::Intent& in) const {
    if (kind_ == Stored::Updated) in.set("PRGIVA", yearMatch(year_), valuesOf(before_, fields_));
    if (kind_ == Stored::Appended) in.replace("PRGIVA", yearMatch(year_), {});
}

bool ProgressivesStore::write() {
    if (!area_.used() || kind_ == Stored::NoRecord) return false;
    if (kind_ == Stored::Appended) {
        if (!tables::appendRetry(area_, rule_)) return false;
    } else if (!area_.goTo(rec_)) {
        return false;
    }
    return writeProgressives(area_, now_);
}

void ProgressivesStore::release() {
    if (area_.used()) {
        area_.unlock();
        area_.close();
    }
    adding_.release();
}

Result<Stored> commitStore(ProgressivesStore& st) {
    if (st.kind() == Stored::NoRecord) return Stored::NoRecord;
    tables::Intent in;
    st.addSteps(in);
    if (Status logged = in.begin(st.folder(), true); !logged) {
        st.release();
        return Result<Stored>::failed(logged.fail, logged.message);
    }
    bool written = false;
    try {
        written = st.write();
    } catch (const std::exception&) {
        written = false;
    }
    if (!written) {
        // Taken back: what the record held is put back by the recovery.
        in.cancel();
        tables::Intent undo;
        st.addUndo(undo);
        if (undo.begin(st.folder(), true)) undo.leavePending();
        tables::markForCheck(st.folder(), {"PRGIVA"});
        st.release();
        return Result<Stored>::failed(Fail::Io, "scrittura dei Progressivi IVA non riuscita");
    }
    in.done();
    st.release();
    return st.kind();
}

Result<Stored> storeProgressives(const company::Company& c, int year, const VatProgressives& b,
                                 const std::vector<std::string>& fields, bool append, const RetryRule& rule,
                                 const std::string& label) {
    ProgressivesStore st;
    if (Status ready = prepareStore(c, st, year, b, fields, append, rule); !ready) return ready;
    st.label(label);
    return commitStore(st);
}

const tables::RecordLayout<VatProgressives>& progressivesLayout() {
    static const tables::RecordLayout<VatProgressives> layout = [] {
        std::vector<tables::FieldMap<VatProgressives>> f;
        f.emplace_back("PRGANNO", &VatProgressives::year);
        static std::vector<std::string> names;   // stable storage for the field names
        if (names.empty()) names = amountFields();
        for (const std::string& n : names)
            f.emplace_back(n.c_str(), [n](VatProgressives& b) -> Decimal& { return *fieldOf(b, n); });
        return tables::RecordLayout<VatProgressives>("PRGIVA", f);
    }();
    return layout;
}

namespace {

const char* const kMonths[] = {"GENNAIO", "FEBBRAIO", "MARZO",     "APRILE",  "MAGGIO",   "GIUGNO",
                               "LUGLIO",  "AGOSTO",   "SETTEMBRE", "OTTOBRE", "NOVEMBRE", "DICEMBRE"};

// What a field of a year's record holds figures of: the first day of its
// period and its name as the dialog shows it.  The credit at the start of
// the year and the yearly totals are of 1 January; the December advance of
// December (the fourth quarter for a quarterly company); a period's credit,
// debit, interest and offset of the period's first day.
std::pair<Date, std::string> fieldPeriod(const std::string& name, int year, bool quarterly) {
    if (name == "CREINI") return {Date::fromYmd(year, 1, 1), "CREDITO IVA INIZIO ANNO"};
    if (name == "ACCIVA") return {Date::fromYmd(year, quarterly ? 10 : 12, 1), "ACCONTO IVA VERSATO DICEMBRE"};
    static const std::pair<const char*, const char*> kinds[] = {
        {"CRE", "CREDITO IVA"}, {"DEB", "DEBITO IVA"}, {"INT", "INTERESSI DEBITO IVA"}, {"CMP", "IVA COMPENSATA F24"}};
    for (auto& [prefix, label] : kinds)
        if (name.rfind(prefix, 0) == 0) {
            const int n = std::stoi(name.substr(3));
            if (quarterly) {
                const int q = std::min(n, 4);
                return {Date::fromYmd(year, q * 3 - 2, 1), std::string(label) + " " + std::to_string(q) + "^ TRIM."};
            }
            return {Date::fromYmd(year, n, 1), std::string(label) + " " + kMonths[n - 1]};
        }
    return {Date::fromYmd(year, 1, 1), name};   // the yearly totals
}

// The record of `year` in the company's PRGIVA (zeros when none).
VatProgressives storedIn(const company::Company& c, int year) {
    VatProgressives b;
    auto a = openProgressives(c, RetryRule{false, 2.0, 0.05});
    if (!a) return b;
    if (seekYear(*a, year)) b = readProgressives(*a);
    a->close();
    return b;
}

// Why the hand edit may not change a year's figures: the first field it
// changes in a period the company's last closing has archived (`was`, the
// record as stored; `now`, as saved), Fail::Invalid.
Status closedFieldChanged(Date closing, VatProgressives was, VatProgressives now, bool quarterly) {
    for (const std::string& n : amountFields()) {
        if (fieldOf(was, n)->round(2) == fieldOf(now, n)->round(2)) continue;
        const auto [first, label] = fieldPeriod(n, now.year, quarterly);
        if (Status open = journal::checkPeriodOpen(
                closing, first, "la modifica dei Progressivi IVA " + std::to_string(now.year) + " (" + label + ")");
            !open)
            return open;
    }
    return Status::done();
}


}  // namespace

records::Register<VatProgressives> progressivesRegister(const company::Company& co, bool quarterly) {
    records::RegisterDef def;
    def.table = "PRGIVA";
    def.singular = "Progressivi IVA";
    def.plural = "Progressivi IVA";
    auto amount = [](const char* field) {
        return [field](const dbf::Area& a) { return transform(Value(tables::fNum(a, a.fieldIndex(field))), amountPicture()); };
    };
    def.columns = {
        {.field = "PRGANNO", .heading = "Prog. Anno", .width = 10, .right = true, .listWidth = 20,
         .text = [](const dbf::Area& a) { return std::to_string(tables::fInt(a, a.fieldIndex("PRGANNO"))); }},
        {.field = "CREINI", .heading = "Cred.Iniz.Anno", .width = 16, .right = true, .listWidth = 20, .text = amount("CREINI")},
        {.field = "ACCIVA", .heading = "Acconto 4 Trim.", .width = 16, .right = true, .listWidth = 20, .text = amount("ACCIVA")},
        {.field = "TOTCRE", .heading = "Prog. Credito", .width = 16, .right = true, .listWidth = 20, .text = amount("TOTCRE")},
        {.field = "TOTDEB", .heading = "Prog. Debito", .width = 16, .right = true, .listWidth = 20, .text = amount("TOTDEB")},
    };
    records::Register<VatProgressives> reg =
        tables::typedRegister<VatProgressives>(progressivesLayout(), std::move(def), [](const VatProgressives& b) {
            if (b.year <= 1999) return Status::failed(Fail::Invalid, "l'anno deve essere successivo al 1999");
            return Status::done();
        });
    // A closed year's figures are the archived year's: what the hand edit
    // would change in a period on or before the company's last closing is
    // refused, and so is the delete of such a year's record or a change of
    // its year (the record the dialog opened on is remembered as it is read).
    auto opened = std::make_shared<int>(0);
    reg.read = [plain = reg.read, opened](const dbf::Area& a) {
        VatProgressives b = plain(a);
        *opened = b.year;
        return b;
    };
    reg.check = [plain = reg.check, opened, quarterly, co](const VatProgressives& b) {
        if (Status sound = plain(b); !sound) return sound;
        Result<Date> closing = journal::lastClosingDate(co.folder());
        if (!closing) return closing.status();
        if (closing->empty()) return Status::done();
        if (*opened != 0 && *opened != b.year)
            if (Status open = journal::checkPeriodOpen(*closing, Date::fromYmd(*opened, 1, 1),
                                                       "il cambio d'anno dei Progressivi IVA " + std::to_string(*opened));
                !open)
                return open;
        VatProgressives was = storedIn(co, b.year);
        was.year = b.year;
        return closedFieldChanged(*closing, was, b, quarterly);
    };
    reg.inUse = [co](const VatProgressives& b) {
        Result<Date> closing = journal::lastClosingDate(co.folder());
        if (!closing) return closing.status();
        return journal::checkPeriodOpen(*closing, Date::fromYmd(b.year, 1, 1),
                                        "la cancellazione dei Progressivi IVA " + std::to_string(b.year));
    };
    // A hand edit writes the year and fifty-four amounts into the record one
    // field after the other, then its key: as one operation of the intent
    // log, so that a kill part-way leaves the record as it was or as the
    // dialog saved it, whole, once the next start has replayed the log.
    reg.write = [plain = reg.write, folder = co.folder()](dbf::Area& a, const VatProgressives& b) {
        // The record as it stands, locked (a record just appended: year 0).
        const int was = tables::fInt(a, a.fieldIndex("PRGANNO"));
        VatProgressives now = b;
        for (const std::string& n : amountFields()) *fieldOf(now, n) = fieldOf(now, n)->round(2);
        tables::Intent in;
        in.label(std::string(was == 0 ? "inserimento" : "modifica") + " dei progressivi IVA dell'anno " +
                 std::to_string(now.year));
        if (was == now.year) {
            in.set("PRGIVA", yearMatch(was), valuesOf(now, amountFields()));
        } else {
            // The year changes (or the record is new): whatever a kill left
            // under either year becomes the one record saved.
            tables::FieldValues rec = yearMatch(now.year);
            for (auto& v : valuesOf(now, amountFields())) rec.push_back(std::move(v));
            in.replace("PRGIVA", yearMatch(was), {});
            in.replace("PRGIVA", yearMatch(now.year), {rec});
        }
        if (!in.begin(folder, true)) return false;
        bool written = false;
        try {
            written = plain(a, b) && a.commit();
        } catch (...) {
            in.cancel();
            throw;
        }
        // Not written: the save puts the old values back.
        if (!written) {
            in.cancel();
            return false;
        }
        in.done();
        return true;
    };
    return reg;
}

}  // namespace ctb::vat
