// TXBrowse: the column grid.  A child control that shows the rows of a data
// source in columns (TXBrwColumn).  The grid never reads data itself: it
// walks a row model of callbacks (top, bottom, skip, at begin / end,
// bookmark, ordinal, count) that an adapter installs (SetArray, SetRDD),
// and asks each column for the text of the current row.
//
// Invariants:
//  - Between operations the source's current row is the row shown at
//    screen row nRowSel; every walk over the source (painting, totals,
//    copy, selection) keeps the bookmark and goes back to it.
//  - aDisplay never holds a hidden column; nColSel lies in 1..shown once
//    GetDisplayCols ran; after a paint nRowSel lies in 1..nDataRows.
//  - No geometry divides by a zero row height, and no move is ever given
//    a zero or negative row count: a window too small for one row counts
//    as one row.
//  - The vertical bar holds at most 10,000 positions, scaled both ways.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/controls.h"
#include "dbf/coherent.h"
#include "dbf/engine.h"
#include "grid/xbrwcol.h"
#include "grid/xbrwhash.h"
#include "grid/xbrwseek.h"
#include "rt/value.h"

namespace ctb::report {
class TReport;
}

namespace ctb::grid {

using kit::HWND;
using kit::UINT;
using kit::LPARAM;
using kit::WPARAM;

class TXbrRow;
class IRecordset;
class IQuery;
class IRange;
class IDbfObject;
class TXTree;
class TXTreeItem;

// Data kinds (bit set).
enum DataType { kTable = 1, kArray = 2, kRecordset = 4, kDbfObject = 16, kTree = 32, kQuery = 64, kRange = 128 };

class TXBrowse : public core::TControl {
public:
    std::string className() const override { return "TXBROWSE"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TXBROWSE" || TControl::isKindOf(cls); }

    // ---- row model (installed by the adapters unless set before) ----
    std::function<void()> bGoTop, bGoBottom;
    std::function<long(long)> bSkip;
    std::function<bool()> bBof, bEof;
    std::function<Value(const Value*)> bBookMark;       // null: read; else go to
    std::function<long(std::optional<long>)> bKeyNo;     // no argument: read; else go to
    std::function<long()> bKeyCount;
    // Typing search: (text, bookmark to show in filter mode) -> found.
    std::function<bool(const std::string&, Value&)> bSeek;
    std::function<void()> bPastEof;
    std::function<void()> bOnSkip;
    std::function<bool()> bLock;
    std::function<void()> bUnLock;
    std::function<void(TXBrowse&)> bOnRowLeave;
    std::function<void(TXBrowse&, bool rowChange)> bChangeRow;   // the grid's change callback
    std::function<void(TXBrowse&, int from, int to)> bOnSwapCol;
    std::function<std::shared_ptr<core::TMenu>(TXBrwColumn&)> bPopUp;

    int nDataType = 0;
    std::string cAlias;
    dbf::Area oArea;
    std::shared_ptr<Array> aArrayData;
    long nArrayAt = 0;
    long nArrayFilterLen = -1;       // rows kept by a typing filter; -1 all
    long nLen = 0;
    // The other sources (xbrwsrcx.h).
    std::shared_ptr<IRecordset> oRS;
    std::shared_ptr<IRange> oRange;
    std::shared_ptr<IQuery> oMysql;
    std::shared_ptr<TXTree> oTree;
    TXTreeItem* oTreeItem = nullptr;
    // The browse window a list or object cell opened last (XBROWSE).
    std::weak_ptr<TXBrowse> oCellBrw;
    // Opens the browse of the current cell of c when its value is a list or
    // an object; answers whether one opened.
    bool BrowseCellValue(TXBrwColumn& c, bool editable);
    std::shared_ptr<IDbfObject> oDbf;
    std::vector<long> aDolphinStarts;         // DOLPHINSEEK's start positions

    // ---- columns and display ----
    std::vector<ColPtr> aCols;
    std::vector<int> aDisplay;        // 1-based indexes into aCols
    int nFreeze = 0;
    int nColOffset = 1;
    int nColSel = 1;
    int nRowSel = 1;
    int nDataRows = 0;
    int nStretchCol = 0;              // 0 none, >0 creation number, -1 last, -2 widest text
    int stretchedCol_ = 0, stretchedWidth_ = 0;   // the column stretched now and its width before
    int nHeaderLines = 1, nFooterLines = 1, nDataLines = 1;
    int nHeaderHeight = 0, nFooterHeight = 0, nRowHeight = 0;   // 0: computed by Adjust
    bool lHeader = true, lFooter = false;
    // Group headers: {text, first and last column index, band height} of each run.
    struct GroupTop {
        std::string text;
        int first = 0, last = 0, height = 0;
    };
    std::vector<GroupTop> aHeaderTop;
    // Set: columns of a positive header type take their group text from
    // aHeaderTop in turn, the next one after a column of type 2 or 4.
    int nHeader = 0;
    int nRightMargin = -1, nBottomMargin = -1;   // kept from the owner's edges (-1 none)
    bool lRecordSelector = true;
    int nRecSelWidth = 25;
    Value nRecSelColor;
    int nRowDividerStyle = 0, nColDividerStyle = 0;
    bool lColDividerComplete = false;
    int nMarqueeStyle = 2;
    int nSizePen = 1;
    COLORREF nColorPen = 0;
    bool lHScroll = true, lVScroll = true;
    long nVScrollPos = 0;
    bool lAdjusted = false, lCreated = false;
    bool lRefreshOnlyData = false;
    bool lDrawSelected = true;
    bool l2007 = true;
    Value hMultiSelect;               // nil: marquee styles 6 and 7
    std::vector<Value> aSelected;     // bookmarks
    int nSaveMarq = 0;

    ColorFn bClrHeader, bClrFooter, bClrStd, bClrSel, bClrSelFocus, bClrRowFocus;
    std::vector<kit::HBITMAP> aBitmaps;   // the grid's bitmaps (freed with it)
    // The background picture (xbrwback.cpp): cells are transparent over it.
    bool lTransparent = false;
    bool lContrastClr = true;             // text in a contrasting colour on a transparent grid
    struct Backdrop {
        std::vector<GradStop> grad;           // a gradient (mode below 2 vertical, else horizontal)
        std::optional<COLORREF> colour;       // a plain colour
        kit::HBITMAP bmp = nullptr;           // an image: mode 1 stretched, 2 resized, else tiled
        std::string image;                    // its file or resource name
        int mode = 0;
    };
    Backdrop backdrop_;
    kit::HBITMAP backImage_ = nullptr;    // laid out for the grid's size
    void SetBackground();                 // none: opaque again
    void SetBackground(const std::vector<GradStop>& grad, int mode = 1);
    void SetBackground(COLORREF colour);
    // An image file (a name with a dot) or resource; false when it does not load.
    bool SetBackground(const std::string& image, int mode = 0);
    void SetBackgroundMode(int mode);
    // The background image's name ("" without one); assigning one sets it as the background.
    std::string cBmpAdjBrush() const { return backdrop_.bmp ? backdrop_.image : std::string(); }
    bool cBmpAdjBrush(const std::string& image) { return SetBackground(image); }
    void MakeBrush();                     // laid out again for the current size
    bool hasBackdrop() const;
    void paintBackdrop(kit::HDC dc, const kit::RECT& r);
    void dropBackdrop();
    int AddBitmap(const std::vector<std::string>& names);
    kit::HBITMAP aBitmap(int n) const;
    std::function<std::vector<GradStop>(bool pressed)> bClrGrad;

    // ---- switches ----
    bool lAllowRowSizing = true, lAllowColSwapping = true, lAllowColHiding = true, lAllowColReGroup = false;
    bool lFastEdit = false, lEnterKey2Edit = true, lF2KeyToEdit = false;
    bool lAutoAppend = true, lAllowCopy = true, lCanPaste = false, lExcelCellWise = false;
    bool lAutoSort = false, lSeekWild = false, lIncrFilter = false, lVThumbTrack = false, lColChangeNotify = false;
    Value lDisplayZeros;
    bool lKineticBrw = true;
    int nMoveType = 6;

    // ---- search, editing and mouse state ----
    std::string cSeek;
    std::function<void(const std::string&)> oSeek;     // shows the typed text
    std::function<FilterExp(const std::string&)> bFilterExp;   // the caller's filter of a typed text
    std::string cFilterFld;
    bool lEditMode = false, lEdited = false, lEdit = false;
    int nLastEditCol = 0;
    bool lFormulaEdit = false, lExitGetOnTypeOut = false;
    bool rowLocked_ = false;          // a row buffer holds the lock while it writes
    bool lockRefused_ = false;        // the last write found the record locked elsewhere
    int nCaptured = 0;                // 1 header, 2 footer, 3 column resize, 4 row resize
    TXBrwColumn* oCapCol = nullptr;
    int nStartMRow = 0, nEndMRow = 0, nStartMCol = 0;
    double nStartTime = 0;
    bool lPressed = false, lMoved = false;
    int nStopRatio = 4, nMaxRowToAdvance = 40, nMinVelocity = 50;
    int resizeRow_ = 0, resizeRowY_ = 0;

    // What the last paint showed: the header texts, then the cell texts of
    // each painted row; the selected screen row.  Tests read it.
    std::vector<std::vector<std::string>> aShown;
    int nShownSelected = 0;
    int nPaints = 0;

    // Class-wide kinetic scrolling switch (SETKINETIC).
    static bool lKinetic;

    // ---- construction ----
    static std::shared_ptr<TXBrowse> New(core::TWindow* oWnd);
    void CreateFromCode();
    void Initiate(HWND hDlg) override;
    Value Destroy() override;

    // ---- sources ----
    void SetRDD(std::optional<bool> lAddCols = {}, std::optional<bool> lAutoOrder = {},
                const std::vector<std::string>& aFields = {});
    // Rows that are hashes (grid/xbrwhash.h; the first and the last row
    // tell) get a column per key of the first row, or per key of aColKeys,
    // each headed by its key and reading and writing it (HASHEDITBLOCK).
    TXBrowse& SetArray(std::shared_ptr<Array> aData, std::optional<bool> lAutoOrder = {}, int nColOrder = 0,
                       std::optional<std::vector<int>> aColElems = {}, std::function<void()> onSkip = {},
                       const std::vector<std::string>& aColKeys = {});
    // A hash as the whole data: a row per key, columns "Key" and "Value"
    // (the value editable in place), no typing search.
    TXBrowse& SetHash(std::shared_ptr<THash> hash, bool lAddCols = true);
    Value ArrCell(long nRow, int nCol) const;
    std::string ArrCellText(long nRow, int nCol, const std::string& picture, const Value& zeros) const;
    Value ArrCellSet(long nRow, int nCol, const Value& x);
    Value aRow() const;
    void ClearBlocks();
    // The other sources (xbrwsrcx.cpp).
    TXBrowse& SetAdo(std::shared_ptr<IRecordset> rs, std::optional<bool> lAddCols = {},
                     std::optional<bool> lAutoOrder = {}, const std::vector<Value>& aFields = {});
    ColPtr SetColFromADO(const Value& xField, bool lAutoOrder);
    TXBrowse& SetMySql(std::shared_ptr<IQuery> q = {}, std::optional<bool> lAddCols = {},
                       std::optional<bool> lAutoOrder = {}, const std::vector<Value>& aFields = {});
    ColPtr SetColFromMySQL(const Value& xField, const std::string& cHeader, bool lAutoOrder);
    TXBrowse& SetDolphin(std::shared_ptr<IQuery> q = {}, std::optional<bool> lAddCols = {},
                         std::optional<bool> lAutoOrder = {}, const std::vector<Value>& aFields = {},
                         std::function<void(const Value&, TXBrowse&)> bBuildCol = {});
    TXBrowse& SetExcelRange(std::shared_ptr<IRange> range, bool lHeaders = false, const std::vector<long>& aCols = {});
    // aBitmaps: the item column's pictures of an open, a closed and a leaf
    // item (the kit's "TREE_OPEN", "TREE_CLOSED", "TREE_LEAF" when none).
    TXBrowse& SetTree(std::optional<int> nLevels = {}, std::shared_ptr<TXTree> tree = {},
                      const std::vector<std::string>& aBitmaps = {},
                      std::function<void(TXTreeItem*)> bOnSkip = {});
    TXBrowse& SetoDbf(std::shared_ptr<IDbfObject> obj, const std::vector<std::string>& aFields = {},
                      bool lAutoOrder = false, bool lAddCols = false, const std::vector<Value>& aRecords = {});

    // ---- column set ----
    ColPtr AddCol();
    ColPtr InsCol(int nPos);
    void DelCol(int nPos);
    void SwapCols(int i1, int i2, bool refresh = true);
    void MoveCol(int from, int to, bool refresh = true, bool keepFreeze = false);
    void ReArrangeCols(const std::vector<ColPtr>& cols, bool keepOthers = true, bool renumber = true);
    ColPtr oCol(const Value& id) const;
    std::vector<ColPtr> GetVisibleCols() const;
    std::vector<Value> GetColsData(const std::string& field, std::optional<bool> byCreation = {}) const;
    void SetColsData(const std::string& field, const Value& v, std::optional<bool> byCreation = {});
    // Group headers and totals (xbrwgroup.cpp).
    void SetGroupHeader(const std::string& text, int from = 1, int to = 0, std::shared_ptr<core::TFont> font = nullptr);
    ColPtr SetGroupTotal(const std::string& group, const std::string& header, int type = 1,
                         std::shared_ptr<core::TFont> font = nullptr);
    ColPtr SetGroupTotal(const std::vector<ColPtr>& cols, const std::string& header, int type = 1,
                         std::shared_ptr<core::TFont> font = nullptr);
    std::vector<TXBrwColumn*> groupColumns(const std::string& group) const;
    // AddColumn's arguments (xbrwmisc.cpp).
    struct ColumnSpec {
        std::string cHead;
        int nArrayCol = 0;                                   // the data as an element of the row
        std::function<Value(const Value*)> bData;            // or as a value callback
        std::string cPicture;
        std::optional<COLORREF> nClrFore, nClrBack;
        std::function<COLORREF()> bClrFore, bClrBack;
        std::string cAlign;                                  // "R..." right, "C..." centre
        int nWidth = 0;
        bool lBitmap = false, lEdit = false;
        std::function<void(TXBrwColumn&, const Value&, int)> bOnPostEdit;
        std::function<bool(TXBrwColumn&)> bWhen;
        std::function<bool(core::TControl&, TXBrwColumn&)> bValid;
        std::string cSortOrder;
        Value xInsertBefore;                                 // a creation number: inserted there
        std::function<int(const Value&)> bBmpData;
        bool lHide = false;
        std::optional<Decimal> nTotal;
        std::function<Value(TXBrwColumn&, const Value*)> bFooter;
        Value xCargo;
    };
    ColPtr AddColumn(const ColumnSpec& a);
    std::vector<Value> aJustify() const;
    void aJustify(const std::vector<Value>& aligns);
    TXBrowse& Eval(const std::function<void(TXBrowse&)>& action, const std::function<bool(TXBrowse&)>& bFor = {},
                   const std::function<bool(TXBrowse&)>& bWhile = {}, long nNext = 0, long nRecord = 0,
                   bool lRest = true);
    bool SelFont();
    std::string SaveState() const;
    void RestoreState(const std::string& state);
    void OldRestoreState(const std::string& state);

    // ---- layout ----
    void Adjust();
    int CalcHdrHeight();
    const std::vector<int>& GetDisplayCols();
    void ColStretch();
    int BrwWidth();
    int BrwHeight();
    int HeaderHeight() const { return lHeader ? nHeaderHeight : 0; }
    int FooterHeight() const { return lFooter ? nFooterHeight : 0; }
    int RowCount();               // whole rows that fit, never below 1
    int FirstRow() const { return HeaderHeight(); }
    int LastRow();
    int FooterRow();
    int DataHeight() const;
    int GetDisplayColsWidth();
    TXBrwColumn* ColAtPos(int nPos);
    int ColPos(const TXBrwColumn* c) const;
    TXBrwColumn* SelectedCol() { return ColAtPos(nColSel); }
    bool IsDisplayPosVisible(int nPos, bool whole = false);
    int LastDisplayPos(bool wholeOnly = false);
    int colLeft(int nPos);        // left edge of a display position as painted
    void CheckSize();
    kit::RECT aCellCoor(int nRow = 0, int nCol = 0);
    kit::RECT DataRect();
    std::pair<int, int> BrwFitSize(bool lResize = false);

    // ---- row model wrappers ----
    long KeyCount();
    // KeyCount after another station's deletions and recalls are read
    // again, when the table looks changed since the last time.
    long FreshKeyCount();
    long KeyNo();
    void KeyGoTo(long n);
    Value BookMark();
    void BookMark(const Value& b);
    long Skip(long n = 1);
    bool Bof();
    bool Eof();
    void Refresh(bool complete = false);
    bool DelRePos();
    void Change(bool rowChange = true);
    std::unique_ptr<TXbrRow> CurrentRow();

    // ---- vertical bar scaling ----
    static constexpr long kBarMax = 10000;
    void VSetRange(long nMin, long nMax);
    void VSetPos(long n);
    long VGetThumbPos(long nThumb) const;
    void VThumbPos(long nThumb);
    long VGetPos() const { return nVScrollPos; }
    void VGoDown() { VSetPos(nVScrollPos + 1); }
    void VGoUp() { VSetPos(std::max(1L, nVScrollPos - 1)); }
    void VGoTop() { VSetPos(1); }
    void VGoBottom() { VSetPos(nLen); }
    void VUpdatePos() { VSetPos(KeyNo()); }
    int barPos(long n) const;     // thumb position of a logical position

    // ---- painting ----
    void Display();
    void DrawLine(bool selected = false, int row = 0);
    void DrawSelect() { DrawLine(true); }
    void RefreshCurrent() { DrawLine(true); }
    bool FullPaint() const { return nMarqueeStyle == 7 || lMergeVert || lTransparent; }
    bool lMergeVert = false;            // some column merges equal cells
    std::vector<long> shownKeys_;       // the ordinal of each painted row
    void MakeTotals();
    void RefreshFooters();
    Colors StdColors();

    // ---- navigation ----
    // A table's count, moves and painted rows read through one view of the
    // engine by pages (only the index pages they reach); none for other
    // sources.  Callbacks that may show a box run outside it.
    std::optional<dbf::ReadView> tableView() const;
    void GoUp(int lines = 1);
    void GoDown(int lines = 1);
    void PageUp(int rows = 0);
    void PageDown(int rows = 0);
    void GoTop();
    void GoBottom();
    void GoLeft(bool offset = false);
    void GoRight(bool offset = false);
    void GoLeftMost();
    void GoRightMost();
    void SelectCol(int nCol, bool offset = false);
    bool SetPos(int nRow, int nCol);
    bool MultiSelect() const;
    void Select(int type = 1);
    void SelectAll() { Select(4); }
    void SelectNone() { Select(0); }
    bool Seek(const std::optional<std::string>& text = {});
    std::string ClpRow(std::optional<bool> fullRow = {});
    std::string Copy();
    void Paste(std::optional<std::string> text = {});
    void CancelEdit();
    // After an edit ended with a move key (nLastKey): where the cursor goes.
    void GoNextCtrl(HWND hWnd = nullptr);
    // The default writer of an edited value: nothing for Esc or an equal
    // value; else under the lock callback (refused: lockRefused_, nothing
    // written), released again right after the write.
    bool writeCell(TXBrwColumn& c, const Value& v, int lastKey);
    void SetColumns(int y, int x);
    void FontSize(int delta);

    // ---- export (xbrwexport.cpp) ----
    // Progress (done, total) answers false to stop; columns by creation
    // number or header, default the visible ones.  ToExcel and ToCalc answer
    // the workbook written ("" when nothing was exported).
    using ExportProgressFn = std::function<bool(long n, long total)>;
    std::string ToExcel(ExportProgressFn bProgress = {}, const Value& nGroupBy = {}, const std::vector<Value>& aCols = {});
    // aSaveAs: {format ("PDF", "XLS", "HTML"), path without extension}.
    std::string ToCalc(ExportProgressFn bProgress = {}, const Value& nGroupBy = {}, int nPasteMode = 1,
                       const std::vector<std::pair<std::string, std::string>>& aSaveAs = {},
                       const std::vector<Value>& aCols = {});
    // Answers whether the table was written.
    bool ToDbf(const std::string& cFile, ExportProgressFn bProgress = {}, const std::vector<Value>& aCols = {},
               bool lPrompt = false);
    // bSetUp(report, grid, phase): true in phase 1 means the caller built the
    // columns.  Answers false when no printer device opens.
    bool Report(const std::string& cTitle = "", bool lPreview = true, bool lModal = true,
                std::function<bool(report::TReport&, TXBrowse&, int)> bSetUp = {},
                const std::vector<Value>& xGroupBy = {});

    // Pointer tests.
    int MouseRowPos(int y);
    int MouseColPos(int x);
    bool MouseAtHeader(int y, int x) { return MouseColPos(x) > 0 && y < HeaderHeight(); }
    bool MouseAtFooter(int y, int x) { return MouseColPos(x) > 0 && lFooter && y > BrwHeight() - FooterHeight(); }

    // ---- messages ----
    Value Paint() override;
    Value EraseBkGnd(kit::HDC) override { return Value(1); }
    Value KeyDown(int nKey, unsigned nFlags) override;
    Value KeyChar(int nKey, unsigned nFlags) override;
    Value GetDlgCode(WPARAM wParam) override;
    Value VScroll(WPARAM wParam, LPARAM lParam) override;
    Value HScroll(WPARAM wParam, LPARAM lParam) override;
    Value LButtonDown(int y, int x, unsigned flags) override;
    Value LButtonUp(int y, int x, unsigned flags) override;
    Value MouseMove(int y, int x, unsigned flags) override;
    Value LDblClick(int y, int x, unsigned flags) override;
    Value RButtonDown(int y, int x, unsigned flags) override;
    Value MouseWheel(int keys, int delta, int x, int y) override;
    Value ReSize(int type, int width, int height) override;
    Value GotFocus(HWND prev) override;
    Value LostFocus(HWND next) override;
    Value HandleEvent(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

    // Drawing resources made by Adjust.
    kit::HPEN hColPen = nullptr, hRowPen = nullptr, hShadowPen = nullptr, hWhitePen = nullptr;
    kit::HDC measureDC_ = nullptr;    // held by Adjust for the columns' measuring
    int fontHeightOf(const std::shared_ptr<core::TFont>& f);
    int textWidthOf(const std::shared_ptr<core::TFont>& f, const std::string& text);
    Colors HeaderColors();
    Colors FooterColors();
    Colors SelColors(bool focus);
    std::vector<GradStop> GradColors(bool pressed);
    bool hasFocus() const;

private:
    void paintTo(kit::HDC dc);
    void paintHeader(kit::HDC dc, const std::vector<int>& lefts, int last);
    void paintFooter(kit::HDC dc, const std::vector<int>& lefts, int last);
    void paintRowAt(kit::HDC dc, int row, bool selected);
    void eraseData(kit::HDC dc, int top);
    std::vector<std::string> rowTexts();
    void kineticGlide(int rowsDragged, double elapsedMs);
    void moveRowsOnScreen(int n);
    Value goToRow(long keyNo);
    int rowTop(int row) const { return HeaderHeight() + (row - 1) * nRowHeight; }
    void makePens();
    void freePens();
};

// The detached copy of one row: headers and values, changed and saved back
// as a whole.
class TXbrRow {
public:
    TXBrowse* oBrw = nullptr;
    Value nRecNo;                        // bookmark
    long nKeyNo = 0;
    std::vector<std::string> aHeaders;
    std::vector<Value> aOriginals;
    std::vector<Value> aValues;
    std::function<void(TXbrRow&)> bSave;

    bool Save();
    void Undo() { aValues = aOriginals; }
    bool Modified() const;
    // The value under a header (no case); nullptr when no header matches.
    Value* Field(const std::string& header);
    // Value access by header; an unknown name raises the no-such-message
    // error (1004 reading, 1005 assigning).
    Value Get(const std::string& header);
    void Set(const std::string& header, const Value& v);
};

// Class-wide kinetic switch: answers it and sets it when a value is given.
bool SETKINETIC(std::optional<bool> on = {});
// A new grid of the class in use (TXBrowse unless SETXBROWSE installed a
// maker of a subclass); SETXBROWSE answers the previous maker.
std::shared_ptr<TXBrowse> TXBROWS(core::TWindow* oWnd);
// A text colour that reads on what is drawn under a cell (transparent grids).
COLORREF CONTRASTCOLOR(kit::HDC dc, int left, int top, int width, int height, COLORREF text = 0);
std::function<std::shared_ptr<TXBrowse>(core::TWindow*)> SETXBROWSE(
    std::function<std::shared_ptr<TXBrowse>(core::TWindow*)> make);
void XBRJUSTIFY(TXBrowse& b, const std::vector<Value>& aligns);

// The array and table sources' helpers.  ARRCALCWIDTHS: per element (up to
// the largest number in aCols, growing to the longest row) the longest
// text among the rows, trimmed, 10 for an empty slot.  SAMEDBFSTRUCT: the
// grid's table and the area of that alias have the same fields (names
// without regard to case, types).  CHECKARRAY: the inner list of a list
// holding only a list, else the value.  ARRTRANSPOSE: rows become columns
// (as many rows as the first row is long when square, else as the longest;
// a row that is no list goes into the first new row).  ARRMERGE: the base
// with every element of aOver that is not empty put over it (aOver when
// the base is empty).
std::vector<int> ARRCALCWIDTHS(const Array& aData, const std::vector<int>& aCols = {});
bool SAMEDBFSTRUCT(const TXBrowse& b, const std::string& alias);
Value CHECKARRAY(const Value& x);
Array ARRTRANSPOSE(const Array& aRows, bool lSquare = false);
Array ARRMERGE(const Array& aBase, const Array& aOver);

// An object that a browse can show member by member (its data members and
// whether each can be read; a readable one can be written back).
class IBrowsableMembers {
public:
    struct Member {
        std::string name;
        Value value;
        bool readable = true;
    };
    virtual ~IBrowsableMembers() = default;
    virtual std::vector<Member> DataMembers() = 0;
    virtual bool SetDataMember(const std::string& name, const Value& v) = 0;
};
// An object's rows {number, name ("NWIDTH" -> "nWidth"), value or
// "<protected>", readable}; an object without members known gives its
// class name.
std::shared_ptr<Array> AOBJDATA(const std::shared_ptr<Object>& obj);
// Binds a grid to a source by its kind: a text naming an open work area
// (SetRDD), a list (SetArray: its elements as rows, edited in place; number
// entries of aCols are the elements shown, text entries the keys shown of
// hash rows), a hash (SetHash), a record set (SetAdo), a
// worksheet range (SetExcelRange, its first row the headers when aHeaders
// is empty), a query (SetMySql), a tree (SetTree), a table-like object
// (SetoDbf), any other
// object its data members (columns "Num", "Data", "Value", the value of a
// readable member editable, fast editing on).  Columns given are added.
// False for any other value (nothing bound).
bool XBRWSETDATASOURCE(TXBrowse& b, const Value& xSource, std::optional<bool> lAddCols = {},
                       std::optional<bool> lAutoOrder = {}, const std::vector<Value>& aCols = {},
                       const std::vector<std::string>& aHeaders = {});
// The command-style constructor's arguments (nothing of the program calls
// it; a grid is made in one call).  Column lists go by position; a column
// specification is a row {field, header, picture, size, justify, sort
// order}, and an entry given apart wins over the specification's.
struct XBrowseNewArgs {
    core::TWindow* oWnd = nullptr;
    double nRow = 0, nCol = 0, nWidth = 0, nHeight = 0;   // text cells (14 x 8 pixels) unless lPixel
    std::vector<Value> aFields;         // field names, element numbers, or callables (a column each)
    std::vector<std::string> aHeaders;
    std::vector<Value> aSizes;          // a pixel width, or -n.d: field width n, decimals d
    std::function<void(TXBrowse&, bool)> bChange;
    core::MouseFn bLDblClick, bRClicked;
    std::shared_ptr<core::TFont> oFont;
    std::shared_ptr<core::TCursor> oCursor;
    Value nClrFore, nClrBack;           // numbers: the standard colours (background white by default)
    std::string cMsg;
    bool lUpdate = false;
    Value xSource;                      // a work area's alias, a list, an object (XBRWSETDATASOURCE)
    core::CondFn bWhen, bValid;
    bool lDesign = false, lPixel = false;
    bool lAutoSort = false;
    std::optional<bool> lAddCols;
    std::vector<Value> aPictures;       // a picture text, or a list of bitmap names: a check column
    std::vector<std::vector<Value>> aColSpecs;
    std::vector<Value> aJustify;        // as aJustify: true right, false left, a number
    std::vector<Value> aSortOrders;
    bool lFooter = false, lFastEdit = false, lCellStyle = false, lLines = false;
    Value xBackground;                  // a gradient list {{fraction, from, to}...}, a colour, an image
    std::string cBackMode;              // "TILED", "STRETCH", "FILL"; "HORIZONTAL" for a gradient
    std::function<std::shared_ptr<TXBrowse>(core::TWindow*)> bClass;
    bool lTransparent = false, lNoBorder = false;
};
// A grid made from those arguments, not created yet (CreateFromCode).
std::shared_ptr<TXBrowse> XBROWSENEW(const XBrowseNewArgs& a);

// The browse window of a list or object value (what a double click on
// such a cell opens): a window of its own with a grid over the value,
// editable when asked; answers its grid (none for another value).
std::shared_ptr<TXBrowse> XBROWSE(const Value& data, const std::string& title = {}, bool editable = false,
                                  core::TWindow* owner = nullptr);
// Passes its arguments to the kit's number format: a style text ("E"
// European, "A" American, by its first letter) and a logical for thousands
// grouping; an argument of another type changes nothing.  Answers the
// setting before, {style, thousands}.  Columns adjusted afterwards take
// their default numeric pictures in the new format.
Value XBRNUMFORMAT(const Value& cStyle = {}, const Value& lThousands = {});
// The column menu's action for column n: hides it when shown, shows it when hidden.
std::function<void()> GENMENUBLOCK(const std::vector<ColPtr>& cols, int n);

}  // namespace ctb::grid
