#include "accounts/causali.h"

#include "accounts/chart.h"
#include "accounts/regiva.h"
#include "company/fields.h"
#include "company/locking.h"
#include "rt/globals.h"
#include "rt/routines.h"

namespace ctb::accounts {

using namespace ctb::company;

const RecordLayout<PostingReason>& postingReasonLayout() {
    using P = PostingReason;
    static const char* kKept = "kept by the posting-reason register dialog";
    static const RecordLayout<P> layout("CAUCON", [] {
        std::vector<FieldMap<P>> m{{"CAUEXP", &P::CAUEXP, kKept}, {"CODCAU", &P::CODCAU, kKept},
                                   {"DESCAU", &P::DESCAU, kKept}, {"REGNUM", &P::REGNUM, kKept},
                                   {"REGTIP", &P::REGTIP, kKept}, {"IVADA", &P::IVADA, kKept},
                                   {"IVAAV", &P::IVAAV, kKept},   {"CFDA", &P::CFDA, kKept},
                                   {"CFAV", &P::CFAV, kKept}};
        // The numbered accounts: element i of the array is field <prefix>i+1
        // (the name as the catalogue holds it).
        auto each = [&](const std::string& prefix, auto member, size_t n) {
            for (size_t i = 0; i < n; ++i) {
                const std::string want = prefix + std::to_string(i + 1);
                const char* name = nullptr;
                for (const FieldDef& f : findTable("CAUCON")->fields)
                    if (want == f.name) name = f.name;
                if (!name) throw std::logic_error("record layout of CAUCON: no field " + want);
                m.push_back({name, [member, i](P& p) -> std::string& { return (p.*member)[i]; }, kKept});
            }
        };
        each("CNTDA", &P::CNTDA, 10);
        each("CNTAV", &P::CNTAV, 10);
        each("COS", &P::COS, 5);
        each("RIC", &P::RIC, 5);
        return m;
    }());
    return layout;
}

std::optional<PostingReason> findPostingReason(int code) {
    if (code == 0) return std::nullopt;
    dbf::Area a = openTable("CAUCON", false, RetryRule{});
    if (!a.used()) return std::nullopt;
    std::optional<PostingReason> out;
    if (a.setOrder(1) && a.seek(Value(code), false)) {
        PostingReason r = postingReasonLayout().bind(a).read(a);
        if (r.CODCAU == code) out = std::move(r);
    }
    a.close();
    return out;
}

bool LOAD_CAUCON() {
    Array list;
    dbf::Area a = openTable("CAUCON", false, RetryRule{});
    if (a.used()) {
        // Without the index the list follows the record order: still whole.
        (void)a.setOrder(1);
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
