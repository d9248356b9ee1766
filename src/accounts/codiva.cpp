#include "accounts/codiva.h"

#include "company/fields.h"
#include "company/locking.h"

namespace ctb::accounts {

using namespace ctb::company;

namespace {
struct VatFields {
    int code, rate, descr, indedu, noliq, exp;
    explicit VatFields(const dbf::Area& a)
        : code(a.fieldIndex("CODIVA")), rate(a.fieldIndex("ALIQUOTA")),
          descr(a.fieldIndex("DESIVA")), indedu(a.fieldIndex("INDEDU")),
          noliq(a.fieldIndex("NOLIQ")), exp(a.fieldIndex("IVAEXP")) {}
    VatCode read(const dbf::Area& a) const {
        return {fInt(a, code), fInt(a, rate), fText(a, descr), fInt(a, indedu), fBool(a, noliq),
                fText(a, exp)};
    }
};
}  // namespace

std::optional<VatCode> findVatCode(int code) {
    if (code == 0) return std::nullopt;
    dbf::Area a = openTable("CODIVA", false, RetryRule{});
    if (!a.used()) return std::nullopt;
    a.setOrder(1);
    VatFields f(a);
    std::optional<VatCode> out;
    if (a.seek(Value(code), false) && fInt(a, f.code) == code) out = f.read(a);
    a.close();
    return out;
}

std::vector<VatCode> loadVatCodes() {
    std::vector<VatCode> out;
    dbf::Area a = openTable("CODIVA", false, RetryRule{});
    if (!a.used()) return out;
    a.setOrder(1);
    VatFields f(a);
    for (a.goTop(); !a.eof(); a.skip()) out.push_back(f.read(a));
    a.close();
    return out;
}

}  // namespace ctb::accounts
