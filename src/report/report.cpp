// TReport and its columns, groups and line blocks.
#include "report/report.h"

#include <algorithm>
#include <cmath>

#include "core/resources.h"
#include "dbf/engine.h"
#include "kit/gdi.h"
#include "kit/msgbox.h"
#include "print/preview.h"
#include "print/printer.h"
#include "rt/picture.h"
#include "rt/text.h"
#include "rt/valhelp.h"

namespace ctb::report {

using namespace kit;

namespace {

// Function-local static holding the process-wide factory that SetReportProgress installs; Activate
// calls it only when the report has no progress object of its own, and an empty function means the
// run goes without one.
std::function<std::shared_ptr<ReportProgress>(TReport&)>& progressFactory() {
    static std::function<std::shared_ptr<ReportProgress>(TReport&)> f;
    return f;
}

// Totals are held as Decimal values, so every running sum starts from a Decimal zero rather than
// from nil or a double.
Value zero() { return Value(Decimal(0)); }

// Only numeric values count; a total that is not yet a number (nil, for instance) is first reset
// to zero. Example: total nil, v = 3 gives 3; adding "abc" next leaves 3.
void addTo(Value& total, const Value& v) {
    if (!v.isNumber()) return;
    if (!total.isNumber()) total = zero();
    total = Value(total.asDecimal() + v.asDecimal());
}

}  // namespace

// The factory is shared by every report and applies to any later Activate, not to one already
// running.
void SetReportProgress(std::function<std::shared_ptr<ReportProgress>(TReport&)> factory) {
    progressFactory() = std::move(factory);
}

// Nil prints as nothing. A picture is applied only to plain values (not arrays, callables or
// objects). The result is trimmed at both ends, so any padding from the picture is dropped and
// alignment is left to Out.
std::string ReportText(const Value& v, const std::string& picture) {
    if (v.isNil()) return {};
    std::string s = (!picture.empty() && !v.isArray() && !v.isCallable() && !v.isObject())
                        ? formatPicture(v, picture).text
                        : CVALTOCHAR(v);
    return alltrim(s);
}

// Case and surrounding spaces are ignored, so " right " gives kPadRight; "CENTERED" is accepted as
// well as "CENTER"; any other word gives the caller's fallback.
int PadOf(const std::string& align, int fallback) {
    std::string a = upper(alltrim(align));
    if (a == "LEFT") return kPadLeft;
    if (a == "RIGHT") return kPadRight;
    if (a == "CENTER" || a == "CENTERED") return kPadCenter;
    return fallback;
}

// ---- TRLine -------------------------------------------------------------------------------------

TRLine::TRLine(TReport* report, std::vector<Block> lines, int pad) : aLine(std::move(lines)), nPad(pad), oRpt(report) {
    // An empty block list becomes one block yielding "", so aLine is never empty and Stabilize
    // treats the block as hidden. Each line gets font 0, which Font turns into the report's
    // standard font.
    if (aLine.empty()) aLine.push_back([] { return Value(std::string()); });
    aFont.resize(aLine.size(), 0);
}

// An index past the end or an empty block gives "" rather than failing.
std::string TRLine::Text(size_t i) const {
    if (i >= aLine.size() || !aLine[i]) return {};
    return ReportText(aLine[i]());
}

// A font of 0 or less means "use the report's standard font", read afresh on each call.
int TRLine::Font(size_t i) const {
    int f = i < aFont.size() ? aFont[i] : 0;
    return f > 0 ? f : oRpt->StdFont();
}

// TReport::Stabilize calls this twice: first at (0, 0) only to learn nWidth, then at the real top
// and margin. aRow is filled with top first, so rows are defined even when the block is hidden and
// nHeight stays 0.
void TRLine::Stabilize(int top, int left) {
    nTop = top;
    nCol = left;
    aRow.assign(aLine.size(), top);
    nWidth = nHeight = 0;
    // Only a first line that is really empty hides the block: a blank one
    // (" ") keeps the lines under it, as list titles rely on.
    const Value first = aLine.empty() || !aLine[0] ? Value() : aLine[0]();
    if (first.isNil() || (first.isText() && first.asText().empty())) return;
    // Lines stack downward by each line's own font height; the block is as wide as its widest
    // line.
    int row = top;
    for (size_t i = 0; i < aLine.size(); ++i) {
        aRow[i] = row;
        row += oRpt->TextHeight(Font(i));
        nWidth = std::max(nWidth, oRpt->TextWidth(Text(i), Font(i)));
    }
    nHeight = row - top;
}

// A hidden block (height 0) prints nothing. Each line is laid across the whole report width from
// nMargin and aligned by nPad; an empty line is skipped but keeps its row.
void TRLine::Say() {
    if (nHeight == 0) return;
    for (size_t i = 0; i < aLine.size(); ++i) {
        std::string t = Text(i);
        if (t.empty()) continue;
        oRpt->Out(aRow[i], oRpt->nMargin, t, Font(i), oRpt->nRptWidth, nPad);
    }
}

// ---- TRColumn -----------------------------------------------------------------------------------

std::string TRColumn::Picture(int line) const {
    // Lines count from 1. A line without its own picture uses the first one; with no pictures at
    // all the text is formatted plainly.
    if (aPicture.empty()) return {};
    if (line >= 1 && size_t(line) <= aPicture.size()) return aPicture[size_t(line) - 1];
    return aPicture[0];
}

// MakeColumn gives all three font blocks the same callable, so they differ only when set apart
// later.
int TRColumn::TitleFont() const { return bTitleFont ? bTitleFont() : oRpt->StdFont(); }
int TRColumn::DataFont() const { return bDataFont ? bDataFont() : oRpt->StdFont(); }
int TRColumn::TotalFont() const { return bTotalFont ? bTotalFont() : oRpt->StdFont(); }

// Lines count from 1; out of range or an empty block gives nil, which ReportText prints as "".
Value TRColumn::Data(int line) const {
    if (line < 1 || size_t(line) > aData.size() || !aData[size_t(line) - 1]) return {};
    return aData[size_t(line) - 1]();
}

// With nSize > 0 the width is that many copies of cCharPattern in the data font. Otherwise the
// longest data or title text decides: data "abc" and title "Name" give 4 copies. Data and titles
// are evaluated on the current record.
void TRColumn::Stabilize(int) {
    const int df = DataFont(), tf = TitleFont();
    nDataHeight = oRpt->TextHeight(df);
    nTitleHeight = oRpt->TextHeight(tf);
    const std::string& pat = oRpt->cCharPattern;
    int chars = nSize;
    if (chars <= 0) {
        chars = 0;
        for (int l = 1; l <= int(aData.size()); ++l) chars = std::max(chars, int(ReportText(Data(l), Picture(l)).size()));
        for (const auto& t : aTitle)
            if (t) chars = std::max(chars, int(ReportText(t()).size()));
    }
    std::string s;
    for (int i = 0; i < chars; ++i) s += pat;
    nWidth = chars > 0 ? oRpt->TextWidth(s, df) : 0;
    // nPad 0 means "not set": the first data value picks right alignment for numbers and left for
    // anything else. Once set, it stays on later layouts.
    if (nPad == 0) nPad = Data(1).isNumber() ? kPadRight : kPadLeft;
    cTotalPict = aPicture.empty() ? std::string() : aPicture[0];
    // The column total restarts at zero on each layout.
    nTotal = zero();
}

// Titles are trimmed only on the right, unlike data, so leading spaces in a title indent it.
void TRColumn::SayTitle(int row, int col, int line) {
    if (line < 1 || size_t(line) > aTitle.size() || !aTitle[size_t(line) - 1]) return;
    std::string t = rtrim(CVALTOCHAR(aTitle[size_t(line) - 1]()));
    if (t.empty()) return;
    oRpt->Out(row, col, t, TitleFont(), nWidth, nPad);
}

void TRColumn::SayData(int row, int col, int line) {
    std::string t = ReportText(Data(line), Picture(line));
    if (t.empty()) return;
    oRpt->Out(row, col, t, DataFont(), nWidth, nPad);
}

// The total picture is used only while the total is numeric; otherwise the value is printed
// plainly.
void TRColumn::SayTotal(int row, int col) {
    std::string t = ReportText(nTotal, nTotal.isNumber() ? cTotalPict : std::string());
    if (t.empty()) return;
    oRpt->Out(row, col, t, TotalFont(), nWidth, nPad);
}

// Draws a horizontal rule as wide as the column. On grid columns it reaches half a separator
// further on each side, so it meets the vertical grid lines.
void TRColumn::Separator(int row) {
    if (!lSeparator || !oRpt->hasDevice()) return;
    int j = lGrid ? oRpt->nSeparator / 2 : 0;
    oRpt->deviceLine(row, nCalCol - j, row, nCalCol + nWidth + j, oRpt->PenAt(nPen));
}

// ---- TRGroup ------------------------------------------------------------------------------------

std::string TRGroup::HeaderText() const { return bHeader ? ReportText(bHeader()) : std::string(); }
// With no footer block the footer reads "Total...", so a group has a footer unless its block
// returns empty text.
std::string TRGroup::FooterText() const { return bFooter ? ReportText(bFooter()) : std::string("Total..."); }
int TRGroup::HeadFont() const { return bHeadFont ? bHeadFont() : oRpt->StdFont(); }
int TRGroup::FootFont() const { return bFootFont ? bFootFont() : oRpt->StdFont(); }

// lHeader and lFooter are decided here from the texts of the current record; later records do not
// switch them. aTotal gets one slot per column.
void TRGroup::Stabilize(int) {
    nHeaderHeight = oRpt->TextHeight(HeadFont());
    nFooterHeight = oRpt->TextHeight(FootFont());
    lHeader = !HeaderText().empty();
    lFooter = !FooterText().empty();
    aTotal.assign(oRpt->aColumns.size(), zero());
}

// Runs before the group's first StartGroup and after every EndGroup. It zeroes the totals and the
// counter, keeps the old key, and reads the new key from the current record.
void TRGroup::Reset() {
    aTotal.assign(oRpt->aColumns.size(), zero());
    nCounter = 0;
    cOldValue = cValue;
    cValue = bGroup ? bGroup() : Value();
}

void TRGroup::Evaluate() { ++nCounter; }

// True when the current record's key differs from the one stored by Reset. Once the data is
// exhausted (WhileOk false) it is always true, so every open group closes.
bool TRGroup::Check() {
    if (!oRpt->WhileOk()) return true;
    Value v = bGroup ? bGroup() : Value();
    return !v.exactEquals(cValue);
}

// The label is painted opaque across the line. In summary mode without a footer, the header line
// also carries the group's totals as held at that moment, under their columns.
void TRGroup::Header(int row) {
    oRpt->Out(row, oRpt->nMargin, HeaderText(), HeadFont(), 0, kPadLeft, true);
    if (oRpt->lSummary && !lFooter) {
        for (size_t i = 0; i < oRpt->aColumns.size(); ++i) {
            auto& c = *oRpt->aColumns[i];
            if (!c.lTotal || i >= aTotal.size()) continue;
            oRpt->Out(row, c.nCalCol, ReportText(aTotal[i], c.cTotalPict), c.TotalFont(), c.nWidth, c.nPad);
        }
    }
}

// Prints the label at the margin, then each totalled column's group sum at the column's position,
// width and alignment.
void TRGroup::Footer(int row) {
    oRpt->Out(row, oRpt->nMargin, FooterText(), FootFont(), 0, kPadLeft, true);
    for (size_t i = 0; i < oRpt->aColumns.size(); ++i) {
        auto& c = *oRpt->aColumns[i];
        if (!c.lTotal || i >= aTotal.size()) continue;
        oRpt->Out(row, c.nCalCol, ReportText(aTotal[i], c.cTotalPict), c.TotalFont(), c.nWidth, c.nPad);
    }
}

// ---- TReport: creation ----------------------------------------------------------------------------

std::shared_ptr<TReport> TReport::New(const RptArgs& a) {
    // Reports are always owned by a shared_ptr, because Activate and the preview use
    // shared_from_this.
    std::shared_ptr<TReport> r(new TReport());
    r->Build(a);
    return r;
}

// releaseObjects may already have run from End; it is written to run twice without harm.
TReport::~TReport() { releaseObjects(); }

// Device choice, first match wins: a given device (screen when it is a metafile, else printer),
// printer, screen preview, text file when a file name is given, else the default printer.
void TReport::Build(const RptArgs& a) {
    lSummary = a.lSummary;
    cRptFile = a.cRptFile;
    cResName = a.cResName;
    cFile = a.cFile;
    cName = a.cName;
    oTitle = std::make_shared<TRLine>(this, a.aTitle, PadOf(a.cTAlign, kPadCenter));
    oHeader = std::make_shared<TRLine>(this, a.aHeader, PadOf(a.cHAlign, kPadLeft));
    oFooter = std::make_shared<TRLine>(this, a.aFooter, PadOf(a.cFAlign, kPadLeft));
    bPreview = [](TReport& r) { print::RPREVIEW(r.oDevice, r.shared_from_this()); };

    if (a.oDevice) {
        oDevice = a.oDevice;
        lScreen = oDevice->lMeta;
        lPrinter = !lScreen;
    } else if (a.lPrinter) {
        oDevice = print::TPrinter::New(cName, false, false);
        lPrinter = true;
    } else if (a.lScreen) {
        oDevice = print::TPrinter::New(cName, false, true);
        lScreen = true;
    } else if (!cFile.empty()) {
        oFile = TRFile::New(cFile);
    } else {
        oDevice = print::TPrinter::New(cName, false, false);
        lPrinter = true;
    }
    // The name falls back to the device's document name, then to a fixed title.
    if (cName.empty())
        cName = !oDevice || oDevice->cDocument.empty() ? std::string("Printing report") : oDevice->cDocument;
    if (oFile) {
        nWidth = oFile->nHorzRes();
        nHeight = oFile->nVertRes();
        nLogPixX = oFile->nLogPixelX();
        nLogPixY = oFile->nLogPixelY();
    } else {
        // Without a device context no fonts or pens are made; lCreated false makes Activate end
        // the report at once.
        if (!oDevice->hDC) {
            lCreated = false;
            return;
        }
        nWidth = oDevice->nHorzRes();
        nHeight = oDevice->nVertRes();
        nLogPixX = oDevice->nLogPixelX();
        nLogPixY = oDevice->nLogPixelY();
    }
    lCreated = true;

    // Fonts: sizes in points, made again for the printer with an explicit
    // character width (0.44 of the height when the font has none).
    std::vector<std::shared_ptr<core::TFont>> given = a.aFont;
    std::shared_ptr<core::TFont> temp;
    if (given.empty()) {
        temp = core::TFont::New("ARIAL", 0, -10, false, false, false, false, OEM_CHARSET);
        given.push_back(temp);
    }
    // Point sizes become device pixels. A 10-point font with no width, at 600 dpi: height
    // 10*600/72 = 83, width 0.44*10*600/72 = 36.
    for (const auto& f : given) {
        const double h = std::abs(f->nHeight);
        const double w = f->nWidth ? std::abs(f->nWidth) : 0.44 * h;
        aFont.push_back(core::TFont::New(f->cFaceName, int(w * nLogPixX / 72), int(h * nLogPixY / 72), f->lBold,
                                         f->lItalic, f->lUnderline, f->lStrikeOut, f->nCharSet, f->nWeight));
    }
    // The default source font is needed only for its measures and is released once copied.
    if (temp) temp->End();

    // Pens: widths in points.
    std::vector<TPen> pens = a.aPen;
    if (pens.empty()) pens.push_back(TPen{});
    // oPenHorz copies the first pen and draws every horizontal rule. Widths are points scaled in
    // integers, at least 1: width 1 at 300 dpi gives 300/72 = 4.
    oPenHorz.nStyle = pens[0].nStyle;
    oPenHorz.nColor = pens[0].nColor;
    oPenHorz.nWidth = std::max(1, pens[0].nWidth * nLogPixX / 72);
    oPenHorz.hPen = CreatePen(oPenHorz.nStyle, oPenHorz.nWidth, oPenHorz.nColor);
    for (const auto& p : pens) {
        TPen q = p;
        q.nWidth = std::max(1, p.nWidth * nLogPixX / 72);
        q.hPen = CreatePen(q.nStyle, q.nWidth, q.nColor);
        aPen.push_back(q);
    }
    // One text colour per font, all starting as 0 (black).
    aClrText.assign(aFont.size(), 0);
    // Default margins are 0.2 inch, e.g. 120 pixels at 600 dpi.
    nLeftMargin = nRightMargin = int(0.2 * nLogPixX);
    nTopMargin = nDnMargin = int(0.2 * nLogPixY);
    snapMargins();
}

// Only for a text file: margins are rounded down to whole characters and whole lines, e.g. 30 with
// a unit of 12 becomes 24, so columns land on character cells.
void TReport::snapMargins() {
    if (!oFile) return;
    auto snap = [](int& m, int unit) { m = m / unit * unit; };
    snap(nLeftMargin, TRFile::kUnitsPerChar);
    snap(nRightMargin, TRFile::kUnitsPerChar);
    snap(nTopMargin, TRFile::kUnitsPerLine);
    snap(nDnMargin, TRFile::kUnitsPerLine);
}

// ---- the device ----------------------------------------------------------------------------------

void TReport::deviceLine(int top, int left, int bottom, int right, HPEN pen) {
    // The text file takes no pen; only a printer or screen device draws with the given one.
    if (oFile) oFile->Line(top, left, bottom, right);
    else if (oDevice) oDevice->Line(top, left, bottom, right, pen);
}

void TReport::deviceStartPage() {
    if (oFile) oFile->StartPage();
    else if (oDevice) oDevice->StartPage();
}

void TReport::deviceEndPage() {
    if (oFile) oFile->EndPage();
    else if (oDevice) oDevice->EndPage();
}

// Ends the device once: the printer's job goes to the printer, a text file
// is written (a failure is told, with the file's name).
void TReport::deviceEnd() {
    // End and the error paths may both reach here; the flag ends the device only once.
    if (deviceEnded_) return;
    deviceEnded_ = true;
    if (oFile) {
        // A failed text-file write is reported in a stop box titled with the report's name.
        if (Status s = oFile->End(); !s) kit::MSGSTOP(s.message, cName);
    } else if (oDevice) {
        oDevice->End();
    }
}

void TReport::releaseObjects() {
    if (oShdBrush) {
        // The shading brush is recreated on demand by Shadow, so clearing it here is enough.
        DeleteObject(oShdBrush);
        oShdBrush = nullptr;
    }
    // Each font is released once (End runs again from the destructor);
    // the objects stay for their measures (the export reads their heights).
    if (!fontsReleased_)
        for (auto& f : aFont)
            if (f) f->End();
    // Pens are deleted and nulled, so a second call finds nothing to delete.
    fontsReleased_ = true;
    for (auto& p : aPen) {
        if (p.hPen) DeleteObject(p.hPen);
        p.hPen = nullptr;
    }
    if (oPenHorz.hPen) {
        DeleteObject(oPenHorz.hPen);
        oPenHorz.hPen = nullptr;
    }
}

// ---- list editing -----------------------------------------------------------------------------------

std::shared_ptr<TRColumn> TReport::MakeColumn(const ColArgs& a) {
    // Builds a column without adding it; the caller passes it to AddColumn or InsColumn, which set
    // oRpt again.
    auto c = std::make_shared<TRColumn>();
    c->oRpt = this;
    c->aTitle = a.aTitle;
    c->nCol = a.nCol;
    c->aData = a.aData;
    c->nSize = a.nSize;
    c->aPicture = a.aPicture;
    c->bTitleFont = c->bDataFont = c->bTotalFont = a.bFont;
    c->lTotal = a.lTotal;
    c->bTotalExpr = a.bTotalExpr;
    // lTotalExpr records whether a condition was given; Play tests bTotalExpr itself.
    c->lTotalExpr = bool(a.bTotalExpr);
    // No alignment leaves nPad 0, letting TRColumn::Stabilize choose by the data's type.
    c->nPad = a.cAlign.empty() ? 0 : PadOf(a.cAlign, kPadLeft);
    c->lShadow = a.lShadow;
    c->lGrid = a.lGrid;
    c->nPen = a.nPen;
    c->oMedia = a.oMedia;
    c->nTotal = zero();
    return c;
}

std::shared_ptr<TRGroup> TReport::MakeGroup(const GroupArgs& a) {
    // The group's key, header and footer blocks are read later, by Stabilize and Reset.
    auto g = std::make_shared<TRGroup>();
    g->oRpt = this;
    g->bGroup = a.bGroup;
    g->bHeader = a.bHeader;
    g->bFooter = a.bFooter;
    g->bHeadFont = g->bFootFont = a.bFont;
    g->lEject = a.lEject;
    return g;
}

void TReport::AddColumn(std::shared_ptr<TRColumn> c) {
    c->oRpt = this;
    aColumns.push_back(std::move(c));
    // Any change to the columns or groups clears lStable, forcing a new layout before the run.
    lStable = false;
}

void TReport::DelColumn(int n) {
    // Positions count from 1; an out-of-range number removes nothing but still forces a new
    // layout.
    if (n >= 1 && size_t(n) <= aColumns.size()) aColumns.erase(aColumns.begin() + (n - 1));
    lStable = false;
}

void TReport::InsColumn(std::shared_ptr<TRColumn> c, int n) {
    c->oRpt = this;
    // n < 1 inserts at the front, and a position past the end appends: with 3 columns, n = 10
    // gives 9, clamped to 3.
    size_t at = std::clamp<size_t>(n < 1 ? 0 : size_t(n - 1), 0, aColumns.size());
    aColumns.insert(aColumns.begin() + long(at), std::move(c));
    lStable = false;
}

void TReport::AddGroup(std::shared_ptr<TRGroup> g) {
    g->oRpt = this;
    aGroups.push_back(std::move(g));
    lStable = false;
}

void TReport::DelGroup(int n) {
    if (n >= 1 && size_t(n) <= aGroups.size()) aGroups.erase(aGroups.begin() + (n - 1));
    lStable = false;
}

// ---- helpers ------------------------------------------------------------------------------------------

int TReport::StdFont() const {
    // An index out of range, from the block or by default, falls back to font 1.
    int f = bStdFont ? bStdFont() : 1;
    return (f >= 1 && size_t(f) <= aFont.size()) ? f : 1;
}

std::shared_ptr<core::TFont> TReport::FontAt(int index) const {
    // Null only when there are no fonts; any bad index means font 1.
    if (aFont.empty()) return nullptr;
    if (index < 1 || size_t(index) > aFont.size()) index = 1;
    return aFont[size_t(index) - 1];
}

COLORREF TReport::TextColor(int index) const {
    // Colours follow font indices; a bad index reads font 1's colour.
    if (index < 1 || size_t(index) > aClrText.size()) index = 1;
    return aClrText.empty() ? 0 : aClrText[size_t(index) - 1];
}

int TReport::TextWidth(const std::string& text, int font) const {
    // A text file measures in its own fixed character units, whatever the font.
    if (oFile) return TRFile::TextWidth(text);
    if (!oDevice || !oDevice->hDC || text.empty()) return 0;
    return oDevice->GetTextWidth(text, FontAt(font));
}

int TReport::TextHeight(int font) const {
    // Every font is one line of the file.
    if (oFile) return TRFile::kUnitsPerLine;   // every font is one line of the file
    auto f = FontAt(font);
    return f ? std::abs(f->nHeight) : 0;
}

int TReport::PenWidth(int index) const {
    // An index out of range, including 0, falls back to the horizontal-rule pen.
    if (index >= 1 && size_t(index) <= aPen.size()) return aPen[size_t(index) - 1].nWidth;
    return oPenHorz.nWidth;
}

HPEN TReport::PenAt(int index) const {
    if (index >= 1 && size_t(index) <= aPen.size()) return aPen[size_t(index) - 1].hPen;
    return oPenHorz.hPen;
}

// Maps the pad to the device's code (0 left, 1 right, 2 centred). The text file only needs to know
// whether the font uses the OEM character set. A width of 0 means no box to align in; opaque
// paints the text background.
void TReport::Out(int row, int col, const std::string& text, int font, int width, int pad, bool opaque) {
    const int devPad = pad == kPadRight ? 1 : pad == kPadCenter ? 2 : 0;
    if (oFile && !text.empty()) {
        auto f = FontAt(font);
        oFile->Say(row, col, text, width, devPad, f && f->nCharSet == OEM_CHARSET);
        return;
    }
    if (!oDevice || text.empty()) return;
    oDevice->Say(row, col, text, FontAt(font), width > 0 ? std::optional<double>(width) : std::nullopt,
                 TextColor(font), opaque ? OPAQUE : TRANSPARENT, devPad);
}

// ---- layout ---------------------------------------------------------------------------------------------

void TReport::Stabilize() {
    // With no columns there is nothing to lay out; the report counts as not created, and Activate
    // ends it.
    if (aColumns.empty()) {
        lCreated = false;
        lStable = false;
        return;
    }
    const int sf = StdFont();
    // nSeparator is measured only while 0, so a gap set before the run, or measured once, is kept.
    if (nSeparator == 0) nSeparator = TextWidth(cCharPattern, sf);
    nStdLineHeight = TextHeight(sf);

    nMaxTitle = nMaxData = 0;
    for (const auto& c : aColumns) {
        nMaxTitle = std::max(nMaxTitle, int(c->aTitle.size()));
        nMaxData = std::max(nMaxData, int(c->aData.size()));
    }
    // Titles and data lines are padded with empty blocks, so every column has nMaxTitle titles and
    // nMaxData data lines.
    const Block empty = [] { return Value(std::string()); };
    aText.clear();
    aData.clear();
    for (const auto& c : aColumns) {
        auto t = c->aTitle;
        t.resize(size_t(nMaxTitle), empty);
        aText.push_back(std::move(t));
        auto d = c->aData;
        d.resize(size_t(nMaxData), empty);
        aData.push_back(std::move(d));
    }

    lGroup = !aGroups.empty();
    // First pass at (0, 0): only the widths matter here, for nRptWidth.
    oHeader->Stabilize(0, 0);
    oTitle->Stabilize(0, 0);
    oFooter->Stabilize(0, 0);
    for (size_t i = 0; i < aGroups.size(); ++i) aGroups[i]->Stabilize(int(i) + 1);
    lTotal = lShadow = lGrid = false;
    for (size_t i = 0; i < aColumns.size(); ++i) {
        auto& c = *aColumns[i];
        c.Stabilize(int(i) + 1);
        lTotal = lTotal || c.lTotal;
        lShadow = lShadow || c.lShadow;
        lGrid = lGrid || c.lGrid;
    }

    nRptWidth = 0;
    // Column widths plus one separator between each pair: widths 100 and 200 with separator 10
    // give 310. Header, title or footer may widen the report further.
    for (const auto& c : aColumns) nRptWidth += c->nWidth + nSeparator;
    nRptWidth -= nSeparator;
    nRptWidth = std::max({nRptWidth, oTitle->nWidth, oHeader->nWidth, oFooter->nWidth});

    const int orientation = oFile ? oFile->GetOrientation() : oDevice ? oDevice->GetOrientation() : 0;
    // Too wide for a portrait page with auto-landscape on and not yet turned: Activate turns the
    // page and lays out again. landscaped_ stops a second turn.
    if (nRptWidth > nWidth && lAutoLand && !landscaped_ && orientation == 1) {
        lIsNarrow = true;
        lStable = false;
        return;
    }
    nRptWidth = std::min(nRptWidth, nWidth);
    // Centres the report between the margins: width 2400, margins 120, report 1000 gives
    // (2400-240-1000)/2 + 120 = 700. When too wide it starts at the left margin.
    nMargin = std::max((nWidth - nLeftMargin - nRightMargin - nRptWidth) / 2, 0) + nLeftMargin;

    aCols.assign(aColumns.size(), 0);
    for (size_t i = 0; i < aColumns.size(); ++i) {
        auto& c = *aColumns[i];
        // A column with its own nCol keeps it; the others follow the previous column plus one
        // separator.
        if (c.nCol > 0) aCols[i] = c.nCol;
        else if (i == 0) aCols[i] = nMargin;
        else aCols[i] = aCols[i - 1] + aColumns[i - 1]->nWidth + nSeparator;
        c.nCalCol = aCols[i];
    }

    oHeader->Stabilize(nTopMargin, nMargin);
    oTitle->Stabilize(nTopMargin + oHeader->nHeight, nMargin);
    // The footer is anchored above the bottom margin, using the height measured in the first pass.
    oFooter->Stabilize(nHeight - nDnMargin - oFooter->nHeight, nMargin);

    nTitleRow = oHeader->nHeight + oTitle->nHeight + nTopMargin;
    int d = 0, th = 0;
    for (const auto& c : aColumns) {
        d = std::max(d, c->nDataHeight);
        th = std::max(th, c->nTitleHeight);
    }
    const int p = oPenHorz.nWidth;
    // Rows below nBottomRow are kept for the footer, the bottom margin, and either the total line
    // (standard line plus tallest data line, plus a box line) or the closing separator rule (10
    // pen widths).
    nBottomRow = nHeight - oFooter->nHeight - nDnMargin - (lTotal ? nStdLineHeight + d : 0) -
                 (!lTotal && lSeparator ? 10 * p : 0) - (lTotal && lBoxOnTotal ? nStdLineHeight : 0);
    nTitleHeight = th * nMaxTitle;
    aDataHeight.assign(size_t(nMaxData), d);
    nFirstdrow = nTitleRow + (nTitleUpLine ? nStdLineHeight : 0) + nTitleHeight + (nTitleDnLine ? nStdLineHeight : 0);
    nLastdrow = nBottomRow - (lTotal ? nStdLineHeight / 2 : 0) - (!lTotal && lSeparator ? 10 * p : 0) -
                (lTotal && lBoxOnTotal ? nStdLineHeight : 0);
    // lFinish is cleared so EndPage starts following pages until End sets it.
    lStable = true;
    lFinish = false;
}

// ---- the run ---------------------------------------------------------------------------------------------

void TReport::Activate(const ActivateArgs& a) {
    // Blocks already set on the report win; the arguments only fill the missing ones.
    auto keep = [](auto& mine, const auto& given) {
        if (!mine && given) mine = given;
    };
    keep(bFor, a.bFor);
    keep(bWhile, a.bWhile);
    keep(bInit, a.bInit);
    keep(bEnd, a.bEnd);
    keep(bStartPage, a.bStartPage);
    keep(bEndPage, a.bEndPage);
    keep(bStartGroup, a.bStartGroup);
    keep(bEndGroup, a.bEndGroup);
    keep(bStartLine, a.bStartLine);
    keep(bEndLine, a.bEndLine);
    keep(bChange, a.bChange);
    keep(bPostEnd, a.bPostEnd);
    keep(bPostPage, a.bPostPage);
    keep(bPostGroup, a.bPostGroup);
    // By default the run lasts while the current work area is open and not at its end, and every
    // record passes the filter.
    if (!bWhile) bWhile = [] {
        dbf::Area w = dbf::current();
        return w.used() && !w.eof();
    };
    if (!bFor) bFor = [] { return true; };

    // With groups, the first record passing the filter must be current before Stabilize and Reset
    // read group keys from it.
    if (!aGroups.empty())
        while (WhileOk() && !ForOk()) Skip(1);
    if (!lCreated) {
        End();
        return;
    }
    Stabilize();
    // The landscape retry: new page sizes, then one more layout; if still unstable the report ends
    // unprinted.
    if (lIsNarrow && !lStable && hasDevice()) {
        if (oFile) oFile->SetLandscape();
        else oDevice->SetLandscape();
        landscaped_ = true;
        nWidth = oFile ? oFile->nHorzRes() : oDevice->nHorzRes();
        nHeight = oFile ? oFile->nVertRes() : oDevice->nVertRes();
        Stabilize();
    }
    if (!lStable) {
        End();
        return;
    }
    std::shared_ptr<ReportProgress> progress = oRptWnd;
    if (!progress && progressFactory()) progress = progressFactory()(*this);
    oRptWnd = progress;
    // Keeps the report alive for the whole run even if a block drops the caller's last reference.
    auto self = shared_from_this();   // the run keeps the report alive
    if (progress) progress->Run(*this, [this] { Play(); });
    else Play();
    // Screen output is shown only after the run; End leaves the screen device open for it.
    if (lScreen && lCreated && bPreview && oDevice && oDevice->hDC) bPreview(*this);
}

void TReport::Init() {
    if (bInit) bInit(*this);
}

long TReport::Skip(long n) {
    // Every skip, including skips over filtered records, counts and runs the change block.
    ++nCounter;
    guarded(gChange_, [&] {
        if (bChange) bChange(*this);
    });
    // A custom mover replaces the work-area skip; with no open area nothing moves and 0 is
    // answered.
    if (bSkip) return bSkip(n);
    dbf::Area w = dbf::current();
    return w.used() ? w.skip(n) : 0;
}

void TReport::Play() {
    // Order: the first page with its header, title and column titles; then the init block; then
    // groups reset and started, outermost first.
    StartPage();
    Init();
    for (size_t i = 0; i < aGroups.size(); ++i) {
        aGroups[i]->Reset();
        StartGroup(int(i) + 1);
    }
    while (!lBreak && WhileOk()) {
        if (oRptWnd) oRptWnd->Row(*this);
        if (lBreak) break;
        // Records failing the filter are stepped over without counting for any group.
        if (!ForOk()) {
            Skip(1);
            continue;
        }
        if (lGroup)
            for (auto& g : aGroups) g->Evaluate();
        if (bStartRecord) bStartRecord(*this);
        for (int l = 1; l <= nMaxData; ++l) {
            nDataLine = l;
            const int h = aDataHeight[size_t(l) - 1];
            // A record's first line gets a separator rule, except on the first row of a page,
            // right under the titles.
            if (!lSummary) StartLine(h, lSeparator && !lFirstRow && l == 1);
            for (size_t ci = 0; ci < aColumns.size(); ++ci) {
                auto& c = *aColumns[ci];
                if (!lSummary) c.SayData(nRow, c.nCalCol, l);
                // Totals are summed in summary mode too. Only numeric data adds, into the column
                // total and the same column's slot in every group.
                if (lTotal && c.lTotal && (!c.bTotalExpr || c.bTotalExpr())) {
                    Value v = c.Data(l);
                    if (v.isNumber()) {
                        addTo(c.nTotal, v);
                        for (auto& g : aGroups)
                            if (ci < g->aTotal.size()) addTo(g->aTotal[ci], v);
                    }
                }
            }
            if (!lSummary) EndLine(h);
        }
        Skip(1);
        stepGroupsAfterSkip();
    }
    if (lGroup)
        for (size_t i = aGroups.size(); i-- > 0;)
            if (aGroups[i]->nCounter > 0) EndGroup(int(i) + 1);
    End();
}

void TReport::stepGroupsAfterSkip() {
    if (!lGroup) return;
    while (WhileOk() && !ForOk()) Skip(1);
    // A group ends when its key changes, and so do the groups inside it:
    // their totals never run across a break of an outer group.
    std::vector<bool> ends(aGroups.size(), false);
    bool outer = false;
    for (size_t i = 0; i < aGroups.size(); ++i) {
        outer = outer || aGroups[i]->Check();
        ends[i] = outer && aGroups[i]->nCounter > 0;
    }
    // Groups close innermost first and restart outermost first, through lNeedStart set by
    // EndGroup.
    for (size_t i = aGroups.size(); i-- > 0;)
        if (ends[i]) EndGroup(int(i) + 1);
    for (size_t i = 0; i < aGroups.size(); ++i)
        if (aGroups[i]->lNeedStart) StartGroup(int(i) + 1);
}

void TReport::End() {
    // lFinish goes first: EndPage then starts no new page, and PageTotal prints the grand total.
    lFinish = true;
    if (!lCreated || !lStable) {
        releaseObjects();
        // A text file that never got a layout is not written.
        if (oDevice && !deviceEnded_) deviceEnd();
        return;
    }
    if (!lBreak && bEnd) bEnd(*this);
    EndPage();
    // A screen device stays open for the preview that Activate shows next.
    if (lPrinter || oFile) deviceEnd();
    releaseObjects();
}

// ---- pages ---------------------------------------------------------------------------------------------

void TReport::StartPage() {
    // Runs for the first page and from every EndPage that is not the last; it prints the page's
    // header, title and column titles.
    deviceStartPage();
    ++nPage;
    if (oRptWnd) oRptWnd->Page(*this);
    guarded(gStartPage_, [&] {
        if (bStartPage) bStartPage(*this);
    });
    oHeader->Say();
    oTitle->Say();
    ColTitle();
    lFirstRow = true;
}

// Order: end-page block, page total, footer, post-page block, then on the last page the post-end
// block. Unless finishing, the next page starts here too, so EndPage is the page break.
void TReport::EndPage() {
    guarded(gEndPage_, [&] {
        if (bEndPage) bEndPage(*this);
    });
    PageTotal();
    oFooter->Say();
    guarded(gEndPage_, [&] {
        if (bPostPage) bPostPage(*this);
    });
    if (lFinish && !lBreak)
        guarded(gEndPage_, [&] {
            if (bPostEnd) bPostEnd(*this);
        });
    deviceEndPage();
    if (!lFinish) StartPage();
}

// ---- lines -----------------------------------------------------------------------------------------------

void TReport::StartLine(int height, bool separator) {
    // A line that would reach nBottomRow goes to a new page. Its separator is dropped there, since
    // titles precede it. Shadow and grid are painted before the line's text.
    if (height == 0) return;
    if (nRow + height >= nBottomRow) {
        EndPage();
        separator = false;
    }
    if (separator) Separator();
    Shadow(height);
    Grid(height);
    guarded(gStartLine_, [&] {
        if (bStartLine) bStartLine(*this);
    });
}

void TReport::EndLine(int height) {
    guarded(gEndLine_, [&] {
        if (bEndLine) bEndLine(*this);
    });
    // nRow moves by the line's height; reaching the bottom breaks the page at once.
    nRow += height;
    lFirstRow = false;
    if (nRow >= nBottomRow) EndPage();
}

void TReport::NewLine(int height) {
    // At the top of a page lFirstRow is true, so EndLine is skipped and no blank line is left at
    // the top.
    if (height == 0) height = nStdLineHeight;
    StartLine(height);
    if (!lFirstRow) EndLine(height);
}

// ---- groups ------------------------------------------------------------------------------------------------

void TReport::StartGroup(int n) {
    if (n < 1 || size_t(n) > aGroups.size()) return;
    auto g = aGroups[size_t(n) - 1];
    // lNeedStart is cleared even past the end of data, so exhausted groups are not restarted each
    // step.
    g->lNeedStart = false;
    if (!WhileOk()) return;
    guarded(gStartGroup_, [&] {
        if (bStartGroup) bStartGroup(*g, n);
    });
    if (g->lHeader) {
        StartLine(g->nHeaderHeight);
        g->Header(nRow);
        EndLine(g->nHeaderHeight);
    }
}

void TReport::EndGroup(int n) {
    if (n < 1 || size_t(n) > aGroups.size()) return;
    auto g = aGroups[size_t(n) - 1];
    guarded(gEndGroup_, [&] {
        // In detail mode with totals, a rule is placed in a line reserved at twice the footer
        // height; then the footer, post-group block and, with lEject, a page break only when a
        // further record will print.
        if (bEndGroup) bEndGroup(*g, n);
    });
    if (!lSummary && lTotal) {
        StartLine(2 * g->nFooterHeight);
        TotalLine(nGroupLine, 0);
    }
    if (g->lFooter) {
        StartLine(g->nFooterHeight);
        g->Footer(nRow);
        EndLine(g->nFooterHeight);
    }
    guarded(gEndGroup_, [&] {
        if (bPostGroup) bPostGroup(*g, n);
    });
    if (g->lEject && !lFirstRow && WhileOk() && ForOk()) EndPage();
    // Reset reads the key of the record now current, ready for the next StartGroup.
    g->Reset();
    g->lNeedStart = true;
}

// ---- titles, totals, rules ------------------------------------------------------------------------------------

void TReport::ColTitle() {
    // Title rows start at nTitleRow. Each title line is as tall as the tallest column title; rules
    // above and below follow nTitleUpLine and nTitleDnLine.
    nRow = nTitleRow;
    TotalLine(nTitleUpLine, 1);
    for (int j = 1; j <= nMaxTitle; ++j) {
        int h = 0;
        for (auto& c : aColumns) {
            c->SayTitle(nRow, c->nCalCol, j);
            h = std::max(h, c->nTitleHeight);
        }
        if (nTitleUpLine) Grid(h);
        nRow += h;
    }
    TotalLine(nTitleDnLine, 2);
    lFirstRow = true;
}

void TReport::PageTotal() {
    // Unless totals exist and this is the last page (or lPageTotal is set), only a closing rule is
    // drawn, and only with separators or joined columns.
    if (!lTotal || (!lPageTotal && !lFinish)) {
        if (lSeparator || lJoin) TotalLine(nTotalLine, 0);
        return;
    }
    if (lBoxOnTotal) {
        TotalLine(nTotalLine, 2);
        Grid(nStdLineHeight);
    } else {
        TotalLine(nTotalLine, 0);
    }
    const std::string& label = lFinish ? cGrandTotal : cPageTotal;
    if (!label.empty() && !aCols.empty()) Out(nRow, aCols[0], label, StdFont(), 0, kPadLeft, true);
    for (auto& c : aColumns)
        if (c->lTotal) c->SayTotal(nRow, c->nCalCol);
    nRow += nStdLineHeight;
    if (lBoxOnTotal) TotalLine(nTotalLine, 0);
}

void TReport::TotalLine(int kind, int position) {
    // Kind 1 is one rule, kind 2 two; any other kind draws nothing and leaves nRow alone.
    if (kind != 1 && kind != 2) return;
    const int j = lJoin ? nSeparator / 2 : 0;
    const int p = oPenHorz.nWidth;
    // Spacing is 10 horizontal-pen widths: width 4 gives s = 40. Kind 1 rules at nRow+20; kind 2
    // at +16 and +24.
    const int s = 10 * p;
    std::vector<int> rows;
    int gRow = nRow, gHeight = s;
    if (kind == 1) {
        rows.push_back(nRow + s / 2);
        // Position 0 carries the grid down to the rule, 1 from the rule down, and 2 through the
        // whole band. nRow always advances by s.
        if (position == 0) gHeight = s / 2;
        else if (position == 1) gRow = nRow + s / 2, gHeight = s / 2;
    } else {
        rows.push_back(nRow + int(0.4 * s));
        rows.push_back(nRow + int(0.6 * s));
        if (position == 0) gHeight = int(0.6 * s);
        else if (position == 1) gRow = nRow + int(0.4 * s), gHeight = int(0.6 * s);
    }
    Grid(gHeight, gRow);
    for (int r : rows)
        for (auto& c : aColumns) deviceLine(r, c->nCalCol - j, r, c->nCalCol + c->nWidth + j, oPenHorz.hPen);
    nRow += s;
}

void TReport::Grid(int height, int row) {
    // A negative height means one standard line; a negative row means the current row.
    if (height < 0) height = nStdLineHeight;
    if (row < 0) row = nRow;
    if (!lGrid || height == 0 || !hasDevice()) return;
    for (auto& c : aColumns) {
        if (!c->lGrid) continue;
        // Vertical lines sit half a separator outside each grid column, shared by neighbours.
        const int l = c->nCalCol - nSeparator / 2, r = c->nCalCol + c->nWidth + nSeparator / 2;
        deviceLine(row, l, row + height, l, PenAt(c->nPen));
        deviceLine(row, r, row + height, r, PenAt(c->nPen));
    }
}

void TReport::Shadow(int height) {
    if (!lShadow || !oDevice) return;   // a text file has no shading
    // The brush is made on first use and again after SetShdColor drops it.
    if (!oShdBrush) oShdBrush = CreateSolidBrush(nClrShadow);
    for (auto& c : aColumns) {
        if (!c->lShadow) continue;
        // Grid columns are shaded two pen widths wider, so the shading reaches under their lines.
        const int e = c->lGrid ? 2 * PenWidth(c->nPen) : 0;
        oDevice->FillRect({nRow, c->nCalCol - e, nRow + height, c->nCalCol + c->nWidth + e}, oShdBrush);
    }
}

void TReport::Separator(int pen, int row) {
    if (row < 0) row = nRow;
    for (auto& c : aColumns) c->Separator(row);
    const int w = (pen > 0 && size_t(pen) < aPen.size()) ? aPen[size_t(pen) - 1].nWidth : oPenHorz.nWidth;
    // After the rules the line advances four pen widths on a device, or one whole line in a text
    // file.
    NewLine(oFile ? TRFile::kUnitsPerLine : 4 * w);
}

// ---- drawing ------------------------------------------------------------------------------------------------------

void TReport::Say(int col, const Value& value, int font, int pad, int row, const std::string& picture) {
    // A column or font out of range falls back to the first; a negative row prints on the current
    // row, aligned in that column's width.
    if (aColumns.empty()) return;
    if (col < 1 || size_t(col) > aColumns.size()) col = 1;
    if (font < 1 || size_t(font) > aFont.size()) font = 1;
    auto& c = *aColumns[size_t(col) - 1];
    Out(row < 0 ? nRow : row, c.nCalCol, ReportText(value, picture), font, c.nWidth, pad);
}

void TReport::SayBitmap(double row, double col, const std::string& bitmap, double width, double height, int unit) {
    if (!oDevice || !oDevice->hDC) return;
    toDevice(row, col, unit);
    // Centimetre sizes become inches first: 2.54 cm wide at 600 dpi is 600 pixels.
    const double f = unit == 2 ? 1 / 2.54 : 1.0;
    oDevice->SayBitmap(int(row), int(col), bitmap, int(width * f * nLogPixX), int(height * f * nLogPixY));
}

// A point given in inches (unit 1) or centimetres (unit 2), in device units.
void TReport::toDevice(double& row, double& col, int unit) const {
    if (unit == 2) oDevice->Cmtr2Pix(row, col);
    else oDevice->Inch2Pix(row, col);
}

void TReport::Box(double top, double left, double bottom, double right, int pen, int unit) {
    if (!oDevice || !oDevice->hDC) return;
    toDevice(top, left, unit);
    toDevice(bottom, right, unit);
    oDevice->Box(int(top), int(left), int(bottom), int(right), PenAt(pen));
}

void TReport::Line(double top, double left, double bottom, double right, int pen, int unit) {
    if (!oDevice || !oDevice->hDC) return;
    toDevice(top, left, unit);
    toDevice(bottom, right, unit);
    oDevice->Line(int(top), int(left), int(bottom), int(right), PenAt(pen));
}

// Which: 1 left, 2 right, 4 top, 5 bottom; other values are ignored. 2.54 cm at 600 dpi gives 600.
// The layout is redone before the next run.
void TReport::Margin(double value, int which, int unit) {
    const double inch = unit == 2 ? value / 2.54 : value;
    switch (which) {
    case 1: nLeftMargin = int(inch * nLogPixX); break;
    case 2: nRightMargin = int(inch * nLogPixX); break;
    case 4: nTopMargin = int(inch * nLogPixY); break;
    case 5: nDnMargin = int(inch * nLogPixY); break;
    default: break;
    }
    snapMargins();
    lStable = false;
}

void TReport::CellView() {
    // Turns on separators, joined rules, boxed totals and every column's grid at once; the widths
    // take effect at the next layout.
    lJoin = lSeparator = lBoxOnTotal = true;
    for (auto& c : aColumns) c->lGrid = true;
}

double TReport::PhyWidth(int unit) const {
    // GetPhySize answers millimetres, turned into inches; unit 1 answers inches, any other unit
    // centimetres.
    double in = oFile ? oFile->GetPhySize().first / 25.4 : oDevice ? oDevice->GetPhySize().first / 25.4 : 0;
    return unit == 1 ? in : in * 2.54;
}

double TReport::PhyHeight(int unit) const {
    double in = oFile ? oFile->GetPhySize().second / 25.4 : oDevice ? oDevice->GetPhySize().second / 25.4 : 0;
    return unit == 1 ? in : in * 2.54;
}

void TReport::SetTxtColor(COLORREF color, int font) {
    // Indices count from 1 and follow the font list; out of range is ignored.
    if (font >= 1 && size_t(font) <= aClrText.size()) aClrText[size_t(font) - 1] = color;
}

void TReport::SetShdColor(COLORREF color) {
    nClrShadow = color;
    // The brush is only dropped here; Shadow rebuilds it in the new colour.
    if (oShdBrush) {
        DeleteObject(oShdBrush);
        oShdBrush = nullptr;
    }
}

void TReport::SetPenColor(COLORREF color) {
    if (oPenHorz.hPen) DeleteObject(oPenHorz.hPen);
    oPenHorz.nStyle = PS_SOLID;
    oPenHorz.nColor = color;
    // The new rule pen is solid and about one point wide, at least 1 pixel: 300 dpi gives 4.
    oPenHorz.nWidth = std::max(1, nLogPixX / 72);
    oPenHorz.hPen = CreatePen(PS_SOLID, oPenHorz.nWidth, color);
}

}  // namespace ctb::report
