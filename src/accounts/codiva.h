// VAT codes (CODIVA): look-up by code and the list of every code.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tables/record.h"
#include "company/context.h"
#include "records/register.h"
#include "rt/result.h"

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
const tables::RecordLayout<VatCode>& vatCodeLayout();

// The VAT code of company `c` with exactly that code (nullopt: none has
// it); a table that cannot be opened or read fails with its cause.
[[nodiscard]] Result<std::optional<VatCode>> findVatCode(const company::Company& c, int code);
// Every VAT code of company `c` in code order; a table that cannot be opened
// or read fails with its cause.
[[nodiscard]] Result<std::vector<VatCode>> loadVatCodes(const company::Company& c);

// ---- the register of VAT codes (IVA_) ----------------------------------------------------

const tables::RecordLayout<VatCode>& vatCodeRegisterLayout();

// The register: CODIVA of company `co`; the code typed by the user, never 0
// and never shared; rate and non-deductible share from 0 to 100; a code the
// journal uses not deleted.
records::Register<VatCode> vatCodeRegister(const company::Company& co);

// IVA_CHK: a new code is accepted when it is above 0 and no record holds it.
bool vatCodeFree(dbf::Area& a, int code);

// chooseVatCode's look-up of the text of a VAT-code field: with `allowEmpty`
// an empty text or "0" clears the values (Cleared); a number that is a code
// takes it (Taken, the table on it); anything else positions the table
// where the picker opens: the number's place in code order, or the nearest
// description (past the end: the last record).
enum class VatLookup { Cleared, Taken, Picker };
VatLookup lookupVatCode(dbf::Area& a, const std::string& text, bool allowEmpty);

}  // namespace ctb::accounts
