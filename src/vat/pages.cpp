/*
 * Records report pages as print item lists for later replay, without any printer. A report calls
 * start, draws items, calls breakTest before rows that may not fit, and calls finish at the end,
 * its Triple supplying the header, footer and overflow test; the page number is a counter the
 * caller owns.
 */
#include "vat/pages.h"

#include <algorithm>

#include "rt/picture.h"
#include "rt/settings.h"
#include "rt/text.h"
#include "rt/value.h"

namespace ctb::vat {

std::string pageText(int page, int year) {
    // Below page 10 a zero is prefixed: page 7 with year 2026 gives 07/2026, and year 0 drops the
    // suffix.
    std::string out = page < 10 ? "0" : "";
    out += alltrim(transform(Value(page), "@E 99999"));
    if (year != 0) out += "/" + alltrim(transform(Value(year), "@E 9999"));
    return out;
}

std::vector<std::string> companyLines(const company::CompanySettings& c) {
    std::vector<std::string> out;
    for (const std::string* s : {&c.name, &c.street, &c.town, &c.vatNumberLine, &c.fiscalCodeLine})
        if (!alltrim(*s).empty()) out.push_back(rtrim(*s));
    return out;
}

PageWriter::PageWriter(int& page, int year, Triple triple) : page(page), year(year), triple_(std::move(triple)) {}

double PageWriter::start() {
    pages.emplace_back();
    // Each page, the first or one after a break, is appended here; with no header the first free
    // row is 1.
    return triple_.header ? triple_.header(*this) : 1;
}

double PageWriter::breakTest(double row, double reserve) {
    // With no overflow test, pages never break.
    if (!triple_.overflows || !triple_.overflows(row, reserve)) return row;
    if (triple_.footer) triple_.footer(*this, false);
    return start();
}

void PageWriter::finish() {
    // Runs the last footer once, and not at all when nothing was drawn.
    if (finished_ || pages.empty()) return;
    finished_ = true;
    if (triple_.footer) triple_.footer(*this, true);
}

void PageWriter::text(double row, double col, std::string s, Align a, int font) {
    // Drawing before start opens a page implicitly, so items are never lost.
    if (pages.empty()) pages.emplace_back();
    PrintItem it;
    it.row = row;
    it.col = col;
    it.text = std::move(s);
    it.align = a;
    it.font = font;
    pages.back().items.push_back(std::move(it));
}

void PageWriter::clippedText(double row, double col, std::string s, double width, int font) {
    text(row, col, std::move(s), Align::Left, font);
    // At least half a column, so a zero or negative width still clips.
    pages.back().items.back().clip = std::max(width, 0.5);
}

void PageWriter::box(double row, double col, double row2, double col2) {
    if (pages.empty()) pages.emplace_back();
    PrintItem it;
    it.kind = PrintItem::Kind::Box;
    it.row = row;
    it.col = col;
    it.row2 = row2;
    it.col2 = col2;
    pages.back().items.push_back(it);
}

void PageWriter::rule(double row, double col, double col2) {
    if (pages.empty()) pages.emplace_back();
    PrintItem it;
    it.kind = PrintItem::Kind::Rule;
    it.row = it.row2 = row;
    it.col = col;
    it.col2 = col2;
    pages.back().items.push_back(it);
}

void PageWriter::line(double row, double col, double row2, double col2) {
    box(row, col, row2, col2);
    pages.back().items.back().kind = PrintItem::Kind::Line;
}

void PageWriter::roundBox(double row, double col, double row2, double col2, int corner) {
    box(row, col, row2, col2);
    pages.back().items.back().corner = corner;
}

double pageHeaderBlock(PageWriter& w, double spacing, const std::vector<std::string>& lines) {
    w.text(1, 77, "Pagina: " + pageText(w.page, w.year), Align::Right);
    // The caller's counter advances with each header, so a report that follows continues the
    // numbering.
    ++w.page;
    // Starting one spacing above row 1 puts the first line at row 1; with spacing 1 and three
    // lines, it returns 3.
    double row = 1 - spacing;
    for (const std::string& line : lines) {
        row += spacing;
        w.text(row, 2, line);
    }
    return row;
}

double columnHeadings(PageWriter& w, double row, const std::vector<Heading>& heads) {
    w.box(row, 2, row + 1.5, 78);
    row += 0.5;
    for (const Heading& h : heads) w.text(row, h.col, h.text, h.align);
    return row + 1.4;
}

std::string amountPicture() {
    std::string pic = programSettings().pictures.amount;
    return pic.empty() ? "@E 999,999,999.99" : pic;
}

std::string amountText(const Decimal& d) { return alltrim(transform(Value(d), amountPicture())); }
std::string amountField(const Decimal& d) { return transform(Value(d), amountPicture()); }

}  // namespace ctb::vat
