// The customers (CLIENTI) and suppliers (FORNITO) of the current company:
// two twin registers, one implementation parameterised by the Party.
//
// The code is drawn by the program (last + 1, drawn again under the append
// lock at the save) and never falls on a code that journal rows still hold:
// a deleted customer's code stays out of use while the journal names it,
// and a customer or supplier the journal names is not deleted.  The VAT
// number and fiscal code are checked against every other record holding
// the same value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "company/context.h"
#include "company/fiscal.h"
#include "tables/record.h"
#include "dbf/engine.h"
#include "records/register.h"

namespace ctb::company {

enum class Party { Customer, Supplier };

// What differs between the two registers.
struct PartyInfo {
    const char* table;        // "CLIENTI" / "FORNITO"
    const char* prefix;       // "CLI_" / "FOR_"
    const char* codeField;    // "CODCLI" / "CODFOR"
    const char* nameField;    // "DESCLI" / "DESFOR"
    const char* singular;     // "Cliente" / "Fornitore"
    const char* plural;       // "Clienti" / "Fornitori"
    records::AccountCode CompanySettings::* controlAccount;   // the control account: customersAccount / suppliersAccount
    int vatWidth;             // PIVA: 16 / 11
};
const PartyInfo& partyInfo(Party p);

// The edit buffer of a customer or supplier ("A" + field; the code and the
// name are ACODCLI/ADESCLI for customers, ACODFOR/ADESFOR for suppliers:
// one member each here).
struct PartyBuffer {
    int ACOD = 0;
    std::string ADES = std::string(50, ' ');
    std::string ADESAGG = std::string(50, ' ');
    std::string AVIA = std::string(50, ' ');
    std::string ACITTA = std::string(30, ' ');
    std::string APROV = std::string(2, ' ');
    std::string ACAP = std::string(5, ' ');
    std::string APIVA = std::string(16, ' ');
    std::string ACODFISC = std::string(16, ' ');
    std::string ATELEFONO = std::string(50, ' ');
    std::string AFAX = std::string(50, ' ');
    std::string ACELL = std::string(50, ' ');
    std::string AEMAIL = std::string(50, ' ');
    std::string AWEB = std::string(50, ' ');
};
const tables::RecordLayout<PartyBuffer>& partyLayout(Party p);
// A blank record of the register (PIVA of its width).
PartyBuffer blankParty(Party p);

// The register of `co`: its table by bare name (the windows' folder), the
// code drawn by the program above every code `co`'s journal holds, the name
// required, a record `co`'s journal names not deleted.
records::Register<PartyBuffer> partyRegister(const Company& co, Party p);

// Journal rows of `c` naming the code as this party (rows on the party's
// control account, or entries of its VAT registers).  A journal that cannot
// be read fails with its cause, never answers "not named".
[[nodiscard]] Result<bool> journalHolds(const Company& c, Party p, int code);
// The highest code `c`'s journal names as this party (0: none), or why the
// journal could not be read.
[[nodiscard]] Result<int> highestJournalCode(const Company& c, Party p);

// Another record holding a VAT number or fiscal code: what the duplicate
// question shows of it.
struct Holder {
    int code = 0;
    std::string name, street, cap, city, prov;
};
enum class IdField { VatNumber, FiscalCode };
// Every record other than `ownCode` whose trimmed PIVA (or CODFISC) is the
// trimmed `text`, in code order; empty for an empty text.  The table is
// opened for reading on a handle of its own.
std::vector<Holder> duplicateHolders(const Company& co, Party p, IdField f, const std::string& text, int ownCode);
// The question of the duplicate check ("Attenzione: Partita IVA ... già
// presente in archivio !" ... "Confermi ugualmente ?"), lines joined by
// "\r", each other holder named.
std::string duplicateQuestion(Party p, IdField f, const std::string& text, const std::vector<Holder>& holders);
// Its title: "Controllo Partita IVA" / "Controllo Codice Fiscale".
std::string duplicateTitle(IdField f);

// The field checks CLI_PIVA / FOR_PIVA and CLI_CF / FOR_CF: the check
// digit (checkVatNumberDigit / checkFiscalCodeDigit), then, for a text not empty, the duplicate
// question, both asked to `confirm` (No when absent; the windows ask under
// duplicateTitle, No preselected); true when the field is accepted.
bool checkVatNumber(const Company& co, Party p, const std::string& text, int ownCode, const Confirm& confirm = {});
bool checkFiscalCode(const Company& co, Party p, const std::string& text, int ownCode, const Confirm& confirm = {});

// The lookup's positioning (CLI_SEL / FOR_SEL): a text that is all digits
// and not 0 is a code, sought exactly in order 1; anything else a name,
// sought (soft, upper-cased) in order 2.  True when a record with exactly
// that code was found; otherwise the table stands where the picker opens
// (past the end: on the last record).
bool seekParty(dbf::Area& a, const std::string& text);

}  // namespace ctb::company
