// Chart of accounts (PIACON): look-ups by code and the code/description list
// that the entry loaders use to describe the accounts of an entry.
// Routine codes: PIA_CAT -> categoryName, PIA_LIV -> levelName.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "company/context.h"
#include "tables/record.h"
#include "records/register.h"
#include "rt/result.h"

namespace ctb::accounts {

struct Account {
    std::string CODCON;   // six characters
    std::string DESCON;
    std::string DESGRU;
    std::string TIPCON;   // "0" group, "1" account
    std::string CATBIL;
};

// The layout of PIACON (the fields an Account holds).
const tables::RecordLayout<Account>& accountLayout();

struct ChartEntry {
    std::string code;     // CODCON
    std::string descr;    // DESCON
};
// The whole chart in code order.
using Chart = std::vector<ChartEntry>;

// Category name of a CATBIL letter ("A" "ATTIVITA'" ...) and level word of
// a TIPCON ("0" "Gruppo", "1" "Conto"); other values come back unchanged.
std::string categoryName(const std::string& catbil);
std::string levelName(const std::string& tipcon);

// The company's PIACON in code order; a chart that cannot be opened or read
// fails with its cause.
[[nodiscard]] Result<Chart> loadChart(const company::Company& co);
// The description of an account found by exact code, else 40 blanks.
std::string chartDescription(const Chart& chart, const std::string& code);
// The company's account with exactly that code (nullopt: none has it); a
// chart that cannot be opened or read fails with its cause.
[[nodiscard]] Result<std::optional<Account>> findAccount(const company::Company& co, const std::string& code);
// Whether an account of the company can be posted (exists, TIPCON "1");
// fails as findAccount.
[[nodiscard]] Result<bool> isPostable(const company::Company& co, const std::string& code);

// ---- the register of the chart (PIA_) ---------------------------------------------------

// PIACON as the dialog edits it: the stored fields ("A" + field) and the
// code in its three parts (category digit, group, suffix), with the group
// text as it was read (a change of it is the group's rename).
struct AccountRecord {
    std::string ACODMAS = " ";                  // category digit "1".."5"
    std::string ACODGRU = "  ";                 // group, two digits
    std::string ACODSOT = "   ";                // suffix, three digits ("000": the group record)
    std::string ACONTOEXP = std::string(8, ' ');
    std::string ACATBIL = " ";
    std::string ATIPCON = " ";
    std::string ACODCON = std::string(6, ' ');
    std::string ADESCON = std::string(40, ' ');   // the account's description (ADESSOT)
    std::string ADESGRU = std::string(40, ' ');   // the group's text
    Decimal ADARE, AAVERE;                        // shown only
    int AIRPEF = 100, AIRAP = 100;
    bool AVENTILA = false;
    std::string ODESGRU = std::string(40, ' ');   // the group text as read
};
const tables::RecordLayout<AccountRecord>& accountRecordLayout();

// The code of the three parts, and CATBIL / TIPCON that follow from it.
std::string composeCode(const AccountRecord& r);
// Sets ACODCON, ACATBIL (from the category digit) and ATIPCON ("0" for
// suffix "000", else "1").
void compose(AccountRecord& r);

// The register: PIACON of company `co`, the code typed in parts and never
// shared, the parts and texts checked (a category 1-5, a group
// of two digits, a suffix of three, an account only in a group that
// exists, its description or the group's text given, deductible shares
// 0-100), an account the journal uses or a group holding accounts not
// deleted.  A chart or journal that cannot be read refuses the save or
// the delete with its cause.
records::Register<AccountRecord> chartRegister(const company::Company& co);

// The save of the dialog (PIA_REG): the register's save; the modify of a
// group record whose text changed also writes the new text into every
// record of that group (matched by the group's code, never by the text),
// as one operation that is whole or absent after a crash.  A record of the
// group that stays locked by another station refuses the whole save
// (Fail::Busy), nothing written.
[[nodiscard]] Result<records::Saved> saveAccount(const company::Company& co, dbf::Area& a, int mode, AccountRecord& r,
                                                 const records::Opened& opened,
                                                 const records::SaveOptions& opt = {});

// What the group field proposes in a new record (GRU_SEL): the group's
// text and the next suffix when the group exists (the suffix after the
// group's highest one), "000" when it does not (a new group).  The
// group is completed to two digits.  Refused (Fail::Invalid) when the
// group's last suffix is already 999.
struct GroupProposal {
    std::string group;      // two digits
    bool exists = false;
    std::string text;       // the group's text when it exists
    std::string suffix;     // proposed suffix
};
[[nodiscard]] Result<GroupProposal> proposeGroup(dbf::Area& a, const std::string& category, const std::string& group);
// The suffix field (CON_SEL): the typed suffix completed to three digits
// when free; an empty or taken one replaced by the next free suffix.
// Refused (Fail::Invalid) when none is left after 999 or the result is "000".
[[nodiscard]] Result<std::string> proposeSuffix(dbf::Area& a, const std::string& category, const std::string& group,
                                                const std::string& typed);

// The rows of the hierarchical picker chooseAccount: category headers (kind
// "9"), separators and groups (kind "0"), accounts (kind "1"), in code
// order.
struct ChartRow {
    std::string kind, code, text, line;
};
std::vector<ChartRow> chartRows(dbf::Area& a);
// The row the picker starts on: the first with exactly `code` completed
// with "0" to six characters; 0 when none (or no code).
size_t chartStartRow(const std::vector<ChartRow>& rows, const std::string& code);

// An account field of a posting-reason template or of the company
// settings: an empty code is accepted, an existing postable account is
// accepted with its description; anything else must be chosen in the
// picker, and a picker closed without a choice leaves the field refused.
// A chart that cannot be read fails with its cause.
struct AccountField {
    bool accepted = false;     // empty, or a postable account
    std::string description;   // the account's
};
[[nodiscard]] Result<AccountField> checkAccountField(const company::Company& co, const std::string& code);

}  // namespace ctb::accounts
