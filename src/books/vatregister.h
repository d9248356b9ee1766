// "Stampa Registri IVA": one VAT register (purchases, sales or retail
// receipts, by number) for a date range, on numbered pages: one line per VAT
// row of each registered document, the general totals, and the summary per
// VAT code; for a receipts register under ventilation the gross receipts and
// the settlement pages of the range (the settlement's register mode).
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "books/bookpages.h"
#include "company/context.h"
#include "rt/date.h"
#include "rt/decimal.h"
#include "rt/result.h"

namespace ctb::books {

// TIPO_R and TIPO_L.
extern const std::array<const char*, 3> kRegisterTypes;    // "ACQUISTI", "VENDITE", "CORRISPETTIVI"
extern const std::array<const char*, 3> kRegisterLetters;  // "A", "V", "C"

struct RegisterChoice {
    Date D_INI, D_FIN;
    std::string AREGTIP;   // "A", "V", "C"; empty until chosen
    int AREGNUM = 0;
    int N_PAG = 1;         // number of the first page
    int N_ANNO = 0;        // year printed after it, 0 none
};

// STA2_RGIVA's checks: done when the choices can be printed, else refused
// (Fail::Invalid) with the message of the missing choice.
[[nodiscard]] Status checkRegisterChoice(const RegisterChoice& c);

// The register's type text ("ACQUISTI"...) of a letter; "" when unknown.
std::string registerTypeText(const std::string& letter);

// "REGISTRO IVA VENDITE N. 1 DAL 01-01-2026 AL 31-01-2026".
std::string registerTitle(const RegisterChoice& c);

struct RegisterLine {
    int protocol = 0;
    Date date;
    std::string docNum;
    Date docDate;
    int party = 0;          // customer or supplier code
    std::string name;
    Decimal total, taxable, vat, nonDeduct;
    int vatCode = 0;
    std::string account;    // the row's account, its description once found
    std::string note;       // "C/da Vent." on ventilated receipts
    int entry = 0;          // PNTNUM: keeps entries without protocol apart
    bool first = false;     // carries the document total
};

struct RateRow {
    int code = 0;
    int rate = 0;
    std::string des;
    Decimal taxable, vat, nonDeduct;
};

// The lines one page of the register shows.
struct RegisterPageSpan {
    int number = 0;                       // printed after "Pagina: "
    size_t first = 0, end = 0;            // in RegisterPrint::lines
};

struct RegisterPrint {
    RegisterChoice choice;
    std::string TMSG;
    std::vector<std::string> company;     // the heading's company lines
    std::string tip;                      // "A", "V", "C"
    bool ventilated = false;              // receipts under ventilation
    std::vector<RegisterLine> lines;      // sorted as printed
    std::vector<RegisterPageSpan> pages;  // the last one ends with the general totals
    Decimal totTotal, totTaxable, totVat; // the general totals
    std::vector<RateRow> summary;         // in order of first appearance
    Decimal sumTaxable, sumVat, sumNonDeduct;   // the summary's totals
    int summaryPage = 0;                  // the summary's page; 0 under ventilation
    int nextPage = 0;                     // the page after the register's own (under ventilation the
                                          // settlement's first)
    std::vector<std::string> warnings;    // shown after the print (Windows code page)
};

// Steps 2-5 of the run: company `co`'s register lines, completed and sorted,
// their pages, the general totals and the summary.  Ventilation is the
// company's receipts mode.
[[nodiscard]] Result<RegisterPrint> collectRegister(const company::Company& co, const RegisterChoice& c,
                                                    const std::function<void(int)>& progress = {});

// The pages of a collected register (and, under ventilation, the
// settlement's pages of the range in register mode, read from `co`'s
// tables), handed to `sink` one by one.  Fonts: 0 the lines, 1 the title,
// 2 the summary, 3 the "=" line.
[[nodiscard]] Status drawRegister(const company::Company& co, const RegisterPrint& r, const PageSink& sink);
const std::vector<FontSpec>& registerFonts();

}  // namespace ctb::books
