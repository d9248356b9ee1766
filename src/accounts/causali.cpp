#include "accounts/causali.h"

#include "accounts/chart.h"
#include "accounts/regiva.h"
#include "company/fields.h"
#include "company/locking.h"
#include "rt/globals.h"
#include "rt/routines.h"

namespace ctb::accounts {

using namespace ctb::company;

std::optional<PostingReason> findPostingReason(int code) {
    if (code == 0) return std::nullopt;
    dbf::Area a = openTable("CAUCON", false, RetryRule{});
    if (!a.used()) return std::nullopt;
    a.setOrder(1);
    std::optional<PostingReason> out;
    if (a.seek(Value(code), false) && fInt(a, a.fieldIndex("CODCAU")) == code) {
        PostingReason r;
        auto t = [&](const char* name) { return fText(a, a.fieldIndex(name)); };
        r.CAUEXP = t("CAUEXP");
        r.CODCAU = code;
        r.DESCAU = t("DESCAU");
        for (int i = 0; i < 10; ++i) {
            r.CNTDA[i] = t(("CNTDA" + std::to_string(i + 1)).c_str());
            r.CNTAV[i] = t(("CNTAV" + std::to_string(i + 1)).c_str());
        }
        r.REGNUM = fInt(a, a.fieldIndex("REGNUM"));
        r.REGTIP = t("REGTIP");
        for (int i = 0; i < 5; ++i) {
            r.COS[i] = t(("COS" + std::to_string(i + 1)).c_str());
            r.RIC[i] = t(("RIC" + std::to_string(i + 1)).c_str());
        }
        r.IVADA = t("IVADA");
        r.IVAAV = t("IVAAV");
        r.CFDA = t("CFDA");
        r.CFAV = t("CFAV");
        out = std::move(r);
    }
    a.close();
    return out;
}

bool LOAD_CAUCON() {
    Array list;
    dbf::Area a = openTable("CAUCON", false, RetryRule{});
    if (a.used()) {
        a.setOrder(1);
        const int code = a.fieldIndex("CODCAU"), descr = a.fieldIndex("DESCAU");
        for (a.goTop(); !a.eof(); a.skip()) {
            Array pair{a.get(code), a.get(descr)};
            list.push_back(Value(std::move(pair)));
        }
        a.close();
    }
    globals().set("CAU_M", Value(std::move(list)));
    return true;
}

std::string CAU_DES(int code) {
    Value m = globals().get("CAU_M");
    if (!m.isArray()) return {};
    for (const Value& pair : m.asArray()) {
        if (!pair.isArray() || pair.asArray().size() < 2) continue;
        const Value& c = pair.asArray()[0];
        if (c.isNumber() && c.asDecimal() == Decimal(code)) {
            const Value& d = pair.asArray()[1];
            return d.isText() ? d.asText() : std::string();
        }
    }
    return {};
}

namespace {
int intArg(std::span<const Value> args, size_t i) {
    return i < args.size() && args[i].isNumber() ? static_cast<int>(args[i].asDecimal().toInt64()) : 0;
}
std::string textArg(std::span<const Value> args, size_t i) {
    return i < args.size() && args[i].isText() ? args[i].asText() : std::string();
}
}  // namespace

void registerAccountsRoutines() {
    registerRoutine("LOAD_CAUCON", [](std::span<const Value>) { return Value(LOAD_CAUCON()); });
    registerRoutine("CAU_DES", [](std::span<const Value> a) { return Value(CAU_DES(intArg(a, 0))); });
    registerRoutine("REGIVA_INF", [](std::span<const Value> a) {
        return Value(REGIVA_INF(intArg(a, 0), textArg(a, 1)));
    });
    registerRoutine("PIA_CAT", [](std::span<const Value> a) { return Value(PIA_CAT(textArg(a, 0))); });
    registerRoutine("PIA_LIV", [](std::span<const Value> a) { return Value(PIA_LIV(textArg(a, 0))); });
    registerRoutine("REGIVA_TIP", [](std::span<const Value> a) { return Value(REGIVA_TIP(textArg(a, 0))); });
}

}  // namespace ctb::accounts
