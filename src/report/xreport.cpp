// TXReport and its spreadsheet export TRepXLS.
#include "report/xreport.h"

#include <cmath>

#include "core/resources.h"
#include "dbf/engine.h"
#include "kit/commdlg.h"
#include "kit/gdi.h"
#include "kit/shell.h"
#include "print/preview.h"
#include "print/printer.h"
#include "report/xlsnames.h"
#include "rt/picture.h"
#include "rt/prompt.h"
#include "rt/text.h"
#include "rt/valhelp.h"

namespace ctb::report {

// Numbers map to 'N', dates to 'D' and logicals to 'L'. Text and every other value type fall to
// 'C', which CHANGEPICTURE turns into "General".
char ValueTypeOf(const Value& v) {
    switch (v.type()) {
    case ValueType::Number: return 'N';
    case ValueType::Date: return 'D';
    case ValueType::Logical: return 'L';
    default: return 'C';
    }
}

namespace {

// The mask of the amounts a list shows as text ("10.000,00").
constexpr const char* kAmountMask = "#,##0.00";

// A picture whose template holds digits only ("@E 999,999.99", "99999").
bool numericPicture(const std::string& picture) {
    // A picture starting with '@' is judged only on its template after the first blank, so "@E
    // 999,999.99" is judged on "999,999.99". A bare "@E" has no template and is refused.
    std::string_view t(picture);
    if (!t.empty() && t.front() == '@') {
        const size_t sp = t.find(' ');
        if (sp == std::string_view::npos) return false;
        t.remove_prefix(sp + 1);
    }
    // Only '9' and '#' count as digits. Separators alone (",.") give false, and any other
    // character, such as 'X', refuses the picture at once.
    bool digit = false;
    for (char ch : t) {
        if (ch == '9' || ch == '#') digit = true;
        else if (ch != ',' && ch != '.' && ch != ' ' && ch != '-') return false;
    }
    return digit;
}

// A number shown the Italian way: thousands dots in groups of three, a
// decimal comma, a sign before or after ("10.000,00", "-5,50", "1.234").
// With `amount` it must have exactly two decimals.
std::optional<Decimal> shownNumber(std::string_view text, bool amount) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && text.front() == '-') negative = true, text.remove_prefix(1);
    else if (!text.empty() && text.back() == '-') negative = true, text.remove_suffix(1);
    const size_t comma = text.find(',');
    std::string_view whole = text.substr(0, comma), decimals;
    if (comma != std::string_view::npos) decimals = text.substr(comma + 1);
    // Refuses ",50" (no whole part) and "5," (a comma with no decimals). Text without a comma
    // simply has no decimals.
    if (whole.empty() || (comma != std::string_view::npos && decimals.empty())) return std::nullopt;
    // Under `amount`, "5,5" and "5" are refused and "5,50" passes.
    if (amount && decimals.size() != 2) return std::nullopt;
    std::string plain = negative ? "-" : "";
    size_t group = 0;
    bool dotted = false;
    // Digits go to `plain` without the dots, and `group` counts the digits since the last dot.
    // Trace "10.000,00": the dot closes a group of 2 and the end closes one of 3, giving
    // "10000.00". An undotted whole part of any length, such as "12345", passes.
    for (size_t i = 0; i < whole.size(); ++i) {
        const char ch = whole[i];
        if (ch == '.') {
            // a dot closes a group: one to three digits first, three after
            if (group == 0 || (dotted && group != 3) || group > 3) return std::nullopt;
            dotted = true;
            group = 0;
            continue;
        }
        if (ch < '0' || ch > '9') return std::nullopt;
        plain += ch;
        ++group;
    }
    if (dotted && group != 3) return std::nullopt;
    for (char ch : decimals)
        if (ch < '0' || ch > '9') return std::nullopt;
    if (!decimals.empty()) plain += "." + std::string(decimals);
    return Decimal::parse(plain);
}

}  // namespace

// Only text values qualify. Under a numeric picture any number of decimals is accepted. With no
// picture the column must be right-aligned and the text must have exactly two decimals. Any other
// picture yields nothing.
std::optional<Decimal> ShownAmount(const Value& v, const std::string& picture, bool rightAligned) {
    if (!v.isText()) return std::nullopt;
    if (numericPicture(picture)) return shownNumber(v.asText(), false);
    if (picture.empty() && rightAligned) return shownNumber(v.asText(), true);
    return std::nullopt;
}

// ---- TXReport -------------------------------------------------------------------------------------

std::shared_ptr<TXReport> TXReport::New(const RptArgs& a) {
    // Build reads the arguments, and a report shown on screen with a device gets a modal preview.
    std::shared_ptr<TXReport> r(new TXReport());
    r->Build(a);
    if (r->lScreen && r->oDevice) r->oDevice->lPrvModal = true;
    return r;
}

void TXReport::Activate(const ActivateArgs& a) {
    if (bPreInit) bPreInit(*this);
    TReport::Activate(a);
}

// This override and the ones that follow send each rendering step to the export while lExport is
// set and oEXPORT exists, and to the base report otherwise.
void TXReport::Play() {
    if (lExport && oEXPORT) oEXPORT->Play();
    else TReport::Play();
}

void TXReport::ColTitle() {
    if (lExport && oEXPORT) oEXPORT->ColTitle();
    else TReport::ColTitle();
}

void TXReport::Stabilize() {
    if (lExport && oEXPORT) oEXPORT->Stabilize();
    else TReport::Stabilize();
}

void TXReport::StartLine(int height, bool separator) {
    if (lExport && oEXPORT) oEXPORT->StartLine(height, separator);
    else TReport::StartLine(height, separator);
}

void TXReport::EndLine(int height) {
    if (lExport && oEXPORT) oEXPORT->EndLine(height);
    else TReport::EndLine(height);
}

void TXReport::StartGroup(int n) {
    if (lExport && oEXPORT) oEXPORT->StartGroup(n);
    else TReport::StartGroup(n);
}

void TXReport::EndGroup(int n) {
    if (lExport && oEXPORT) oEXPORT->EndGroup(n);
    else TReport::EndGroup(n);
}

void TXReport::StartPage() {
    if (lExport && oEXPORT) oEXPORT->StartPage();
    else TReport::StartPage();
}

void TXReport::EndPage() {
    if (lExport && oEXPORT) oEXPORT->EndPage();
    else TReport::EndPage();
}

void TXReport::TotalLine(int kind, int position) {
    if (lExport && oEXPORT) oEXPORT->TotalLine(kind, position);
    else TReport::TotalLine(kind, position);
}

void TXReport::Say(int col, const Value& value, int font, int pad, int row, const std::string& picture) {
    std::string pict = picture;
    // With no picture given, a column number in 1..aColumns.size() borrows the first data-line
    // picture of that column.
    if (pict.empty() && col >= 1 && size_t(col) <= aColumns.size()) pict = aColumns[size_t(col) - 1]->Picture(1);
    if (lExport && oEXPORT) {
        // The export receives the raw value plus the picture, so the sheet keeps a number with a
        // format; only for print is a number turned into its formatted text.
        oEXPORT->Say(col, value, font, pad, pict);
        return;
    }
    if (value.isNumber() && !pict.empty()) TReport::Say(col, Value(formatPicture(value, pict).text), font, pad, row);
    else TReport::Say(col, value, font, pad, row);
}

void TXReport::SayBitmap(double row, double col, const std::string& bitmap, double width, double height, int unit) {
    // Bitmaps, boxes, lines, shadows and grids are drawn only when not exporting; during an export
    // these calls do nothing.
    if (!lExport) TReport::SayBitmap(row, col, bitmap, width, height, unit);
}

void TXReport::Box(double top, double left, double bottom, double right, int pen, int unit) {
    if (!lExport) TReport::Box(top, left, bottom, right, pen, unit);
}

void TXReport::Line(double top, double left, double bottom, double right, int pen, int unit) {
    if (!lExport) TReport::Line(top, left, bottom, right, pen, unit);
}

void TXReport::Shadow(int height) {
    if (!lExport) TReport::Shadow(height);
}

void TXReport::Grid(int height, int row) {
    if (!lExport) TReport::Grid(height, row);
}

void TXReport::SaveXLS() {
    // The sheet goes where the user says, never among the company's tables.
    kit::FileDialogOptions o;
    o.title = "Export EXCEL";
    o.folder = kit::DocumentsFolder();
    o.fileName = xlsFileName(cName);
    o.filters = {{"Foglio EXCEL", "*.xls;*.XLS"}};
    o.defaultExt = "xls";
    const std::optional<std::string> chosen = kit::GetSaveFileName(kit::GetActiveWindow(), o);
    if (!chosen || chosen->empty()) return;
    const std::string name = *chosen;
    // lExport is set before New, so the bPreInit hook that New calls already sees an export
    // running.
    lExport = true;
    oEXPORT = TRepXLS::New(*this, name);
    cLastExport = name;
    if (oEXPORT) oEXPORT->Save();
}

// ---- TRepXLS ----------------------------------------------------------------------------------------

int TRepXLS::Align(int pad) {
    // kPadCenter and kPadRight map to their sheet alignments; every other pad, including 0,
    // becomes left.
    return pad == kPadCenter ? kXlsAlignCenter : pad == kPadRight ? kXlsAlignRight : kXlsAlignLeft;
}

std::shared_ptr<TRepXLS> TRepXLS::New(TXReport& r, const std::string& file) {
    auto x = std::make_shared<TRepXLS>();
    x->oRpt = &r;
    x->cFile = file.empty() ? std::string("MyFile.xls") : file;
    x->nRow = 0;
    r.Cargo = Value(int64_t(1));
    dbf::Area w = dbf::current();
    const bool table = w.used();
    if (table) (void)w.goTop();
    if (r.bPreInit) r.bPreInit(r);

    // Each export describes only its own fonts and formats: the process-wide
    // lists start empty, so repeated exports never run out of formats.
    XLSCLSFONT();
    XLSCLSFORMAT();
    // Heights are scaled by 72 over the vertical resolution: nHeight -16 at nLogPixY 96 gives
    // 16*72/96 = 12 points. Without a resolution 72 is used, so the height is kept as it is.
    const int perInch = r.nLogPixY > 0 ? r.nLogPixY : 72;
    for (const auto& f : r.aFont) {
        const int points = int(std::lround(std::abs(f->nHeight) * 72.0 / perInch));
        x->aFont.push_back(XLSFONT(f->cFaceName, points, f->lBold, f->lItalic, f->lUnderline, f->lStrikeOut));
    }
    // The value type of a data line is read from the row the source stands
    // on: a table's, or the first row of any other source (an array), so
    // that array lists get their number and date formats too.
    const bool atRow = table || r.WhileOk();
    for (auto& c : r.aColumns) {
        for (int l = 1; l <= int(c->aData.size()); ++l) {
            // Only data lines that have a picture get a format registered.
            if (size_t(l) > c->aPicture.size() || c->aPicture[size_t(l) - 1].empty()) continue;
            const Value first = atRow ? c->Data(l) : Value();
            char type = atRow ? ValueTypeOf(first) : 'C';
            // Text shown under a numeric picture counts as 'N', so "1.234,50" under "999,999.99"
            // registers "#,##0.00", the mask SayData will later ask for.
            if (ShownAmount(first, c->aPicture[size_t(l) - 1], c->nPad == kPadRight)) type = 'N';
            const std::string mask = CHANGEPICTURE(c->aPicture[size_t(l) - 1], type);
            bool known = false;
            // Each mask is kept once; aFormat pairs the writer's format index with its mask text,
            // which cFormat searches later.
            for (const auto& p : x->aFormat) known = known || p.second == mask;
            if (!known) x->aFormat.emplace_back(XLSFORMAT(mask), mask);
        }
        // Column totals restart at zero for every export.
        c->nTotal = Value(Decimal(0));
    }
    // Amounts a list shows as text become numbers with this mask.
    bool amounts = false;
    for (const auto& p : x->aFormat) amounts = amounts || p.second == kAmountMask;
    // The amount mask is always registered, so amountFormat finds it even when no picture produced
    // it.
    if (!amounts) x->aFormat.emplace_back(XLSFORMAT(kAmountMask), kAmountMask);
    x->oXls = std::make_unique<TFileXLS>();
    x->created_ = x->oXls->New(x->cFile, true, 0, false, true);
    return x;
}

bool TRepXLS::Save() {
    if (!created_) return false;
    TXReport& r = *oRpt;
    // In a grouped report, records the filter refuses are passed first, so the groups start on the
    // first record that will be written.
    if (!r.aGroups.empty())
        while (r.WhileOk() && !r.ForOk()) r.Skip(1);
    {
        // The wait box stays while the sheet is written, whatever ends it.
        struct Wait {
            Wait() { waitOn("Esportazione EXCEL ..."); }
            ~Wait() { waitOff(); }
        } wait;
        Stabilize();
        FormatColumns();
        Play();
    }
    oXls->SetDisplay(0, 0, 200, 300, false, false, true, true, false);
    return oXls->End();
}

int TRepXLS::amountFormat() const {
    for (const auto& p : aFormat)
        if (p.second == kAmountMask) return p.first;
    return 0;
}

int TRepXLS::cFormat(const std::string& picture, char type) const {
    // The mask is rebuilt from the picture and the type, then looked up among those New
    // registered. A pair New never met, such as a date under a column first read as text, gives 0.
    const std::string mask = CHANGEPICTURE(picture, type);
    for (const auto& p : aFormat)
        if (p.second == mask) return p.first;
    return 0;
}

int TRepXLS::cFont(int index) const {
    if (index >= 1 && size_t(index) <= aFont.size()) return aFont[size_t(index) - 1];
    return 0;
}

int TRepXLS::useFont(int index) {
    // A text is in the code page of the font it prints with: 850 under an
    // OEM font (the report's default), the Windows code page under any
    // other, as the printer reads it.
    const auto& fonts = oRpt->aFont;
    // An index out of range or a missing font falls back to code page 850.
    if (oXls && index >= 1 && size_t(index) <= fonts.size() && fonts[size_t(index) - 1])
        oXls->nCodePage = fonts[size_t(index) - 1]->nCharSet == kit::OEM_CHARSET ? 850 : 1252;
    else if (oXls)
        oXls->nCodePage = 850;
    return cFont(index);
}

void TRepXLS::Stabilize() {
    TXReport& r = *oRpt;
    r.nMaxTitle = r.nMaxData = 0;
    for (const auto& c : r.aColumns) {
        r.nMaxTitle = std::max(r.nMaxTitle, int(c->aTitle.size()));
        r.nMaxData = std::max(r.nMaxData, int(c->aData.size()));
    }
    const Block empty = [] { return Value(std::string()); };
    r.aText.clear();
    r.aData.clear();
    // Each column's title and data block lists are padded to the largest counts with blocks giving
    // an empty string. A column with 1 title line beside one with 3 gets two empty ones.
    for (const auto& c : r.aColumns) {
        auto t = c->aTitle;
        t.resize(size_t(r.nMaxTitle), empty);
        r.aText.push_back(std::move(t));
        auto d = c->aData;
        d.resize(size_t(r.nMaxData), empty);
        r.aData.push_back(std::move(d));
        if (c->nPad == 0) c->nPad = c->Data(1).isNumber() ? kPadRight : kPadLeft;
        if (c->cTotalPict.empty() && !c->aPicture.empty()) c->cTotalPict = c->aPicture[0];
    }
    r.lGroup = !r.aGroups.empty();
    for (auto& g : r.aGroups) {
        g->aTotal.assign(r.aColumns.size(), Value(Decimal(0)));
        g->cValue = g->bGroup ? g->bGroup() : Value();
        if (r.nStdLineHeight == 0) {   // never laid out on a printer
            g->lHeader = !g->HeaderText().empty();
            g->lFooter = !g->FooterText().empty();
        }
    }
    r.lTotal = false;
    for (const auto& c : r.aColumns) r.lTotal = r.lTotal || c->lTotal;
    r.lStable = true;
    r.lFinish = false;
}

void TRepXLS::FormatColumns() {
    for (size_t i = 0; i < oRpt->aColumns.size(); ++i) {
        const int n = int(i) + 1;
        oXls->_Col(n, n, oRpt->aColumns[i]->nWidth / 18.85);
    }
}

namespace {

// The column of a header or title line by its alignment.
int lineColumn(int pad, int columns) {
    // Right puts the line in the last column, centre in the middle one (5 columns -> 3, 4 -> 2),
    // and left in the first. With no columns the result is still 1.
    if (pad == kPadRight) return std::max(columns, 1);
    if (pad == kPadCenter) return std::max((columns + 1) / 2, 1);
    return 1;
}

std::string rtrimText(const Value& v) { return rtrim(CVALTOCHAR(v)); }

}  // namespace

void TRepXLS::SayHeader() {
    TXReport& r = *oRpt;
    auto& h = *r.oHeader;
    const int cols = int(r.aColumns.size());
    // Lines that share a position in aRow share a sheet row, because `rank` grows only when the
    // position differs from that of the previous written line. Positions 0, 0, 1 go to rows
    // nRow+1, nRow+1 and nRow+2, and empty lines take no row.
    int rank = 0;
    bool any = false;
    int lastPos = 0;
    for (size_t i = 0; i < h.aLine.size(); ++i) {
        const std::string t = h.Text(i);
        if (t.empty()) continue;
        const int pos = i < h.aRow.size() ? h.aRow[i] : int(i);
        if (!any || pos != lastPos) ++rank;
        any = true;
        lastPos = pos;
        XlsAttr a;
        a.font = useFont(h.Font(i));
        a.align = Align(h.nPad);
        oXls->Say(nRow + rank, lineColumn(h.nPad, cols), Value(t), a);
    }
    nRow += rank;
}

void TRepXLS::SayTitle() {
    TXReport& r = *oRpt;
    auto& t = *r.oTitle;
    const int cols = int(r.aColumns.size());
    int last = 0;
    for (size_t i = 0; i < t.aLine.size(); ++i) {
        const std::string s = t.Text(i);
        if (s.empty()) continue;
        XlsAttr a;
        a.font = useFont(t.Font(i));
        a.align = Align(t.nPad);
        last = nRow + int(i) + 1;
        oXls->Say(last, lineColumn(t.nPad, cols), Value(s), a);
    }
    nRow = last ? last + 1 : nRow + 2;
}

void TRepXLS::ColTitle() {
    TXReport& r = *oRpt;
    const int top = r.nTitleUpLine ? kXlsBorderTop : 0;
    const int bottom = r.nTitleDnLine ? kXlsBorderBottom : 0;
    // A single title line gets both borders; with more lines the first gets the top one, the last
    // gets the bottom one, and middle lines get none.
    for (int j = 1; j <= r.nMaxTitle; ++j) {
        int border = 0;
        if (r.nMaxTitle == 1) border = top + bottom;
        else if (j == 1) border = top;
        else if (j == r.nMaxTitle) border = bottom;
        for (size_t ci = 0; ci < r.aColumns.size(); ++ci) {
            auto& c = *r.aColumns[ci];
            XlsAttr a;
            a.border = border;
            a.align = Align(c.nPad);
            std::string text;
            if (size_t(j) <= c.aTitle.size() && c.aTitle[size_t(j) - 1]) text = rtrimText(c.aTitle[size_t(j) - 1]());
            if (!text.empty()) {
                a.font = useFont(c.TitleFont());
                oXls->Say(nRow + j, int(ci) + 1, Value(text), a);
            } else {
                // Empty titles are still written as blank cells, so the borders run across every
                // column.
                oXls->Blank(nRow + j, int(ci) + 1, a);
            }
        }
    }
    // Titles fill rows nRow+1..nRow+nMaxTitle and the data starts two rows later: nRow 6 with 2
    // title lines uses rows 7 and 8, and data starts at row 10.
    nRow = nRow + r.nMaxTitle + 2;
}

void TRepXLS::SayData(int col, int line) {
    auto& c = *oRpt->aColumns[size_t(col) - 1];
    if (line > int(c.aData.size())) return;
    Value v = c.Data(line);
    XlsAttr a;
    a.font = useFont(c.DataFont());
    a.align = Align(c.nPad);
    const std::string pict = size_t(line) <= c.aPicture.size() ? c.aPicture[size_t(line) - 1] : std::string();
    // An amount the list shows as text is written as the number it shows.
    if (auto n = ShownAmount(v, pict, c.nPad == kPadRight)) {
        v = Value(*n);
        // The format matches what New registered: the amount mask for text with no picture, or the
        // 'N' mask of the numeric picture.
        a.format = pict.empty() ? amountFormat() : cFormat(pict, 'N');
    } else if (!pict.empty()) {
        a.format = cFormat(pict, ValueTypeOf(v));
    }
    oXls->Say(nRow, col, v, a);
}

void TRepXLS::Play() {
    TXReport& r = *oRpt;
    // Header, titles and column titles are written first, then every group is reset and opened at
    // the current record.
    StartPage();
    for (size_t i = 0; i < r.aGroups.size(); ++i) {
        r.aGroups[i]->Reset();
        r.StartGroup(int(i) + 1);
    }
    while (r.WhileOk()) {
        // The sheet holds 65,536 rows: a longer report is cut there with one
        // warning, not one per cell left out.
        if (nRow + r.nMaxData > 65536) {
            XLSGENERROR(kXlsOutOfSheet, "\r\nRighe oltre 65536: il foglio contiene solo le prime", cFile);
            // With nRow 65534 and nMaxData 3 the record would need row 65537, so the export stops.
            // Returning here skips the group ends, bEnd and EndPage.
            r.lFinish = true;
            return;
        }
        // Records the filter refuses are skipped without touching groups or totals.
        if (!r.ForOk()) {
            r.Skip(1);
            continue;
        }
        if (r.lGroup)
            for (auto& g : r.aGroups) g->Evaluate();
        if (r.bStartRecord) r.bStartRecord(r);
        for (int l = 1; l <= r.nMaxData; ++l) {
            r.nDataLine = l;
            for (size_t ci = 0; ci < r.aColumns.size(); ++ci) {
                auto& c = *r.aColumns[ci];
                // In summary mode data lines are not written, but they still add to the totals.
                if (!r.lSummary) SayData(int(ci) + 1, l);
                // A value joins the totals only in a totalling column, only when bTotalExpr is
                // absent or true, and only if it is a number. It goes to both the column total and
                // each group's total at that index.
                if (r.lTotal && c.lTotal && (!c.bTotalExpr || c.bTotalExpr())) {
                    const Value v = c.Data(l);
                    if (v.isNumber()) {
                        c.nTotal = Value((c.nTotal.isNumber() ? c.nTotal.asDecimal() : Decimal(0)) + v.asDecimal());
                        for (auto& g : r.aGroups)
                            if (ci < g->aTotal.size())
                                g->aTotal[ci] = Value((g->aTotal[ci].isNumber() ? g->aTotal[ci].asDecimal() : Decimal(0)) +
                                                      v.asDecimal());
                    }
                }
            }
            if (!r.lSummary) ++nRow;
        }
        r.Skip(1);
        r.stepGroupsAfterSkip();
    }
    // Groups still open are closed from the last (innermost) to the first, and only those whose
    // nCounter is above 0.
    if (r.lGroup)
        for (size_t i = r.aGroups.size(); i-- > 0;)
            if (r.aGroups[i]->nCounter > 0) r.EndGroup(int(i) + 1);
    // lFinish is set before EndPage, so the totals row uses cGrandTotal, bPostEnd runs, and no new
    // page is started.
    r.lFinish = true;
    if (r.bEnd) r.bEnd(r);
    EndPage();
}

void TRepXLS::StartGroup(int n) {
    TXReport& r = *oRpt;
    if (n < 1 || size_t(n) > r.aGroups.size()) return;
    auto g = r.aGroups[size_t(n) - 1];
    g->lNeedStart = false;
    if (!r.WhileOk()) return;
    r.guarded(r.gStartGroup_, [&] {
        if (r.bStartGroup) r.bStartGroup(*g, n);
    });
    if (g->lHeader) {
        XlsAttr a;
        a.font = useFont(g->HeadFont());
        a.align = kXlsAlignLeft;
        // The header goes one row down and nRow moves by two, so the header sits right above the
        // group's first data row.
        oXls->Say(nRow + 1, 1, Value(g->HeaderText()), a);
        nRow += 2;
    }
    // In summary mode a group without a footer gets its totals row here, since EndGroup writes
    // none for it.
    if (r.lSummary && !g->lFooter) TotalGroup(*g);
}

void TRepXLS::EndGroup(int n) {
    TXReport& r = *oRpt;
    if (n < 1 || size_t(n) > r.aGroups.size()) return;
    auto g = r.aGroups[size_t(n) - 1];
    r.guarded(r.gEndGroup_, [&] {
        if (r.bEndGroup) r.bEndGroup(*g, n);
    });
    const int border = (!r.lSummary && r.lTotal) ? kXlsBorderTop : 0;
    if (g->lFooter) {
        TotalGroup(*g, border);
        XlsAttr a;
        a.font = useFont(g->FootFont());
        a.border = border;
        a.align = kXlsAlignLeft;
        oXls->Say(nRow, 1, Value(g->FooterText()), a);
    } else if (!r.lSummary) {
        TotalGroup(*g, border);
    }
    if (!r.lSummary) ++nRow;
    r.guarded(r.gEndGroup_, [&] {
        if (r.bPostGroup) r.bPostGroup(*g, n);
    });
    // An ejecting group ends the sheet page only if another record will be written; otherwise one
    // blank row separates the groups.
    if (g->lEject && r.WhileOk() && r.ForOk()) EndPage();
    else ++nRow;
    g->Reset();
    g->lNeedStart = true;
}

void TRepXLS::TotalGroup(TRGroup& g, int border) {
    TXReport& r = *oRpt;
    if (!r.lTotal) return;
    for (size_t ci = 0; ci < r.aColumns.size(); ++ci) {
        auto& c = *r.aColumns[ci];
        XlsAttr a;
        a.border = border;
        if (c.lTotal && ci < g.aTotal.size()) {
            a.font = useFont(c.TotalFont());
            a.align = Align(c.nPad);
            a.format = cFormat(c.cTotalPict, 'N');
            oXls->Say(nRow, int(ci) + 1, g.aTotal[ci], a);
        } else {
            oXls->Blank(nRow, int(ci) + 1, a);
        }
    }
}

void TRepXLS::PageTotal(int border) {
    TXReport& r = *oRpt;
    // Without totals to show (no totalling column, or a page end that is not the last while
    // lPageTotal is off), only a top-bordered blank row is drawn, and only with lSeparator or
    // lJoin.
    if (!r.lTotal || (!r.lPageTotal && !r.lFinish)) {
        if (r.lSeparator || r.lJoin)
            for (size_t ci = 0; ci < r.aColumns.size(); ++ci) {
                XlsAttr a;
                a.border = kXlsBorderTop;
                oXls->Blank(nRow, int(ci) + 1, a);
            }
        return;
    }
    if (r.lBoxOnTotal) border = 120;
    for (size_t ci = 0; ci < r.aColumns.size(); ++ci) {
        auto& c = *r.aColumns[ci];
        XlsAttr a;
        a.border = border;
        if (c.lTotal) {
            a.font = useFont(c.TotalFont());
            a.align = Align(c.nPad);
            if (c.nTotal.isNumber()) a.format = cFormat(c.cTotalPict, 'N');
            oXls->Say(nRow, int(ci) + 1, c.nTotal, a);
        } else {
            oXls->Blank(nRow, int(ci) + 1, a);
        }
    }
    const std::string& label = r.lFinish ? r.cGrandTotal : r.cPageTotal;
    if (!label.empty()) {
        XlsAttr a;
        a.border = border;
        a.align = kXlsAlignLeft;
        a.font = useFont(r.StdFont());
        oXls->Say(nRow, 1, Value(label), a);
    }
}

void TRepXLS::StartPage() {
    TXReport& r = *oRpt;
    r.guarded(r.gStartPage_, [&] {
        if (r.bStartPage) r.bStartPage(r);
    });
    SayHeader();
    SayTitle();
    ColTitle();
    r.lFirstRow = true;
}

void TRepXLS::EndPage() {
    TXReport& r = *oRpt;
    // The order is bEndPage, then the totals row, then bPostPage, and bPostEnd only at the
    // report's end.
    r.guarded(r.gEndPage_, [&] {
        if (r.bEndPage) r.bEndPage(r);
    });
    PageTotal();
    r.guarded(r.gEndPage_, [&] {
        if (r.bPostPage) r.bPostPage(r);
    });
    if (r.lFinish)
        r.guarded(r.gEndPage_, [&] {
            if (r.bPostEnd) r.bPostEnd(r);
        });
    // Everything goes to one worksheet, so a report page end becomes a page break after row nRow,
    // followed by a new page header unless the report is finished.
    const int at[] = {nRow + 1};
    oXls->AddBreak(at);
    if (!r.lFinish) StartPage();
}

void TRepXLS::StartLine(int height, bool) {
    if (height == 0) return;
    TXReport& r = *oRpt;
    r.guarded(r.gStartLine_, [&] {
        if (r.bStartLine) r.bStartLine(r);
    });
}

void TRepXLS::EndLine(int) {
    TXReport& r = *oRpt;
    r.guarded(r.gEndLine_, [&] {
        if (r.bEndLine) r.bEndLine(r);
    });
    ++nRow;
}

void TRepXLS::Say(int col, const Value& value, int font, int pad, const std::string& picture) {
    XlsAttr a;
    a.font = useFont(font);
    a.align = Align(pad);
    if (!picture.empty()) a.format = cFormat(picture, ValueTypeOf(value));
    // A column outside 1..aColumns.size() is written to column 1, on the current row nRow.
    if (col < 1 || size_t(col) > oRpt->aColumns.size()) col = 1;
    oXls->Say(nRow, col, value, a);
}

}  // namespace ctb::report
