// VAT codes (CODIVA): look-up by code and the list of every code.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "company/record.h"

namespace ctb::accounts {

struct VatCode {
    int CODIVA = 0;
    int ALIQUOTA = 0;
    std::string DESIVA;
    int INDEDU = 0;
    bool NOLIQ = false;
    std::string IVAEXP;
};

// The layout of CODIVA.
const company::RecordLayout<VatCode>& vatCodeLayout();

// The VAT code with exactly that code.
std::optional<VatCode> findVatCode(int code);
// Every VAT code in code order.
std::vector<VatCode> loadVatCodes();

}  // namespace ctb::accounts
