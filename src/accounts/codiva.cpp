#include "accounts/codiva.h"

#include "company/fields.h"
#include "company/locking.h"

namespace ctb::accounts {

using namespace ctb::company;

const RecordLayout<VatCode>& vatCodeLayout() {
    static const char* kKept = "kept by the VAT code register";
    static const RecordLayout<VatCode> layout("CODIVA", {
        {"CODIVA", &VatCode::CODIVA, kKept}, {"ALIQUOTA", &VatCode::ALIQUOTA, kKept},
        {"DESIVA", &VatCode::DESIVA, kKept}, {"INDEDU", &VatCode::INDEDU, kKept},
        {"NOLIQ", &VatCode::NOLIQ, kKept},   {"IVAEXP", &VatCode::IVAEXP, kKept},
    });
    return layout;
}

std::optional<VatCode> findVatCode(int code) {
    if (code == 0) return std::nullopt;
    dbf::Area a = openTable("CODIVA", false, RetryRule{});
    if (!a.used()) return std::nullopt;
    const auto f = vatCodeLayout().bind(a);
    std::optional<VatCode> out;
    if (a.setOrder(1) && a.seek(Value(code), false)) {
        VatCode v = f.read(a);
        if (v.CODIVA == code) out = std::move(v);
    }
    a.close();
    return out;
}

std::vector<VatCode> loadVatCodes() {
    std::vector<VatCode> out;
    dbf::Area a = openTable("CODIVA", false, RetryRule{});
    if (!a.used()) return out;
    // Without the index the list follows the record order: still whole.
    (void)a.setOrder(1);
    const auto f = vatCodeLayout().bind(a);
    for (a.goTop(); !a.eof(); a.skip()) out.push_back(f.read(a));
    a.close();
    return out;
}

}  // namespace ctb::accounts
