// TXBrwColumn: one column of the column grid.  Where its value comes from
// (a value callback, or an element of the current array row), how the
// value becomes the cell text, its header and footer, fonts, alignments,
// colours, width, the sort order behind a header click, the footer totals
// and its clipboard text.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/types.h"
#include "rt/result.h"
#include "rt/value.h"

namespace ctb::core {
class TFont;
class TControl;
}

namespace ctb::grid {

using kit::COLORREF;
using kit::HDC;

class TXBrowse;
struct CellEditor;

// One row of a gradient: the part of the height it fills and its colours.
struct GradStop {
    double frac = 1.0;
    COLORREF from = 0, to = 0;
};

// A colour pair {text, background}; the background may be a gradient.
// Header and footer pairs also carry the line and the gradient colour.
struct Colors {
    COLORREF text = 0, back = 0xFFFFFF;
    std::vector<GradStop> grad;
    COLORREF line = 0, gradColor = 0;
};
using ColorFn = std::function<Colors()>;
using MouseColFn = std::function<void(int y, int x, unsigned flags, class TXBrwColumn&)>;

// Footer kinds.
enum FooterType { kSum = 1, kMin = 2, kMax = 4, kCount = 8, kAverage = 9, kStdDev = 25, kStdDevP = 57 };

class TXBrwColumn {
public:
    explicit TXBrwColumn(TXBrowse* brw);
    ~TXBrwColumn();   // an open editor goes with its column
    TXBrwColumn(const TXBrwColumn&) = delete;
    TXBrwColumn& operator=(const TXBrwColumn&) = delete;

    TXBrowse* oBrw = nullptr;
    std::shared_ptr<core::TFont> oDataFont, oHeaderFont, oFooterFont, oGrpFont;

    // Value and text.
    std::function<Value(const Value* newValue)> bEditValue;   // null: read; else store
    std::function<Value()> bStrData;                          // the cell text
    std::function<int(const Value&)> bBmpData;                // bitmap number (0 none)
    std::function<bool(const Value&, TXBrwColumn&)> bSumCondition;
    std::function<Value(TXBrwColumn&, const Value* delta)> bFooter;
    std::function<void(TXBrwColumn&, const Value& v, int lastKey)> bOnPostEdit;
    std::function<bool(TXBrwColumn&)> bEditWhen;
    std::function<void(TXBrwColumn&, const Value& old)> bOnChange;
    std::function<std::string(TXBrwColumn&)> bSortOrder;      // header click sorting by callback ("A"/"D")

    // Mouse callbacks.
    MouseColFn bLClickHeader, bRClickHeader, bLClickFooter, bRClickFooter, bLDClickData, bRClickData;

    ColorFn bClrHeader, bClrFooter, bClrStd, bClrSel, bClrSelFocus;
    std::function<std::string(int y, int x)> bToolTip;

    std::string cHeader;       // CR LF separates lines
    std::string cExpr;
    std::string cGrpHdr;
    std::string cFooter;
    std::string cEditPicture;
    std::string cOrder;        // "A", "D", "" or " "
    std::string cSortOrder;    // tag name (table) or element number (array) as text
    std::string cOrdBag;
    std::string cDataType;     // C N D T L M P F
    std::string cEditKeys;
    std::string cToolTip;

    int nWidth = 0;            // 0: measured by Adjust
    int nDisplayCol = 0;       // left edge when last painted
    int nCreationOrder = 0;
    int nPos = 0;              // display position, 0 when not shown
    Value nTotal;              // footer total (minimum / maximum), nil = none
    double nTotalSq = 0;       // sum of squares (deviations only; pixels of precision enough)
    long nCount = 0;
    int nGrpHeight = 0;
    int nHeaderType = 0;   // group slot with the grid's nHeader: > 0 takes a text, 2 and 4 end the slot
    int nDataHeight = 0;
    int nDataLen = 0, nDataDec = 0;
    int nDataLines = 0;        // 0: the grid's
    int nDataStrAlign = -1, nHeadStrAlign = -1, nFootStrAlign = -1;   // -1 unset; 0 left 1 right 2 centre
    unsigned nDataStyle = 0, nHeadStyle = 0, nFootStyle = 0;
    int nArrayCol = 0;
    int nEditType = 0;         // 0 none, 1 edit field ...
    int nFooterType = 0;
    bool lAllowSizing = true;
    bool lHide = false;
    bool lCaseSensitive = false;
    bool lTotal = false;
    bool lAdjusted = false;
    Value lDisplayZeros;       // nil: the grid's
    Value Cargo;

    // ---- operations ----
    void Adjust();
    // The current row's value (the column's value operation); SetValue
    // writes first and answers the value read back.
    Value VarGet();
    Value SetValue(const Value& xNew);
    Value BlankValue() const;
    std::string CellText();                  // the text of the current row's cell
    // What the current row's cell shows when painted: its text as a cell
    // shows it (cellDisplayText), or the picture of an image column (type F
    // a file name, P picture bytes) or of a text holding image bytes.  The
    // picture, when one was made, is the caller's to release.
    struct Shown {
        std::string text;
        kit::HBITMAP picture = nullptr;
        bool image = false;                  // drawn as a picture: no text
    };
    Shown CellShown();
    std::string ClpText();                   // clipboard / export form
    bool isEditKey(int key) const;
    bool lEditable();
    bool SameColAs(const Value& x) const;
    bool IsVisible(bool whole = false);
    void Show();
    void Hide();
    void SetAlign(int n);
    int DataAlign() const { return nDataStrAlign < 0 ? 0 : nDataStrAlign; }
    int HeadAlign() const { return nHeadStrAlign < 0 ? 0 : nHeadStrAlign; }
    int FootAlign() const { return nFootStrAlign < 0 ? 0 : nFootStrAlign; }
    void setFooterType(int type);

    // Measuring on the grid's context.
    int HeaderHeight(bool group = false);
    int HeaderWidth();
    int FooterHeight();
    int FooterWidth();
    int DataHeight();
    int DataWidth();
    int nWidthChr();
    void nWidthChr(int n);

    // Footer.
    std::string footerStr();
    void RecalcTotal(const Value& oldV, const Value& newV);
    void RefreshFooter();

    // Sorting by a header click; answers whether the order changed.
    bool SetOrder();
    void SortArrayData();

    // Painting (client pixels of the grid).
    void PaintHeader(HDC dc, int top, int left, int height, bool pressed);
    void PaintFooter(HDC dc, int top, int left, int height, bool pressed);
    void PaintGroup(HDC dc, int top, int left, int width);   // the group band across a run of columns
    void PaintData(HDC dc, int top, int left, int height, bool highlight, bool selected, int pos, int row);
    void EraseData(HDC dc, int top, int left, int height, bool fullHeight);
    void Box(HDC dc, int top, int left, int height, int type);
    static unsigned DefStyle(int align, bool singleLine);

    // Mouse (column side).
    void HeaderLButtonDown(int y, int x, unsigned flags);
    void HeaderLButtonUp(int y, int x, unsigned flags);
    void FooterLButtonDown(int y, int x, unsigned flags);
    void FooterLButtonUp(int y, int x, unsigned flags);
    void MouseMove(int y, int x, unsigned flags);
    void ResizeBeg(int y, int x, unsigned flags);
    void ResizeEnd(int y, int x, unsigned flags);

    // ---- bitmaps, progress bar, indent, owner drawing (xbrwbmp.cpp) ----
    std::vector<kit::HBITMAP> aBitmaps;        // the column's own (freed with it)
    int nDataBmpAlign = -1;                    // -1: centred without text, else at the left
    bool lBmpStretch = false;
    Value lBmpTransparent;                     // nil: drawn transparently
    std::function<int(TXBrwColumn&)> bIndent;  // left indent in pixels
    // Draws the text instead of the grid: (column, context, text, rectangle, colours, highlighted).
    std::function<void(TXBrwColumn&, HDC, const std::string&, const kit::RECT&, const Colors&, bool)> bPaintText;
    bool lProgBar = false;
    COLORREF clrProgFill = 0xFFC8C8, clrProgRest = 0x00FFFF;   // RGB(200,200,255), RGB(255,255,0)
    double nProgTot = 1;
    std::function<double()> bProgTot;
    std::function<int()> bAlphaLevel;
    int alphaLevel_ = 255;
    // A list of names: a ".bmp" file or a resource name each; answers the
    // index of the last one added (0 none).
    int AddBitmap(const std::vector<std::string>& names);
    int AddBitmap(kit::HBITMAP h);
    bool AddBmpFile(const std::string& file);
    bool AddResource(const std::string& name);
    bool AddBmpHandle(kit::HBITMAP h);
    // n within the column's list: its own; beyond it or negative: the grid's.
    kit::HBITMAP aBitmap(int n) const;
    void SetProgBar(double total = 1, int width = 0, std::optional<std::pair<COLORREF, COLORREF>> colours = {});
    int nAlphaLevel(std::optional<int> n = {});
    void paintExtras(HDC dc, const kit::RECT& cell, kit::RECT& text, bool noText);
    // An image cell's picture: stretched to the cell less 2 pixels, or
    // scaled down to fit it less 4 keeping its proportions, placed by
    // nDataBmpAlign and centred in height.
    void paintPicture(HDC dc, const kit::RECT& cell, kit::HBITMAP picture, bool transparent);
    // Columns stacked under this one in its cell, top to bottom (hidden as columns).
    std::vector<std::weak_ptr<TXBrwColumn>> aRows;
    bool subPaint_ = false;
    void SetColsAsRows(const std::vector<std::shared_ptr<TXBrwColumn>>& cols);
    void paintStack(HDC dc, int top, int left, int height, bool highlight, bool selected, int pos, int row);
    // Merged cells: equal values one under the other show as one cell.
    struct MergeInfo {
        long above = 0, below = 0, keyNo = 0;   // equal rows above and below, the row's ordinal
    };
    bool lMergeVert = false;
    std::vector<MergeInfo> aMerge;
    void WorkMergeData();
    bool HasBorder(long keyNo) const;              // the line under that row is drawn
    void MergeArea(int& top, int& bottom, int nRow, long keyNo) const;
    const MergeInfo* mergeOf(long keyNo) const;

    // ---- cell editing (xbrwedit.cpp) ----
    std::vector<std::string> aEditListTxt;     // the drop-down list's texts
    std::vector<Value> aEditListBound;         // the values they stand for (default the texts)
    std::function<bool(core::TControl& editor, TXBrwColumn&)> bEditValid;
    std::function<bool(int key, unsigned flags, core::TControl& editor, TXBrwColumn&)> bGetChange;
    std::function<void(TXBrwColumn&)> bOnPreEdit;
    std::function<Value(int y, int x, TXBrwColumn&, int key)> bEditBlock;   // the button's action
    ColorFn bClrEdit;                          // editor colours (default the column's standard ones)
    std::shared_ptr<core::TFont> oEditFont;
    bool lAutoSave = false, lEditBorder = false, lOnPostEdit = false;
    int nBtnBmp = 0;
    std::shared_ptr<core::TControl> oEditGet, oEditLbx;   // the open field / list
    std::shared_ptr<CellEditor> edit_;         // what the open editor holds
    bool lCheck = false;                       // a check column
    std::vector<std::string> aCheckPrompts;    // texts for true, false, other
    int checkBmp_[3] = {0, 0, 0};              // bitmap numbers for true, false, other

    bool Edit(int key = 0);
    bool EditDateTime(int key = 0);
    bool ShowBtnList(int key = 0);
    bool RunBtnAction(int key = 0);
    void PostEdit(std::optional<Value> value = {}, bool fromButton = false, bool direct = false);
    // A value posted directly as if typed and ended with that key.
    void PostEdit(const Value& v, int lastKey);
    int directKey_ = 0;
    // Sets the edit type (the buttons of types 2 to 5 follow); answers it.
    int SetEditType(int n);
    // Makes a check column.  aBitmaps: the pictures for true, false and a
    // value that is not logical ("ON" and "OFF", the kit's, when none is
    // given; a single one gets "OFF" added), each a ".bmp" file or a
    // picture name.  xEdit: nil, an edit type or a logical (postEdit, when
    // given, is the post-edit callback and makes edit type 1).  prompts:
    // texts for true, false and other (none: the cell has no text).
    void SetCheck(const std::vector<std::string>& aBitmaps = {}, const Value& xEdit = Value(),
                  const std::vector<std::string>& prompts = {},
                  std::function<void(TXBrwColumn&, const Value&, int)> postEdit = {});
    void CheckToggle();
    void VarPut(const Value& v);
    void Paste(const std::string& text);
    // The editor window asked to end with that key (Enter, Up, Down, Tab).
    void endEditor(int key);
    // Whether a formula's result fits the column's field (the message of the
    // field's refusal when it does not).
    Status fitsColumn(const Decimal& amount) const;
    void closeEditor();
    Value editorValue();
    int editButtonWidth() const;                        // reserved at the cell's right (types 2 to 5)
    void paintEditButton(HDC dc, int top, int left, int height);
    bool editButtonAt(int x) const;                     // x falls on the button of the selected row
    // The value of a group-total column: over the current row's numbers in
    // those columns (this one left out), by footer kind (sum by default).
    Value SumOfCols(const std::vector<TXBrwColumn*>& cols, int type = 1) const;
    bool skipPaint(int row) const;                      // the cell lies under an open editor

    int nResizeCol = 0;       // x of the resize band while sizing
    int dragX_ = -1;          // x of the dragged header (column drag), -1 none

private:
    int fontHeight(const std::shared_ptr<core::TFont>& f);
    int textWidth(const std::shared_ptr<core::TFont>& f, const std::string& text);
    void fillBack(HDC dc, const kit::RECT& r, const Colors& c);
};

using ColPtr = std::shared_ptr<TXBrwColumn>;

// Spreadsheet column letters: 1 "A" .. 26 "Z", 27 "AA" ...; 0 the empty text.
std::string MAKECOLALPHABET(long n);
// A filled triangle (arrows of the selector, the sort and the list button).
void fillTriangle(HDC dc, const kit::POINT (&pts)[3], COLORREF c);
// Splits clipboard text into rows at LF (CR LF counts as one) and cells at Tab.
std::vector<std::vector<std::string>> CLIPTEXTASARRAY(const std::string& text);
// The text a cell shows for its value's text: rich text as "<RichText>",
// formatted text (GTF) as its plain text, bytes that are no text (control
// bytes other than tab, CR and LF) as "<binary>"; any other as it is.
std::string cellDisplayText(std::string_view text);
// The text holds control bytes other than tab, CR and LF.
bool holdsBinary(std::string_view text);
// Upper case of cp1252 text, accented letters included (typed search).
std::string upperAnsiText(std::string_view s);
// A typed text turned into a value by its look: number, date, logical or text.
Value valueByLook(const std::string& text);
// The picture of an amount field just wider than the digits of `text`
// (its integer digits, its decimals after the comma).
std::string lookPicture(std::string_view text);

}  // namespace ctb::grid
