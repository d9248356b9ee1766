// The journal's two record kinds as plain structs: a header of PRINOTA and a
// posting row of PRINOTA2, field for field, plus the pure builders that turn
// an entry buffer into them (the posting engine only stores what these give).
// Routine codes: PNOTA_DBCF -> partyKind (with the accounts given).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tables/record.h"
#include "company/settings.h"
#include "journal/entry.h"

namespace ctb::journal {

struct HeaderRecord {
    int IDREG = 0;
    int PROTNUM = 0;
    int PNTNUM = 0;
    Date PNTDEL;
    int CODCAU = 0;
    int REGNUM = 0;
    std::string REGTIP = " ";
    Date DOCDEL;
    std::string DOCNUM = std::string(10, ' ');
    Decimal DOCTOT;
    int CLIFOR = 0;
    Decimal IMPORTO;
    std::string NOTE = std::string(50, ' ');
    std::string DCTIP = " ";
    std::string DCNUM = std::string(10, ' ');
    Date DCDEL;
    int DCCF = 0;
    std::string APPUNTI;
};

struct RowRecord {
    int PROGNUM = 0;
    int PROTNUM = 0;
    int PNTNUM = 0;
    Date PNTDEL;
    int CODCAU = 0;
    int REGNUM = 0;
    std::string REGTIP = " ";
    std::string POS = " ";     // "F", "C", "Z", "I", "D"
    std::string CONTO = std::string(6, ' ');
    std::string SEGNO = " ";   // "D" debit, "A" credit
    int CLIFOR = 0;
    Decimal IMPORTO;
    std::string DESCR = std::string(40, ' ');
    int CODIVA = 0;
    int ALIIVA = 0;
    Decimal IMPOSTA;
    int INDEDU = 0;
    Decimal IVANON;
    bool IVASOSP = false;
    Date IVAINCA;
};

// The two records' layouts: each struct mapped to its table's fields.
const tables::RecordLayout<HeaderRecord>& headerLayout();
const tables::RecordLayout<RowRecord>& rowLayout();

// What the engine needs besides the buffer to build the records.
struct BuildContext {
    std::optional<int> idReg;       // written to IDREG when given
    std::string partyName;          // text of the "F" rows (blank for generators)
    std::string note;               // header description (entryNote)
    bool ventilation = false;                // the company's receipts are ventilated
    records::AccountCode customersAccount;   // the company's control accounts
    records::AccountCode suppliersAccount;
};
// The context of a company's settings (receipts mode, control accounts).
BuildContext buildContext(const company::CompanySettings& s);

// "CLI" when either account is the customers' control account, else "FOR"
// when either is the suppliers', else "NOP".
std::string partyKind(const std::string& a1, const std::string& a2, const records::AccountCode& customers,
                      const records::AccountCode& suppliers);

// The header record of the buffer (entry and protocol numbers as the buffer holds them).
HeaderRecord buildHeader(const EntryBuffer& e, const BuildContext& ctx);
// The rows of the buffer in the order they are written: F, then each VAT
// line's C (with its Z), then I (with its Z), then D.
std::vector<RowRecord> buildRows(const EntryBuffer& e, const BuildContext& ctx);

// The entry and protocol numbers drawn after the records were built (to
// check their widths before anything is drawn), set where buildHeader and
// buildRows put them: the header, every row's PNTNUM, the PROTNUM of the
// rows of kinds F, C, Z and I.
void setNumbers(HeaderRecord& h, std::vector<RowRecord>& rows, int pntnum, int protnum);

// Debit minus credit over the rows (IMPORTO by SEGNO "D" / "A"): zero for
// a balanced entry.  Every entry whose totals agree with its lines builds
// rows that balance.
Decimal rowsBalance(const std::vector<RowRecord>& rows);

// An entry's imbalance: debit minus credit of the rows the entry would be
// written as, to the cent; zero when it balances.  The one figure of an
// entry's balance: the entry dialog shows it as the difference, the
// posting engine refuses a silent entry where it is not zero and asks
// about an interactive one.
Decimal entryImbalance(const EntryBuffer& e, const BuildContext& ctx);

// Whether every number of the header and the rows fits its field (width and
// decimals of the table): Fail::Invalid for the first that does not, said
// as RecordLayout::fits says it (UTF-8).
[[nodiscard]] Status fieldsFit(const HeaderRecord& h, const std::vector<RowRecord>& rows);

// Header description when the user left ANOTE empty: "Doc. <num> del <date>",
// then " - " and the customer or supplier name.  `nameOf` gives the trimmed
// name of a code given the two accounts that choose the register.
using PartyNameFn = std::function<std::string(int code, const std::string& debit,
                                              const std::string& credit)>;
std::string buildNote(const EntryBuffer& e, const PartyNameFn& nameOf);

// Description of a stored header for the lists.
std::string headerInfo(const std::string& note, const std::string& docNum, Date docDate);

// VAT extracted from a gross amount (retail receipts): taxable and VAT add
// up to the amount exactly, each rounded to two decimals half away from zero.
struct VatSplit {
    Decimal taxable;
    Decimal vat;
    Decimal nonDeductVat;
};
VatSplit extractVat(const Decimal& gross, int ratePct, int nonDeductPct);

}  // namespace ctb::journal
