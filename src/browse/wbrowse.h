// TWBrowse: the list control of every register list, lookup picker and
// line-entry grid.  Rows of text cells under a header row, one row per
// record of a table or element of an array; a selected row; scrolling by
// keys, mouse, wheel and scroll bar; header clicks that run the caller's
// actions; column resizing by dragging a column edge.
//
// The browse does not know its data: five callbacks bind it to a source
// (first row, last row, move by n, row count, cell values of the current
// row).  Between operations the source's current row is the selected
// screen row; painting walks the source and comes back.  For a table the
// way back is by record number, so the row shown stays the record under it
// when another station deletes or moves records.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browse/skipper.h"
#include "core/controls.h"
#include "dbf/engine.h"
#include "rt/value.h"

namespace ctb::browse {

using kit::HDC;
using kit::HWND;
using kit::LPARAM;
using kit::WPARAM;

class TWBrowse;

// How a cell is edited.
struct EditArgs {
    int nCol = 0;                                   // 0: the active column
    std::string cPicture;
    std::function<bool(const Value&)> bValid;       // the typed value; false keeps the editor open
    Value nClrText, nClrBack;                       // nil: the browse's
    std::vector<std::string> aItems;                // a drop-down list of these (logicals: ".T.", ".F.")
    std::function<Value(const Value&, TWBrowse&)> bAction;   // a button beside the field
    // A click on another cell of the browse confirms the value as Enter
    // does and ends the edit; the click then reaches the browse
    // (lClickedAway).  Without it such a click is dropped.
    bool lClickAway = false;
};

class TWBrowse : public core::TControl {
public:
    std::string className() const override { return "TWBROWSE"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TWBROWSE" || TControl::isKindOf(cls); }

    using LineFn = std::function<std::vector<Value>(TWBrowse&)>;
    using SkipFn = std::function<long(long, TWBrowse&)>;
    using BrwFn = std::function<void(TWBrowse&)>;
    using LenFn = std::function<long(TWBrowse&)>;
    using ActionFn = std::function<void(TWBrowse&, int row, int col)>;

    struct NewArgs {
        int nRow = 0, nCol = 0;          // text cells (14 by 8 pixels) unless lPixel
        int nWidth = 100, nHeight = 100; // pixels
        LineFn bLine;
        std::vector<std::string> aHeaders;
        std::vector<int> aColSizes;
        TWindow* oWnd = nullptr;
        std::string cField;              // key expression of a scope
        Value uValue1, uValue2;
        BrwFn bChange;
        std::string cAlias;              // default: the current table's
        bool lPixel = false;
        std::vector<ActionFn> aActions;
    };
    static std::shared_ptr<TWBrowse> New(const NewArgs& a);

    // Data.
    std::string cAlias;
    std::string cField;
    Value uValue1, uValue2;
    LineFn bLine;
    SkipFn bSkip;
    BrwFn bGoTop, bGoBottom;
    LenFn bLogicLen;
    BrwFn bChange;
    BrwFn bAdd;
    int nRowPos = 1;
    int nColPos = 1;
    int nHBar_ = -1;        // the horizontal bar shown (1), hidden (0), not yet set (-1)
    long nLen = 0;
    long nAt = 0;
    int nColAct = 1;
    long nMaxFilter = 0;
    bool lHitTop = false, lHitBottom = false;
    bool lMChange = true;
    bool lAutoEdit = false, lAutoSkip = false;
    bool lCellStyle = false;
    std::vector<std::string> aHeaders;
    std::vector<int> aColSizes;
    std::vector<bool> aJustify;
    std::vector<ActionFn> aActions;
    int nLineStyle = 2;
    long nVScrollPos = 0;   // logical position 1..nLen
    bool lDrawSelected = true;
    // The text colour of a data row, asked while the source stands on it
    // (empty: nClrText).  With it the selected row keeps its colour on a
    // silver background.
    std::function<kit::COLORREF(TWBrowse&)> bClrRow;

    // What the last paint showed: the header, then one entry per screen row
    // with its cell texts; the selected screen row.  Tests read it.
    std::vector<std::vector<std::string>> aShown;
    std::vector<kit::COLORREF> aShownClr;   // the text colour of each data row shown
    int nShownSelected = 0;
    int nPaints = 0;

    // The table shown (a closed handle for other sources).
    dbf::Area oArea;

    void Default();
    bool lCloseArea();

    long Skip(long n);
    void GoUp();
    void GoDown();
    void GoTop();
    void GoBottom();
    void PageUp(int n = 0);
    void PageDown(int n = 0);
    void GoLeft();
    void GoRight();
    void UpStable();
    void BugUp() { UpStable(); }
    void RecAdd() { if (bAdd) bAdd(*this); }

    void SetArray(std::shared_ptr<Array> array);
    // Binds the browse to its table, all of it or the records whose key
    // lies between the two values.  Values of a type other than the key's
    // are refused with the alert and leave the browse as it was.
    bool SetFilter(const std::string& keyExpr = "", const Value& first = {}, const Value& last = {});
    long RecCount(const Value& first);
    // Each column's value from its own callback; headers replaced when
    // given; missing widths measured as Default does; nothing right-aligned.
    void SetCols(std::vector<std::function<Value(TWBrowse&)>> cells, std::vector<std::string> headers = {},
                 std::vector<int> widths = {});
    // The column widths in an information box: header + ": " + width in 3.
    void ShowSizes();

    // ---- editing a cell -------------------------------------------------------------
    // Edits one cell of the selected row in a small modal editor over the
    // cell; true when confirmed.  value holds the confirmed value, or the
    // one it had when the edit was cancelled.
    bool lEditCol(Value& value, const EditArgs& a = {});
    // The last lEditCol was confirmed by a click elsewhere on the browse,
    // which follows it: what was to be typed next goes where it points.
    bool lClickedAway = false;
    // Edits a cell with an editor placed on the browse (no dialog); onEnd
    // runs with (value, last key, browse) when it closes, with (nil, 27,
    // browse) after Escape.  Answers false at once.
    using EditEndFn = std::function<void(const Value&, int, TWBrowse&)>;
    bool EditCol(const Value& value, const EditArgs& a = {}, EditEndFn onEnd = {});
    void EndEditCol();
    // Edits a cell of the selected row and writes a table cell back to the
    // record (locked meanwhile); repeated along the row while lAutoSkip.
    void Edit(int col = 1);
    std::shared_ptr<core::TControl> oGet;   // the in-place editor while open
    // The cell's rectangle in the browse's client area (selected row).
    kit::RECT CellRect(int col);

    // ---- the list report ---------------------------------------------------------------
    // Prints the rows with the headers and widths of the browse (preview or
    // printer); title defaults to the parent window's title.
    void Report(std::string title = {}, bool preview = true, std::string firstLine = {});

    int nRowCount();
    // The font's text height + 1, measured once per font.
    int nRowHeight();
    // A new font gives new row heights: the rows are measured again and the
    // selected row stays within the rows that now fit.
    void SetFont(std::shared_ptr<core::TFont> font) override;
    int nAtCol(int x);
    bool IsColVisible(int col);

    // The vertical bar: positions 1 .. min(10000, nLen), scaled beyond.
    static constexpr long kBarMax = 10000;
    int barOf(long row) const;           // bar position of a logical row
    long rowOf(int pos) const;           // logical row of a bar position
    void VSetRange();
    void VSetPos(long row);
    void VGoUp() { VSetPos(nVScrollPos - 1); }
    void VGoDown() { VSetPos(nVScrollPos + 1); }
    void VGoTop() { VSetPos(1); }
    void VGoBottom() { VSetPos(nLen); }
    long VGetPos() const { return nVScrollPos; }
    int VGetMax() const;
    void VThumbPos(int pos);
    // The horizontal bar: shown while the columns are wider than the list
    // (or the list is scrolled right); its positions are the columns, its
    // position the first column shown.
    void HSetRange();
    bool HBarShown() const { return nHBar_ == 1; }

    void Display();               // paints now (header, rows, selection)
    void DrawSelect() { Display(); }

    Value KeyDown(int nKey, unsigned nFlags) override;
    Value GetDlgCode(WPARAM wParam) override;
    Value MouseWheel(int keys, int delta, int x, int y) override;
    Value VScroll(WPARAM wParam, LPARAM lParam) override;
    Value HScroll(WPARAM wParam, LPARAM lParam) override;
    Value ReSize(int type, int width, int height) override;
    Value LButtonDown(int row, int col, unsigned flags) override;
    Value LButtonUp(int row, int col, unsigned flags) override;
    Value RButtonDown(int row, int col, unsigned flags) override;
    Value MouseMove(int row, int col, unsigned flags) override;
    Value LDblClick(int row, int col, unsigned flags) override;
    Value Paint() override;
    Value EraseBkGnd(HDC) override { return Value(1); }
    Value GotFocus(HWND prev) override;
    Value LostFocus(HWND next) override;

private:
    // Selects the data row under a point of the client area (y below the
    // header); false when no row is shown there.
    bool selectAt(int y, int x);
    void refreshLen();
    void changed() { if (bChange) bChange(*this); }
    int visibleRows();
    void paintTo(HDC dc);
    std::vector<std::string> cellTexts();
    int colLeft(int col);
    void measureWidths(const std::vector<std::string>& cells);

    KeyScope scope_;
    int rowHeight_ = 0;
    int resizeCol_ = 0, resizeStart_ = 0, resizeLast_ = 0;
};

}  // namespace ctb::browse
