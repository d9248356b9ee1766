// The journal's checks without windows: the integrity check of the journal
// list's "Verifica" button (runJournalCheck) and the list of entries with
// deferred VAT (deferredVatList).  Each gives its lines; the windows show the
// progress and print them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "company/context.h"
#include "dbf/engine.h"
#include "rt/date.h"
#include "rt/decimal.h"
#include "rt/result.h"

namespace ctb::journal {

// Progress of a long walk: a percentage 0..100.
using Progress = std::function<void(int percent)>;

// ---- integrity check ----------------------------------------------------------

inline constexpr const char* kCheckTitle = "Verifica Registrazioni in Prima Nota";
inline constexpr const char* kCheckNoErrors =
    "NESSUN ERRORE RISCONTRATO\r\rVerifica Registrazioni in Prima Nota completata";
inline constexpr const char* kCheckErrors = "ATTENZIONE: SONO STATI RISCONTRATI ERRORI !";
inline constexpr const char* kCheckListHeading = "Elenco Errori Registrazioni in Prima Nota";

// The error lines of the journal's rows, entry by entry in date and number
// order: a row on an account missing from the chart ("... inesistente !"),
// a row on a group of the chart, which cannot be posted ("... è un gruppo
// (non movimentabile) !"), an entry whose debit and credit differ to the cent
// ("... - dare: ... - avere: ...").
[[nodiscard]] Result<std::vector<std::string>> checkJournal(const company::Company& company,
                                                            const Progress& progress = {});

// ---- the journal list's search ------------------------------------------------

// searchJournal without its dialog: the number the text reads as (its leading
// digits), sought by entry number (order 2) or by protocol (order 9) in
// the open PRINOTA area, which stays in that order on the first entry
// equal or greater.  False, the area untouched, when the number is not
// greater than 0 or the order is missing.
bool seekJournal(dbf::Area& a, const std::string& text, bool byProtocol);

// ---- deferred VAT ---------------------------------------------------------------------

inline constexpr const char* kDeferredTitle = "Elenco movimenti con IVA Sospesa";
inline constexpr const char* kDeferredNone = "Nessun Movimento con IVA Sospesa Trovato !";

struct DeferredVatLine {
    Date pntdel;
    int entry = 0;
    std::string reason;    // the posting reason's description
    Decimal amount;        // the header's IMPORTO
    int cliFor = 0;
    std::string info;      // entryListText of the header
};

// The entries with deferred VAT (a row with IVASOSP) of `company`'s journal,
// each once, in registration date and entry number order.
[[nodiscard]] Result<std::vector<DeferredVatLine>> deferredVatEntries(const company::Company& company,
                                                                     const Progress& progress = {});

// The print cells of a line: date ("" when empty), entry number (PC_COD),
// reason, amount (PC_IMP), customer or supplier (PZ_COD), description.
std::vector<std::string> deferredVatCells(const DeferredVatLine& l);

// The pages of an error list (printErrorList): 68 rows by 80 columns a page; row 1
// "data report: " + the date; with a heading, the heading on row 3 and the
// lines from row 5, otherwise the lines from row 3; one line a row, and a
// line printed on a row past 62 ends the page (the next page, when lines
// remain, starts with the same header).
struct ErrorListLine {
    int row = 0;
    std::string text;
};
using ErrorListPage = std::vector<ErrorListLine>;
inline constexpr int kErrorListRows = 68;
inline constexpr int kErrorListColumns = 80;
std::vector<ErrorListPage> errorListPages(const std::vector<std::string>& lines, const std::string& heading,
                                          const Date& day);

}  // namespace ctb::journal
