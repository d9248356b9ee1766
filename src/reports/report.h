// What every annual report hands to the window side: its title, the fonts
// its print items name by number, its pages on the 60 x 80 grid, and the
// warnings to show once it is printed.  Also the pieces the reports share:
// the period of the journal rows, the reading of the company's tables and
// the company's heading lines.
//
// Each report is computed first into a value holding every figure its pages
// show, then laid out on pages from that value alone.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "books/bookpages.h"
#include "company/context.h"
#include "tables/fields.h"
#include "dbf/engine.h"
#include "rt/date.h"
#include "rt/result.h"
#include "vat/pages.h"

namespace ctb::reports {

using vat::Align;
using vat::PageWriter;
using vat::PrintPage;

// The readers of a record's fields every report uses.
using tables::fDate;
using tables::fInt;
using tables::fNum;
using tables::fText;

// Progress of a long read: a percentage 0..100.
using Progress = std::function<void(int percent)>;

// A font a report prints with (the OEM character set is the window side's).
struct FontSpec {
    std::string face;
    double points = 10;
    bool bold = false;
};

struct Report {
    std::string title;              // the print job's name
    std::vector<FontSpec> fonts;    // item font i is fonts[i]
    std::vector<PrintPage> pages;
    std::vector<std::string> warnings;   // shown after the print, one box each
};

// The rows of the journal a report reads, by their registration date: up to
// and including `to` (from the first row when `from` is empty), or from
// `from` to `to` inclusive.  An empty `to` has no upper end.
struct Period {
    Date from;
    Date to;
    bool holds(Date d) const { return (from.empty() || d >= from) && (to.empty() || d <= to); }
};

// Opens a table of the company's folder for reading in record order; the
// failure is an Italian message naming `what`.
Result<dbf::Area> openForReading(const company::Company& c, const char* table, const char* what);

// The heading of the company's pages: its name, street, town, VAT number and
// fiscal code lines, the blank ones left out (as the books print it).
using books::companyLines;

// Reports the percentage of a read when it moves.
class Meter {
public:
    Meter(const Progress& p, uint32_t total) : progress_(p), total_(total) {}
    void step() {
        if (!progress_ || total_ == 0 || (++done_ & 1023) != 0) return;
        const int pct = static_cast<int>(uint64_t(done_) * 100 / total_);
        if (pct != last_) progress_(last_ = pct > 100 ? 100 : pct);
    }

private:
    const Progress& progress_;
    uint32_t total_;
    uint32_t done_ = 0;
    int last_ = -1;
};

// The fields of PRINOTA2 the reports read, looked up once per open area.
struct JournalFields {
    explicit JournalFields(const dbf::Area& a);
    int PNTDEL, PNTNUM, CONTO, SEGNO, CLIFOR, POS, CODIVA, ALIIVA, IMPORTO, IMPOSTA;
};

// Reads the company's journal rows (PRINOTA2) in record order with the
// progress, calling `row(area, fields, date)` for each registered within
// `period`.  Done, or the Italian message of the failure to open it.
template <class Row>
Status readJournalRows(const company::Company& c, const Period& period, const Progress& progress, Row&& row) {
    auto opened = openForReading(c, "PRINOTA2", "l'archivio delle righe di Prima Nota");
    if (!opened) return opened.status();
    dbf::Area& a = *opened;
    const JournalFields f(a);
    Meter meter(progress, a.recCount());
    for (a.goTop(); !a.eof(); a.skip()) {
        meter.step();
        const Date d = fDate(a, f.PNTDEL);
        if (period.holds(d)) row(a, f, d);
    }
    a.close();
    return Status::done();
}

// An entry (registration date and number) as one integer.
inline int64_t entryId(Date d, int number) { return (int64_t(d.julian()) << 32) | uint32_t(number); }

// "Reg.N. " + the entry number in six places + " del " + the date.
std::string entryLabel(int number, Date date);

}  // namespace ctb::reports
