#include "vat/prgiva.h"

#include "company/fields.h"
#include "company/register.h"
#include "rt/picture.h"
#include "vat/pages.h"
#include "rt/value.h"

namespace ctb::vat {

using company::RetryRule;

std::string periodField(const char* prefix, int period) { return std::string(prefix) + std::to_string(period); }

std::vector<std::pair<std::string, Decimal VatProgressives::*>> scalarFields() {
    return {{"CREINI", &VatProgressives::ACREINI}, {"ACCIVA", &VatProgressives::AACCIVA},
            {"TOTCRE", &VatProgressives::ATOTCRE}, {"TOTDEB", &VatProgressives::ATOTDEB},
            {"TOTINT", &VatProgressives::ATOTINT}, {"TOTCMP", &VatProgressives::ATOTCMP}};
}

namespace {

std::array<Decimal, 12>* periodArray(VatProgressives& b, std::string_view prefix) {
    if (prefix == "CRE") return &b.ACRE;
    if (prefix == "DEB") return &b.ADEB;
    if (prefix == "INT") return &b.AINT;
    if (prefix == "CMP") return &b.ACMP;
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

VatProgressives PRGIVA_RIE(const dbf::Area& a) {
    VatProgressives b;
    b.APRGANNO = company::fInt(a, a.fieldIndex("PRGANNO"));
    for (const std::string& n : amountFields()) *fieldOf(b, n) = company::fNum(a, a.fieldIndex(n));
    return b;
}

bool PRGIVA_REPL(dbf::Area& a, const VatProgressives& b) {
    VatProgressives c = b;
    if (!a.put("PRGANNO", Value(b.APRGANNO))) return false;
    for (const std::string& n : amountFields())
        if (!a.put(n, Value(*fieldOf(c, n)))) return false;
    return a.commit();
}

namespace {

Result<dbf::Area> openProgressives(const RetryRule& rule) {
    dbf::Area a = company::openTable("PRGIVA", false, rule);
    if (!a.used())
        return Result<dbf::Area>::failed(company::lastOpenFailure().kind == company::OpenFailure::Kind::Busy
                                             ? Fail::Busy
                                             : Fail::Io,
                                         "l'archivio dei Progressivi IVA non si pu\xF2 aprire");
    if (!a.setOrder(1)) {
        a.close();
        return Result<dbf::Area>::failed(Fail::Io, "l'indice dei Progressivi IVA \xE8 danneggiato (eseguire Verifica Archivi)");
    }
    return a;
}

// The record of the year in order 1 (first found), the area on it.
bool seekYear(dbf::Area& a, int year) {
    if (!a.seek(Value(year), false)) return false;
    return !a.eof() && company::fInt(a, a.fieldIndex("PRGANNO")) == year;
}

}  // namespace

Result<LoadedProgressives> PRGIVA_RIC(int year) {
    auto a = openProgressives(RetryRule{false, 2.0, 0.05});
    if (!a) return a.status();
    LoadedProgressives out;
    if (seekYear(*a, year)) {
        out.buffer = PRGIVA_RIE(*a);
        out.found = true;
    }
    a->close();
    return out;
}

bool yearHasRecord(int year, uint32_t exceptRecno) {
    auto a = openProgressives(RetryRule{false, 2.0, 0.05});
    if (!a) return false;
    bool found = false;
    if (seekYear(*a, year))
        for (; !a->eof() && company::fInt(*a, a->fieldIndex("PRGANNO")) == year; a->skip())
            if (a->recNo() != exceptRecno) found = true;
    a->close();
    return found;
}

Result<Stored> PRGIVA_AGG(int year, const VatProgressives& b, const std::vector<std::string>& fields, bool append,
                          const RetryRule& rule) {
    auto opened = openProgressives(rule);
    if (!opened) return opened.status();
    dbf::Area& a = *opened;
    auto busy = [&] {
        a.close();
        return Result<Stored>::failed(Fail::Busy, "il record dei Progressivi IVA dell'anno " + std::to_string(year) +
                                                      " \xE8 occupato da un altro utente");
    };
    auto ioFail = [&] {
        a.unlock();
        a.close();
        return Result<Stored>::failed(Fail::Io, "scrittura dei Progressivi IVA non riuscita");
    };
    // Adding the year's record is serialised between stations: whoever
    // comes second finds the record and updates it.
    company::NumberingLock adding;
    bool found = seekYear(a, year);
    if (!found && append) {
        if (!adding.acquire(a.fileName(), rule)) return busy();
        a.refreshCounts();
        found = seekYear(a, year);
    }
    if (!found) {
        if (!append) {
            a.close();
            return Stored::NoRecord;
        }
        VatProgressives full = b;
        full.APRGANNO = year;
        if (!company::appendRetry(a, rule)) {
            adding.release();
            return busy();
        }
        if (!PRGIVA_REPL(a, full)) return ioFail();
        a.unlock();
        adding.release();
        a.close();
        return Stored::Appended;
    }
    adding.release();
    const uint32_t rec = a.recNo();
    if (!company::lockKeeping(a, rec, rule)) return busy();
    if (!a.goTo(rec)) return ioFail();   // read again under the lock
    VatProgressives now = PRGIVA_RIE(a);
    VatProgressives src = b;
    for (const std::string& f : fields)
        if (Decimal* to = fieldOf(now, f)) *to = *fieldOf(src, f);
    now.APRGANNO = year;
    if (!PRGIVA_REPL(a, now)) return ioFail();
    a.unlock();
    a.close();
    return Stored::Updated;
}

const company::RecordLayout<VatProgressives>& progressivesLayout() {
    static const company::RecordLayout<VatProgressives> layout = [] {
        std::vector<company::FieldMap<VatProgressives>> f;
        f.emplace_back("PRGANNO", &VatProgressives::APRGANNO);
        static std::vector<std::string> names;   // stable storage for the field names
        if (names.empty()) names = amountFields();
        for (const std::string& n : names)
            f.emplace_back(n.c_str(), [n](VatProgressives& b) -> Decimal& { return *fieldOf(b, n); });
        return company::RecordLayout<VatProgressives>("PRGIVA", f);
    }();
    return layout;
}

records::Register<VatProgressives> progressivesRegister() {
    records::RegisterDef def;
    def.table = "PRGIVA";
    def.singular = "Progressivi IVA";
    def.plural = "Progressivi IVA";
    auto amount = [](const char* field) {
        return [field](const dbf::Area& a) { return transform(Value(company::fNum(a, a.fieldIndex(field))), amountPicture()); };
    };
    def.columns = {
        {.field = "PRGANNO", .heading = "Prog. Anno", .width = 10, .right = true, .listWidth = 20,
         .text = [](const dbf::Area& a) { return std::to_string(company::fInt(a, a.fieldIndex("PRGANNO"))); }},
        {.field = "CREINI", .heading = "Cred.Iniz.Anno", .width = 16, .right = true, .listWidth = 20, .text = amount("CREINI")},
        {.field = "ACCIVA", .heading = "Acconto 4 Trim.", .width = 16, .right = true, .listWidth = 20, .text = amount("ACCIVA")},
        {.field = "TOTCRE", .heading = "Prog. Credito", .width = 16, .right = true, .listWidth = 20, .text = amount("TOTCRE")},
        {.field = "TOTDEB", .heading = "Prog. Debito", .width = 16, .right = true, .listWidth = 20, .text = amount("TOTDEB")},
    };
    return company::typedRegister<VatProgressives>(progressivesLayout(), std::move(def), [](const VatProgressives& b) {
        if (b.APRGANNO <= 1999) return std::string("l'anno deve essere successivo al 1999");
        return std::string();
    });
}

}  // namespace ctb::vat
