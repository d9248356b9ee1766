/*
 * Implements one grid column: where its value comes from, how that value becomes cell and
 * clipboard text, its measurements, footer totals, header-click sorting and pasting, plus helpers
 * that parse clipboard text and guess a value from typed text. VarGet reads from bEditValue first,
 * then the current array row's element, then the bStrData text. Adjust runs once the column is
 * placed in the grid. It fills every unset callback, type, alignment, style, font, colour and
 * width, so painting and measuring can rely on them. RecalcTotal keeps nTotal, nCount and nTotalSq
 * up to date one cell change at a time, and footerStr turns them into text.
 */
#include "grid/xbrwcol.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/resources.h"
#include "grid/xbrowse.h"
#include "kit/gdi.h"
#include "kit/msgbox.h"
#include "kit/numfmt.h"
#include "rt/date.h"
#include "rt/gtftext.h"
#include "rt/picture.h"
#include "rt/text.h"
#include "rt/valhelp.h"

namespace ctb::grid {

using namespace ctb::kit;

namespace {

// Splits only at CR LF, so a bare LF stays inside its line. Empty text gives one empty line, so an
// empty header still counts one line. "A\r\nB\r\n" gives {"A", "B", ""}.
std::vector<std::string> splitLines(const std::string& t) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        size_t at = t.find("\r\n", from);
        if (at == std::string::npos) {
            out.push_back(t.substr(from));
            return out;
        }
        out.push_back(t.substr(from, at - from));
        from = at + 2;
    }
}

std::string trimBoth(std::string_view s) { return alltrim(s); }

}  // namespace

// The first column of a grid gets 1 and each later one the count before it plus one; SameColAs
// matches numbers against this.
TXBrwColumn::TXBrwColumn(TXBrowse* brw) : oBrw(brw) {
    nCreationOrder = brw ? int(brw->aCols.size()) + 1 : 1;
}

// nPos 0 means the column is not in the display list, whatever lHide says.
bool TXBrwColumn::IsVisible(bool whole) { return !lHide && nPos > 0 && oBrw->IsDisplayPosVisible(nPos, whole); }

void TXBrwColumn::Show() {
    lHide = false;
    // The display list is rebuilt before the refresh, because painting walks that list and not
    // lHide.
    oBrw->GetDisplayCols();
    oBrw->Refresh();
}

void TXBrwColumn::Hide() {
    // The only column shown stays.
    if (oBrw->aDisplay.size() <= 1 && nPos > 0) return;
    lHide = true;
    oBrw->GetDisplayCols();
    // ColStretch runs after the list is rebuilt, so it works on the columns still shown.
    oBrw->ColStretch();
    oBrw->Refresh();
}

// The value is clamped to 0..2, so the unset state -1 cannot be set again here. The style is
// rebuilt from the column's line count, or the grid's when the column's is 0.
void TXBrwColumn::SetAlign(int n) {
    n = std::clamp(n, 0, 2);
    if (n == nDataStrAlign) return;
    nDataStrAlign = n;
    nDataStyle = DefStyle(n, (nDataLines ? nDataLines : oBrw->nDataLines) == 1);
    oBrw->Refresh();
}

// Left (0) adds no flag. Align 1 on a single line gives the base flags plus RIGHT, SINGLELINE and
// VCENTER; several lines word-break instead.
unsigned TXBrwColumn::DefStyle(int align, bool singleLine) {
    unsigned s = DT_MODIFYSTRING | DT_EDITCONTROL | DT_NOPREFIX;
    if (align == 1) s |= DT_RIGHT;
    if (align == 2) s |= DT_CENTER;
    s |= singleLine ? (DT_SINGLELINE | DT_VCENTER) : DT_WORDBREAK;
    return s;
}

// Only the FooterType values are accepted. Any other value, 0 included, clears the footer kind and
// sets the total to nil. An accepted kind keeps a numeric total that is already there, else starts
// it at 0.
void TXBrwColumn::setFooterType(int type) {
    static const int ok[] = {1, 2, 4, 8, 9, 25, 57};
    if (std::find(std::begin(ok), std::end(ok), type) == std::end(ok)) {
        nFooterType = 0;
        nTotal = Value();
        lTotal = false;
        return;
    }
    nFooterType = type;
    if (!nTotal.isNumber()) nTotal = Value(0);
    lTotal = true;
}

// ---- value ------------------------------------------------------------------

Value TXBrwColumn::VarGet() {
    // A throwing value callback gives the blank of the column's type rather than an error.
    if (bEditValue) {
        try {
            return bEditValue(nullptr);
        } catch (const std::exception&) {
            return BlankValue();
        }
    }
    // The array cell comes from the grid's current row, nArrayAt, at the time of the call.
    if (oBrw->aArrayData && nArrayCol > 0) return oBrw->ArrCell(oBrw->nArrayAt, nArrayCol);
    if (bStrData) {
        try {
            Value v = bStrData();
            return v.isText() ? v : Value(CVALTOCHAR(v));
        } catch (const std::exception&) {
            return Value("");
        }
    }
    return Value("");
}

// If reading the old value throws, old stays nil, so any new value counts as a change.
Value TXBrwColumn::SetValue(const Value& xNew) {
    if (bEditValue) {
        Value old;
        try {
            old = bEditValue(nullptr);
        } catch (const std::exception&) {
        }
        // Types are compared first, so values of different types count as different without
        // relying on == across types. An equal value is not stored and does not set lEdited.
        if (old.type() != xNew.type() || !(old == xNew)) {
            try {
                bEditValue(&xNew);
                oBrw->lEdited = true;
            } catch (const std::exception&) {
                // a failing store keeps the old value
            }
        }
    }
    // The answer is what reads back after the store, so a refused or failing store answers the
    // unchanged value.
    return VarGet();
}

Value TXBrwColumn::BlankValue() const {
    if (cDataType == "N") return Value(0);
    if (cDataType == "D") return Value(Date());
    if (cDataType == "L") return Value(false);
    // Text and other types give blanks as wide as nDataLen; a negative length gives "". For
    // example, a length of 5 gives five spaces.
    return Value(std::string(size_t(std::max(nDataLen, 0)), ' '));
}

std::string TXBrwColumn::CellText() {
    if (!bStrData) return "";
    try {
        Value v = bStrData();
        return v.isText() ? v.asText() : CVALTOCHAR(v);
    } catch (const std::exception&) {
        return "";
    }
}

// Only bytes below 0x20 count, so bytes of 0x80 and above, such as accented cp1252 letters, are
// never taken as binary.
bool holdsBinary(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') return true;
    return false;
}

std::string cellDisplayText(std::string_view text) {
    // The rich-text test runs before the GTF and binary tests.
    if (text.substr(0, 5) == "{\\rtf") return "<RichText>";
    if (std::optional<std::string> plain = gtfPlainText(text)) return std::move(*plain);
    if (holdsBinary(text)) return "<binary>";
    return std::string(text);
}

std::string TXBrwColumn::ClpText() {
    // A column without a value callback exports its trimmed cell text. Picture columns and
    // negative edit types export nothing.
    if (!bEditValue) return trimBoth(CellText());
    if (cDataType == "P" || nEditType < 0) return "";
    Value v = VarGet();
    if (v.isDate()) {
        Date d = v.asDate();
        if (d.empty()) return "";
        char b[16];
        // Dates give a four-digit year, then a two-digit month and day, joined by dashes, whatever
        // the display picture.
        std::snprintf(b, sizeof b, "%04d-%02d-%02d", d.year(), d.month(), d.day());
        return b;
    }
    if (v.isLogical()) return v.asBool() ? "TRUE" : "FALSE";
    if (v.isNil()) return "";
    if (v.isNumber()) return trimBoth(transform(v, cEditPicture.empty() ? "" : cEditPicture));
    return trimBoth(v.isText() ? v.asText() : CVALTOCHAR(v));
}

bool TXBrwColumn::isEditKey(int key) const {
    // The key is cut to one byte and upper-cased, so 'a' and 'A' are tested alike.
    char c = char(upperChar(static_cast<unsigned char>(key)));
    // An explicit key list overrides the type rules below.
    if (!cEditKeys.empty()) return cEditKeys.find(c) != std::string::npos;
    bool digit = c >= '0' && c <= '9';
    std::string t = cDataType.empty() ? "C" : cDataType;
    // '=' opens a formula only when the grid allows formula editing.
    if (t == "N") return digit || c == '-' || c == '.' || (c == '=' && oBrw->lFormulaEdit);
    if (t == "D" || t == "T") return digit;
    return digit || isAnsiLetter(static_cast<unsigned char>(c));
}

// All three must hold: a positive edit type, a post-edit callback, and bEditWhen agreeing when it
// is set. Adjust installs a default post-edit callback whenever a value callback exists.
bool TXBrwColumn::lEditable() { return nEditType > 0 && bOnPostEdit && (!bEditWhen || bEditWhen(*this)); }

bool TXBrwColumn::SameColAs(const Value& x) const {
    // Numbers name the column by creation order.
    if (x.isNumber()) return x.asDecimal().toInt64() == nCreationOrder;
    if (!x.isText()) return false;
    // Text matches the header ignoring case, either trimmed or with all spaces, tabs, CR and LF
    // removed, and optionally prefixed by the group header and "_". Header "Unit\r\nPrice" in
    // group "Sales" matches "unitprice" and "SALES_UNITPRICE".
    std::string want = upperText(trimBoth(x.asText()));
    std::string head = upperText(cHeader);
    std::string bare;
    for (char c : head)
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ') bare += c;
    if (want == trimBoth(head) || want == bare) return true;
    std::string grp = upperText(cGrpHdr) + "_";
    return want == grp + trimBoth(head) || want == grp + bare;
}

// ---- layout -------------------------------------------------------------------

int TXBrwColumn::fontHeight(const std::shared_ptr<core::TFont>& f) { return oBrw->fontHeightOf(f); }
int TXBrwColumn::textWidth(const std::shared_ptr<core::TFont>& f, const std::string& t) {
    return oBrw->textWidthOf(f, t);
}

void TXBrwColumn::Adjust() {
    TXBrowse& b = *oBrw;
    if (cOrder.empty()) cOrder = "";
    if (cDataType == "T" && cEditPicture.empty()) cEditPicture = "@T";
    // In array grids, default callbacks read and write element nArrayCol of whatever row is
    // current when they run, not the row at Adjust time.
    if (b.aArrayData && (b.nDataType & kArray)) {
        if (!bEditValue && nArrayCol > 0) {
            int col = nArrayCol;
            TXBrowse* g = &b;
            bEditValue = [g, col](const Value* x) {
                if (x) return g->ArrCellSet(g->nArrayAt, col, *x);
                return g->ArrCell(g->nArrayAt, col);
            };
        }
        if (!bStrData && nArrayCol > 0) {
            int col = nArrayCol;
            TXBrowse* g = &b;
            TXBrwColumn* self = this;
            bStrData = [g, col, self] {
                // The column's own display-zeros setting wins over the grid's unless it is nil.
                Value z = self->lDisplayZeros.isNil() ? g->lDisplayZeros : self->lDisplayZeros;
                return Value(g->ArrCellText(g->nArrayAt, col, self->cEditPicture, z));
            };
        }
    }
    if (bEditValue) {
        Value cur = VarGet();
        // The type is taken from the current value only when it is unset or "C", and only for the
        // letters listed.
        if (cDataType.empty() || cDataType == "C") {
            char t = cur.typeLetter();
            if (t == 'C' || t == 'N' || t == 'D' || t == 'L' || t == 'T' || t == 'M') cDataType = std::string(1, t);
        }
        bool arrayGrid = (b.nDataType & kArray) != 0;
        // A number picture is built from nDataLen and nDataDec only outside array grids and only
        // when none is set.
        if (cDataType == "N" && nDataLen > 0 && cEditPicture.empty() && !arrayGrid)
            cEditPicture = kit::NumPicture(nDataLen, nDataDec);   // in the kit's number format
        // Dates, times and numbers default to right alignment; explicit settings stay. Any other
        // type cannot total, so lTotal is cleared.
        if (cDataType == "D" || cDataType == "T") {
            if (nDataStrAlign < 0) nDataStrAlign = 1;
            if (nHeadStrAlign < 0) nHeadStrAlign = 1;
        } else if (cDataType == "N") {
            if (nDataStrAlign < 0) nDataStrAlign = 1;
            if (nHeadStrAlign < 0) nHeadStrAlign = 1;
            if (nFootStrAlign < 0) nFootStrAlign = 1;
        } else {
            lTotal = false;
        }
        if (!bStrData && cDataType != "P" && cDataType != "F") {
            TXBrwColumn* self = this;
            TXBrowse* g = &b;
            bStrData = [self, g] {
                Value v = self->VarGet();
                Value z = self->lDisplayZeros.isNil() ? g->lDisplayZeros : self->lDisplayZeros;
                // Zero shows blank only when display-zeros resolves to a logical false; nil there
                // shows the zero.
                if (v.isNumber() && v.asDecimal().isZero() && z.isLogical() && !z.asBool()) return Value("");
                if (v.isNil()) return Value("");
                if (!self->cEditPicture.empty()) return Value(transform(v, self->cEditPicture));
                return Value(v.isText() ? v.asText() : CVALTOCHAR(v));
            };
        }
        if (!bOnPostEdit) {
            // The default post-edit hands the value and the last key to the grid's writeCell.
            bOnPostEdit = [](TXBrwColumn& c, const Value& v, int lastKey) { c.oBrw->writeCell(c, v, lastKey); };
        }
        // The sort state as the source has it.
        if (!cSortOrder.empty() && (b.nDataType & kTable) && b.oArea.used()) {
            // The arrow follows the work area only when its active order matches cSortOrder,
            // compared trimmed and ignoring case.
            if (upperText(trimBoth(b.oArea.orderName())) == upperText(trimBoth(cSortOrder)))
                cOrder = b.oArea.descending() ? "D" : "A";
        }
    }
    if (cDataType.empty()) cDataType = "C";
    if (cDataType == "M" && nWidth == 0) nWidth = 200;
    // A footer kind and a numeric total imply each other: a total without a kind sums (1).
    if (nFooterType && !nTotal.isNumber()) nTotal = Value(0);
    if (nTotal.isNumber() && !nFooterType) nFooterType = 1;
    // The fonts are set before the width is measured below, because measuring uses them.
    if (!oDataFont) oDataFont = b.oFont;
    if (!oHeaderFont) oHeaderFont = b.oFont;
    if (!oFooterFont) oFooterFont = b.oFont;
    if (!oGrpFont) oGrpFont = b.oFont;
    // The default colour callbacks ask the grid on every call, so later changes to the grid's
    // colours show.
    if (!bClrHeader) bClrHeader = [g = &b] { return g->HeaderColors(); };
    if (!bClrFooter) bClrFooter = [g = &b] { return g->FooterColors(); };
    if (!bClrStd) bClrStd = [g = &b] { return g->StdColors(); };
    if (!bClrSel) bClrSel = [g = &b] { return g->SelColors(false); };
    if (!bClrSelFocus) bClrSelFocus = [g = &b] { return g->SelColors(true); };
    // The widest of header, footer and data, plus 6 pixels. Header 40, footer 16 and data 55 give
    // 61.
    if (nWidth <= 0) nWidth = std::max({HeaderWidth(), FooterWidth(), DataWidth()}) + 6;
    int lines = nDataLines ? nDataLines : b.nDataLines;
    if (!nDataStyle) nDataStyle = DefStyle(DataAlign(), lines == 1);
    if (!nHeadStyle) nHeadStyle = DefStyle(HeadAlign(), b.nHeaderLines == 1);
    if (!nFootStyle) nFootStyle = DefStyle(FootAlign(), b.nFooterLines == 1);
    if (!cGrpHdr.empty() && nGrpHeight == 0) nGrpHeight = HeaderHeight(true);
    if (lMergeVert) {
        b.lMergeVert = true;
        // Merge data is worked out once here, after the text callbacks exist.
        WorkMergeData();
    }
    lAdjusted = true;
}

// A group band gets each line's font height plus 2, then 2 more. A font of 14 with two lines gives
// 34.
int TXBrwColumn::HeaderHeight(bool group) {
    if (group) {
        if (cGrpHdr.empty()) return 0;
        return (fontHeight(oGrpFont) + 2) * int(splitLines(cGrpHdr).size()) + 2;
    }
    // An empty header is measured with the default font (nullptr).
    int h = cHeader.empty() ? fontHeight(nullptr) : fontHeight(oHeaderFont) * int(splitLines(cHeader).size());
    // Side effect: without a group header, nGrpHeight is reset to 0.
    if (cGrpHdr.empty())
        nGrpHeight = 0;
    else
        h += nGrpHeight + 1;
    return h;
}

int TXBrwColumn::HeaderWidth() {
    int w = 0;
    for (const auto& l : splitLines(cHeader)) w = std::max(w, textWidth(oHeaderFont, l));
    // A sortable column reserves 21 more pixels for the sort arrow; the result is never below 16.
    if (!cSortOrder.empty() || bSortOrder) w += 16 + 5;
    return std::max(w, 16);
}

int TXBrwColumn::FooterHeight() {
    std::string f = cFooter;
    return f.empty() ? fontHeight(nullptr) : fontHeight(oFooterFont) * int(splitLines(f).size());
}

int TXBrwColumn::FooterWidth() {
    int w = 0;
    for (const auto& l : splitLines(cFooter)) w = std::max(w, textWidth(oFooterFont, l));
    return std::max(w, 16);
}

int TXBrwColumn::DataHeight() {
    // The result is also kept in nDataHeight.
    nDataHeight = bStrData ? fontHeight(oDataFont) : fontHeight(nullptr);
    return nDataHeight;
}

int TXBrwColumn::DataWidth() {
    int w = 0;
    // Only the current row's text is measured, and only when the grid has rows. Each character is
    // replaced by 'B', so width follows the character count, not the glyphs.
    if (oBrw->nLen > 0 || (oBrw->aArrayData && !oBrw->aArrayData->empty())) {
        for (const auto& l : splitLines(CellText()))
            w = std::max(w, textWidth(oDataFont, std::string(l.size(), 'B')));
    }
    if (nDataLen > 0 && bEditValue && cEditPicture.empty())
        w = std::max(w, textWidth(oDataFont, std::string(size_t(nDataLen), 'B')));
    // Edit types above 1 add 15 pixels for the cell button.
    if (nEditType > 1) w += 15;
    return w;
}

// Width in 'B' characters. If 100 B's measure 700 pixels, an nWidth of 140 gives 20. An unset
// width or failed measure gives 10.
int TXBrwColumn::nWidthChr() {
    int hundred = textWidth(oDataFont, std::string(100, 'B'));
    if (nWidth <= 0 || hundred <= 0) return 10;
    return nWidth * 100 / hundred;
}

// Never set narrower than 3 characters.
void TXBrwColumn::nWidthChr(int n) { nWidth = textWidth(oDataFont, std::string(size_t(std::max(3, n)), 'B')); }

// ---- footers ---------------------------------------------------------------------

std::string TXBrwColumn::footerStr() {
    // Sources in order: the bFooter callback (a null delta means read), then the kind with the
    // running totals, then the literal cFooter.
    Value v;
    if (bFooter) {
        try {
            v = bFooter(*this, nullptr);
        } catch (const std::exception&) {
            v = Value("");
        }
        if (v.isNil()) v = Value("");
    } else if (nFooterType || nTotal.isNumber()) {
        int type = nFooterType ? nFooterType : 1;
        Decimal total = nTotal.isNumber() ? nTotal.asDecimal() : Decimal();
        switch (type) {
        case kCount: v = Value(nCount); break;
        // The average is taken over nCount, the count of numeric cells; no cells gives 0.
        case kAverage: v = nCount ? Value(total / Decimal(nCount)) : Value(0); break;
        case kStdDev:
        case kStdDevP: {
            double n = double(nCount);
            double s = total.toDouble();
            double var = 0;
            // The sample variance is (Σx² − s²/n)/(n−1). Values 2 and 4 give s 6, Σx² 20, n 2, so
            // (20 − 18)/1 = 2 and a deviation of about 1.41. The population form scales by (n−1)/n
            // to 1. One value gives 0.
            if (nCount > 1) var = (nTotalSq - s * s / n) / (n - 1);
            if (type == kStdDevP && nCount > 0) var = nCount > 1 ? var * (n - 1) / n : 0;
            v = Value::fromDouble(var > 0 ? std::sqrt(var) : 0.0, 2);
            break;
        }
        // Sum, minimum and maximum show the total itself.
        default: v = nTotal.isNumber() ? nTotal : Value(0);
        }
    } else {
        return cFooter;
    }
    if (v.isText()) return v.asText();
    std::string want = cDataType.empty() ? "C" : cDataType;
    // A value of the column's own type goes through the edit picture; any other goes through
    // CVALTOCHAR.
    if (std::string(1, v.typeLetter()) == want && !cEditPicture.empty()) {
        Value z = lDisplayZeros.isNil() ? oBrw->lDisplayZeros : lDisplayZeros;
        if (v.isNumber() && v.asDecimal().isZero() && z.isLogical() && !z.asBool()) return "";
        return transform(v, cEditPicture);
    }
    return CVALTOCHAR(v);
}

// Applies one cell change without rescanning. An unchanged value does nothing.
void TXBrwColumn::RecalcTotal(const Value& oldV, const Value& newV) {
    if (oldV.type() == newV.type() && oldV == newV) return;
    auto num = [](const Value& v) { return v.isNumber() ? v.asDecimal() : Decimal(); };
    if (bFooter) {
        // The callback gets the numeric difference, with non-numbers counting 0. A change from 10
        // to 15 passes 5.
        Value d(num(newV) - num(oldV));
        bFooter(*this, &d);
        RefreshFooter();
        return;
    }
    if (!nFooterType && !nTotal.isNumber()) return;
    int type = nFooterType ? nFooterType : 1;
    if (type == kCount) {
        // Count tracks cells turning nil or non-nil; changes between two non-nil values leave it
        // alone.
        if (oldV.isNil() && !newV.isNil()) ++nCount;
        if (!oldV.isNil() && newV.isNil()) --nCount;
    } else if (type == kMax || type == kMin) {
        bool wasExtreme = oldV.isNumber() && nTotal.isNumber() && oldV.asDecimal() == nTotal.asDecimal();
        // If the changed cell held the extreme, the next extreme cannot be known from it, so the
        // grid recomputes all totals.
        if (wasExtreme) {
            oBrw->MakeTotals();
        } else if (newV.isNumber() &&
                   (!nTotal.isNumber() || (type == kMax ? newV.asDecimal() > nTotal.asDecimal()
                                                        : newV.asDecimal() < nTotal.asDecimal()))) {
            nTotal = Value(newV.asDecimal());
        }
    } else {
        // Sum, average and deviations subtract the old number and add the new one, with count and
        // squares to match. A total of 30 over 3 changed from 10 to 15 becomes 35 over 3.
        Decimal t = nTotal.isNumber() ? nTotal.asDecimal() : Decimal();
        if (oldV.isNumber()) {
            t = t - oldV.asDecimal();
            --nCount;
            double o = oldV.asDecimal().toDouble();
            nTotalSq -= o * o;
        }
        if (newV.isNumber()) {
            t = t + newV.asDecimal();
            ++nCount;
            double n = newV.asDecimal().toDouble();
            nTotalSq += n * n;
        }
        nTotal = Value(t);
    }
    RefreshFooter();
}

void TXBrwColumn::RefreshFooter() {
    // Paints only this footer cell at once, and only when the window exists, footers are shown
    // with a height, and the column is visible.
    if (!oBrw->hWnd || !oBrw->lFooter || oBrw->nFooterHeight <= 0 || !IsVisible()) return;
    HDC dc = oBrw->GetDC();
    PaintFooter(dc, oBrw->FooterRow() + 1, oBrw->colLeft(nPos), oBrw->nFooterHeight - 4, false);
    oBrw->ReleaseDC();
}

// ---- sorting ---------------------------------------------------------------------------

bool TXBrwColumn::SetOrder() {
    TXBrowse& b = *oBrw;
    bool changed = false;
    // A callback must answer "A" or "D" in any case; any other answer changes nothing. Taking an
    // answer clears every column's arrow to " " first.
    if (bSortOrder) {
        std::string r = upperText(bSortOrder(*this));
        if (r == "A" || r == "D") {
            for (auto& c : b.aCols) c->cOrder = " ";
            cOrder = r;
            changed = true;
        }
    } else if ((b.nDataType & kArray) && b.aArrayData) {
        // Array grids always re-sort, so each click counts as a change.
        SortArrayData();
        changed = true;
    } else if ((b.nDataType & kTable) && b.oArea.used() && !cSortOrder.empty()) {
        std::string want = upperText(trimBoth(cSortOrder));
        if (upperText(trimBoth(b.oArea.orderName())) == want) {
            // Clicking the column whose tag is already active toggles its direction.
            if (cOrder == "A" || cOrder == "D") {
                (void)b.oArea.setDescending(!b.oArea.descending());   // a refused toggle keeps the old arrow below
                cOrder = b.oArea.descending() ? "D" : "A";
            } else {
                cOrder = "A";
            }
            changed = true;
        } else if (b.oArea.setOrder(cSortOrder)) {
            for (auto& c : b.aCols) c->cOrder = " ";
            cOrder = b.oArea.descending() ? "D" : "A";
            changed = true;
        }
    }
    // Any change clears the typed-search text.
    if (changed) b.cSeek.clear();
    return changed;
}

void TXBrwColumn::SortArrayData() {
    TXBrowse& b = *oBrw;
    if (!b.aArrayData) return;
    int elem = 1;
    // The element is cSortOrder when it is all digits, else nArrayCol, else 1.
    if (!cSortOrder.empty() && std::all_of(cSortOrder.begin(), cSortOrder.end(), ::isdigit))
        elem = std::stoi(cSortOrder);
    else if (nArrayCol > 0)
        elem = nArrayCol;
    Array& rows = *b.aArrayData;
    if (rows.empty()) return;
    for (auto& c : b.aCols)
        if (c.get() != this && c->nArrayCol != elem) c->cOrder = c->cSortOrder.empty() ? "" : " ";
    long at = b.nArrayAt;
    // The current row is kept so that the selection can follow it after the sort.
    Value current = at >= 1 && at <= long(rows.size()) ? rows[size_t(at - 1)] : Value();
    // Ascending "A" now sorts descending; any other state, blank or "D", sorts ascending, so
    // clicks alternate.
    bool desc = cOrder == "A";
    auto cell = [elem](const Value& r) -> Value {
        // A row that is not an array is its own element 1; a missing element reads as nil.
        if (!r.isArray()) return elem == 1 ? r : Value();
        const Array& a = r.asArray();
        return elem >= 1 && elem <= int(a.size()) ? a[size_t(elem - 1)] : Value();
    };
    // Mixed types order by their place in this string, nil ('U') first. Equal types other than C,
    // D, L and N compare as equal.
    static const std::string rank = "ULNPDCHO";
    bool cs = lCaseSensitive;
    auto less = [&](const Value& x, const Value& y) {
        Value a = cell(x), c = cell(y);
        char ta = a.isNil() ? 'U' : a.typeLetter(), tc = c.isNil() ? 'U' : c.typeLetter();
        if (ta == tc && (ta == 'C' || ta == 'D' || ta == 'L' || ta == 'N')) {
            if (ta == 'C' && !cs) return upperText(a.asText()) < upperText(c.asText());
            return a.compare(c) < 0;
        }
        return rank.find(ta) < rank.find(tc);
    };
    // Only the first nLen rows are sorted, and never more than the array holds. A stable sort
    // keeps tied rows in their old order, descending too.
    size_t n = std::min(rows.size(), size_t(std::max(0L, b.nLen)));
    if (desc)
        std::stable_sort(rows.begin(), rows.begin() + long(n), [&](const Value& x, const Value& y) { return less(y, x); });
    else
        std::stable_sort(rows.begin(), rows.begin() + long(n), less);
    cOrder = desc ? "D" : "A";
    // The current row object keeps the selection.
    if (!current.isNil()) {
        for (size_t i = 0; i < rows.size(); ++i) {
            // Array rows are matched by identity, other rows by type and value. Among equal copies
            // the first wins.
            bool same = current.isArray() && rows[i].isArray() ? current.arrayRef() == rows[i].arrayRef()
                                                                 : rows[i].type() == current.type() && rows[i] == current;
            if (same) {
                b.nArrayAt = long(i) + 1;
                break;
            }
        }
    }
    b.Refresh();
}

// ---- editing --------------------------------------------------------------------------

void TXBrwColumn::Paste(const std::string& text) {
    if (cDataType == "C" || cDataType == "M") {
        // Text is stored trimmed, and only when the grid has no lock callback or the lock grants
        // it.
        if (!oBrw->bLock || oBrw->bLock()) SetValue(Value(trimBoth(text)));
        return;
    }
    if (cDataType == "N" || (cDataType.empty() && VarGet().isNumber())) {
        // An amount pasted is read as the column's field reads it typed;
        // what it cannot read is refused with a word, never cut.
        Result<Decimal> d = readAmount(text, italianPicture(cEditPicture));
        if (!d) {
            MessageBeep(0);
            MsgStop(d.message(), kAmountRefusalTitle);
            return;
        }
        if (!oBrw->bLock || oBrw->bLock()) SetValue(Value(*d));
        return;
    }
    Value v = valueByLook(text);
    // A guessed value is stored only when its type letter matches the column's, or the column has
    // no type.
    if (cDataType.empty() || std::string(1, v.typeLetter()) == cDataType)
        if (!oBrw->bLock || oBrw->bLock()) SetValue(v);
}

// ---- module routines ---------------------------------------------------------------------

std::string upperAnsiText(std::string_view s) { return ctb::upperText(s); }

// Bijective base 26: a remainder of 0 is 'Z' with 26 borrowed. 52 gives Z, then 1 gives A, so
// "AZ"; 27 gives "AA". Zero or less gives "".
std::string MAKECOLALPHABET(long n) {
    std::string out;
    while (n > 0) {
        long r = n % 26;
        if (r == 0) {
            r = 26;
            n -= 26;
        }
        out.insert(out.begin(), char('A' + r - 1));
        n /= 26;
    }
    return out;
}

std::vector<std::vector<std::string>> CLIPTEXTASARRAY(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    size_t from = 0;
    while (from <= text.size()) {
        size_t lf = text.find('\n', from);
        std::string line = text.substr(from, lf == std::string::npos ? std::string::npos : lf - from);
        // A trailing CR is dropped. The empty piece after a final LF is no row, so "a\tb\n" gives
        // one row {a, b} and empty text gives none.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (lf == std::string::npos && line.empty()) break;
        std::vector<std::string> cells;
        size_t c = 0;
        for (;;) {
            size_t tab = line.find('\t', c);
            cells.push_back(line.substr(c, tab == std::string::npos ? std::string::npos : tab - c));
            if (tab == std::string::npos) break;
            c = tab + 1;
        }
        rows.push_back(std::move(cells));
        if (lf == std::string::npos) break;
        from = lf + 1;
    }
    return rows;
}

std::string lookPicture(std::string_view text) {
    int whole = 0, decimals = 0;
    bool comma = false;
    // Digits and '-' before the first comma count as whole places, those after it as decimals;
    // dots are ignored. "1.234,56" gives 4 and 2, so amountPicture(8, 2).
    for (char c : text) {
        if (c == ',') comma = true;
        else if ((c >= '0' && c <= '9') || c == '-') ++(comma ? decimals : whole);   // the sign takes a place
    }
    // A place more than the digits: the field is never full before the
    // comma, so that a dot out of place is seen at the comma.
    return amountPicture(whole + 1 + (decimals > 0 ? decimals + 1 : 0), decimals);
}

Value valueByLook(const std::string& text) {
    std::string t = trimBoth(text);
    // Blank text comes back as given, untrimmed, as does any text that matches no form.
    if (t.empty()) return Value(text);
    std::string u = upperText(t);
    if (u == ".T." || u == "TRUE" || u == "VERO") return Value(true);
    if (u == ".F." || u == "FALSE" || u == "FALSO") return Value(false);
    // A number candidate holds only digits, dots, commas and one leading sign, with at least one
    // digit.
    bool num = true, digit = false;
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (c >= '0' && c <= '9') digit = true;
        else if (!((c == '-' || c == '+') && i == 0) && c != '.' && c != ',') num = false;
    }
    if (num && digit) {
        // The Italian form ("1.234,56", "1.000"), read as an amount field
        // as wide as the text reads it; a text it cannot read stays a text.
        const std::string n = t[0] == '+' ? t.substr(1) : t;
        if (Result<Decimal> d = readAmount(n, lookPicture(n))) return Value(*d);
    }
    // Only 10-character texts with '-' or '/' at positions 2 and 5 are tried as dates, and an
    // empty parse result is refused.
    if (t.size() == 10 && (t[2] == '-' || t[2] == '/') && (t[5] == '-' || t[5] == '/')) {
        auto d = Date::parse(t);
        if (d && !d->empty()) return Value(*d);
    }
    return Value(text);
}

}  // namespace ctb::grid
