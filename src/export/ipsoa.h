// The export of the journal, the customers and the suppliers of a period
// for the accountant's package: three tab-separated text files, MOVIME.TXT,
// CLIENTI.TXT and FORNITO.TXT, in an export folder.  Every code of a line is
// translated through the export codes kept in the chart (CONTOEXP), the
// posting reasons (CAUEXP) and the VAT codes (IVAEXP).
//
// The run never leaves a half-written file: each file is written under a
// temporary name beside its final one, and only once every file of the run
// is complete are they moved into place (and the files of the previous run
// that this one does not rewrite removed).  A run stopped, failed or killed
// leaves the previous files as they were; recoverExport() completes or
// undoes what a killed run left.
// Routine codes: IPS_C -> ipsText, IPS_N -> ipsWhole, IPS_I -> ipsAmount, IPS_D -> ipsDate, EXP_CONTO -> accountExportCode, EXP_IVA -> vatExportCode, EXP_CAU -> reasonExportCode, IPS_MOV -> writeMovements, IPS_CLI -> writeCustomers, IPS_FOR -> writeSuppliers, TRK_IPS -> runIpsoaExport.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "company/clienti.h"
#include "company/context.h"
#include "journal/entry.h"
#include "rt/date.h"
#include "rt/decimal.h"
#include "rt/result.h"

namespace ctb::ipsoa {

// ---- the field formats --------------------------------------------------------------------

// text(n): trimmed, cut to n characters, upper case; TAB, ".", the byte
// 0xF8 and every other control byte become blanks; trimmed again.
std::string ipsText(std::string_view value, int n);
// whole(n): rounded to a whole number, "-" in front when negative; n
// asterisks when it needs more than n positions.
std::string ipsWhole(const Decimal& value, int n);
// amount(n): two decimals after ",", no thousands separator; the integer
// part with its sign in n - 2 positions, else n asterisks.
std::string ipsAmount(const Decimal& value, int n);
// date: YYYYMMDD, "" for the empty date.
std::string ipsDate(Date d = {});

// Whether a value fits its format: what ipsText would keep of a text is all
// of it, ipsWhole and ipsAmount give no asterisks, a whole number has no cents.
bool textFits(std::string_view value, int n);
bool wholeFits(const Decimal& value, int n);
bool amountFits(const Decimal& value, int n);

// ---- the export codes -------------------------------------------------------------------

struct CodeItem {
    std::string code;    // account code (six characters), or the number as digits
    std::string descr;
    std::string exp;     // the export code as stored
};
// The lists a run reads once from the company's tables: postable accounts
// (TIPCON "1"), every posting reason and every VAT code.
struct CodeLists {
    std::vector<CodeItem> accounts, reasons, vatCodes;
};
// Fails when one of the tables cannot be read (named, with why): codes
// missing for that reason would leave every movement out.
[[nodiscard]] Result<CodeLists> loadCodeLists(const company::Company& c);

// The trimmed export code of an account (compared trimmed, postable
// accounts only), of a VAT code, of a posting reason; "-1" when the record
// is missing or its export code is empty.
std::string accountExportCode(const CodeLists& l, std::string_view account);
std::string vatExportCode(const CodeLists& l, int code);
std::string reasonExportCode(const CodeLists& l, int code);

// ---- what a run exports ------------------------------------------------------------------

// A VAT line and a free row as a movement keeps them: the entry buffer's
// elements less their descriptions and the row's note, which no line
// carries (each of those was a string of its own for every row of a year).
// Made from the entry buffer's elements as they stand.
struct VatRow {
    std::string costAccount = std::string(6, ' ');
    std::string revenueAccount = std::string(6, ' ');
    int vatCode = 0;
    int vatRate = 0;
    Decimal taxable;
    Decimal vat;
    int nonDeductPct = 0;
    Decimal nonDeductVat;
    VatRow() = default;
    VatRow(const journal::VatLine& v)   // NOLINT: implicit, a line of the entry buffer as it is
        : costAccount(v.costAccount), revenueAccount(v.revenueAccount), vatCode(v.vatCode), vatRate(v.vatRate),
          taxable(v.taxable), vat(v.vat), nonDeductPct(v.nonDeductPct), nonDeductVat(v.nonDeductVat) {}
};
struct FreeRowLine {
    std::string debitAccount = std::string(6, ' ');
    std::string creditAccount = std::string(6, ' ');
    int cliFor = 0;
    Decimal amount;
    FreeRowLine() = default;
    FreeRowLine(const journal::FreeRow& r)   // NOLINT: implicit, as VatRow
        : debitAccount(r.debitAccount), creditAccount(r.creditAccount), cliFor(r.cliFor), amount(r.amount) {}
};

// What a movement keeps of its entry: the fields its lines are made of,
// named as in the entry buffer (loadEntry would load them so).  A year holds
// 100,000 of them: the rest of the buffer stays unread.
struct MovementEntry {
    int APNTNUM = 0;
    Date APNTDEL;
    int AREGNUM = 0;
    std::string AREGTIP = " ";
    Date ADOCDEL;
    std::string ADOCNUM;   // without "." and ","
    // The posting reason's description: collect() points it into the
    // CodeLists it was given, which outlive the movements.
    std::string_view ADESCAU;
    Decimal ADOCTOT;
    int ACLIFOR = 0;
    std::string ACFDA = std::string(6, ' ');
    std::string ACFAV = std::string(6, ' ');
    std::string AIVADA = std::string(6, ' ');
    std::string AIVAAV = std::string(6, ' ');
    std::vector<VatRow> CR_X;
    std::vector<FreeRowLine> DA_X;
};

struct Movement {
    MovementEntry e;
    std::string cauexp;   // the posting reason's export code, trimmed
};

enum class Kind { Movements, Customers, Suppliers };
// The drop-down list's texts, in order.
const char* kindText(Kind k);

// What a run reads from the company's tables: for Movements, the entries
// registered from..to whose posting reason has an export code, and the
// customers and suppliers they name (a code missing from its register kept
// with empty fields); for Customers / Suppliers, every record of that
// register in code order.  The movements keep views into `codes`: they
// must outlive the data.
struct ExportData {
    std::vector<Movement> movements;
    std::vector<company::PartyBuffer> customers, suppliers;
    // The entries of the period left out because their posting reason has
    // no export code: posting reason code -> {its description, entries}.
    std::map<int, std::pair<std::string, int>> unexported;
};
[[nodiscard]] Result<ExportData> collect(const company::Company& c, Kind kind, Date from, Date to,
                                         const CodeLists& codes);

// ---- the writers ------------------------------------------------------------------------

// Each writer answers the whole content of its file, lines of fields each
// followed by TAB, ending CR LF.  A missing export code, or a value that
// does not fit its field, stops it with the message naming the record
// (Fail::Invalid).  writeMovements writes the movements in the order of their
// registration date, register type and entry number (equal ones as given); writeCustomers / writeSuppliers sort by code.  `keepGoing`, when given,
// is asked between records; false stops the writer (Fail::Failed).
using KeepGoing = std::function<bool()>;
[[nodiscard]] Result<std::string> writeMovements(const std::vector<Movement>& movements, const CodeLists& codes,
                                          const KeepGoing& keepGoing = {});
// The same text handed to `sink` in pieces of about a megabyte as it is
// made (a year is 39 MB: never held whole); a failed sink stops the writer
// with its status.  On a stop the pieces handed on are part of the file.
using Sink = std::function<Status(std::string_view)>;
[[nodiscard]] Status streamMovements(const std::vector<Movement>& movements, const CodeLists& codes, const Sink& sink,
                                     const KeepGoing& keepGoing = {});
[[nodiscard]] Result<std::string> writeCustomers(std::vector<company::PartyBuffer>& customers, const CodeLists& codes,
                                          const std::string& controlAccount, const KeepGoing& keepGoing = {});
[[nodiscard]] Result<std::string> writeSuppliers(std::vector<company::PartyBuffer>& suppliers, const CodeLists& codes,
                                          const std::string& controlAccount, const KeepGoing& keepGoing = {});

// The lines of one movement (numbered `number`), in the order S, VAT
// lines, I, D; exposed for the tests and the read-back check.
[[nodiscard]] Result<std::vector<std::string>> movementLines(const Movement& m, int number, const CodeLists& codes);

// ---- the run -------------------------------------------------------------------------------

struct RunRequest {
    std::filesystem::path folder;   // the export folder (created when missing)
    Kind kind = Kind::Movements;
    Date from, to;
    // Told the wait box's text as the run moves on ("Generazione Tracciato
    // MOVIME.TXT in corso ...").
    std::function<void(const std::string&)> stage;
    KeepGoing keepGoing;
};

struct RunReport {
    int movements = 0, customers = 0, suppliers = 0;
    std::string title;     // "Export IPSOA dal dd-mm-yyyy al dd-mm-yyyy"
    std::string report;    // "Il file MOVIME.TXT contiene 3 movimenti.\r" ...
    std::vector<std::string> files;   // the files written, in the order of the copy
    // Why entries of the period were left out (their posting reasons have
    // no export code), naming the reasons; empty when none was.
    std::string unexported;
    bool nothing() const { return files.empty(); }
};

// The text naming the posting reasons without export code whose entries
// were left out ("" when none).
std::string unexportedText(const std::map<int, std::pair<std::string, int>>& unexported);

// runIpsoaExport: reads the company's tables (its control accounts from its
// settings), writes every file under its temporary name, then puts them in
// place.  Fails (nothing changed in the folder) when a writer stops,
// the run is stopped, or a file cannot be written.  With nothing to export
// the folder is left as it was and the report has no files.
[[nodiscard]] Result<RunReport> runIpsoaExport(const company::Company& c, const RunRequest& req);

// Completes the moving into place of a run killed after its files were
// complete, or removes the temporary files of a run killed before.
void recoverExport(const std::filesystem::path& folder);

// The copy of the files written to a folder the user chose (a removable
// drive's mount point), each replacing a file of the same name; written
// under a temporary name there too.  Fails naming the file and the cause.
[[nodiscard]] Status copyExport(const std::filesystem::path& from, const std::vector<std::string>& files,
                                const std::filesystem::path& to);

// The period the dialog proposes on `today`: the previous calendar month.
std::pair<Date, Date> proposedPeriod(Date today);

}  // namespace ctb::ipsoa
