// TReport: the banded list report.  A report is a set of columns (title
// lines, data lines, pictures, font, alignment, optional total, grid and
// shadow), optional groups (break key, header, footer, totals, page eject),
// a page header, a title block and a page footer.  The engine measures
// everything on the printer, places the columns, walks the rows of its data
// source through callbacks, breaks pages, draws rules, grid lines and
// shadows and prints page, group and grand totals.
//
// Every text and value comes from a callback of the program (`Block`): no
// stored text is ever evaluated.  Widths are measured in the pattern
// character "B" of the report's fonts; font sizes are points, pen widths
// points (1/72 inch).
//
// The engine draws on a TPrinter, straight on the printer or recorded for
// the preview, or, for a report given an output file and neither of them,
// on a text-file device (report/rfile.h).  What the user sees while it runs (the progress dialog) is a
// `ReportProgress`: none by default, so the engine runs without any window;
// the dialog (report/rptdialog.h) or a test's script takes its place.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/types.h"
#include "print/preview.h"
#include "report/rfile.h"
#include "rt/value.h"

namespace ctb::core {
class TFont;
}
namespace ctb::print {
class TPrinter;
}

namespace ctb::report {

class TReport;
class TRGroup;

using Block = std::function<Value()>;        // a line's text, a cell's value, a break key
using FontFn = std::function<int()>;         // a font index of the report (from 1)
using CondFn = std::function<bool()>;
using RptFn = std::function<void(TReport&)>;
using GroupFn = std::function<void(TRGroup&, int)>;
using SkipFn = std::function<long(long)>;

// A pen of the report: width in points until the report makes it for the
// printer, then in device units.
struct TPen {
    int nStyle = 0;        // PS_SOLID
    int nWidth = 1;
    kit::COLORREF nColor = 0;
    kit::HPEN hPen = nullptr;
};

// Alignment numbers of the report: 1 left, 2 right, 3 centred.
enum : int { kPadLeft = 1, kPadRight = 2, kPadCenter = 3 };

// A block of lines: the title, the page header or the page footer.
class TRLine {
public:
    std::vector<Block> aLine;
    std::vector<int> aFont;      // per line, font index (0: the standard font)
    std::vector<int> aRow;       // per line, its row once stabilized
    int nPad = kPadLeft;
    int nWidth = 0, nHeight = 0;
    int nTop = 0, nCol = 0;
    TReport* oRpt = nullptr;

    TRLine(TReport* report, std::vector<Block> lines, int pad);
    // Stacks the lines from top; a block whose first line is empty has
    // height 0 and prints nothing.
    void Stabilize(int top, int left);
    void Say();
    std::string Text(size_t i) const;
    int Font(size_t i) const;
};

// The memo and image options of a column.
struct ColumnMedia {
    bool lMemo = false;
    std::string cImage;
    Block bImage;
    int nImgSize = 0;
    bool lImgHeight = false;
    int nAlpha = 0;
};

class TRColumn {
public:
    TReport* oRpt = nullptr;
    std::vector<Block> aTitle;
    std::vector<Block> aData;
    std::vector<std::string> aPicture;
    int nSize = 0;               // characters; 0: measured from the data and titles
    int nCol = 0;                // fixed left edge; 0: automatic
    int nWidth = 0, nDataHeight = 0, nTitleHeight = 0;
    int nCalCol = 0;
    int nPad = 0;                // 1 left, 2 right, 3 centred; 0: by the first data value
    int nPen = 1;
    bool lTotal = false;
    bool lTotalExpr = false;
    CondFn bTotalExpr;
    Value nTotal;                // running total (a number), or a text the end callback puts there
    std::string cTotalPict;
    FontFn bTitleFont, bDataFont, bTotalFont;
    bool lShadow = false, lGrid = false, lSeparator = true;
    ColumnMedia oMedia;          // stored for the callers; the engine prints no memo or image

    void Stabilize(int n);
    void SayTitle(int row, int col, int line);
    void SayData(int row, int col, int line);
    void SayTotal(int row, int col);
    void Separator(int row);
    std::string Picture(int line) const;   // the picture of data line (from 1)
    int TitleFont() const;
    int DataFont() const;
    int TotalFont() const;
    // The value of data line (from 1); nil beyond the column's lines.
    Value Data(int line) const;
};

class TRGroup {
public:
    TReport* oRpt = nullptr;
    Block bGroup, bHeader, bFooter;
    FontFn bHeadFont, bFootFont;
    bool lEject = false;
    std::vector<Value> aTotal;   // per column
    Value cValue, cOldValue;
    long nCounter = 0;
    bool lHeader = false, lFooter = false;
    bool lNeedStart = true;
    int nHeaderHeight = 0, nFooterHeight = 0;

    void Stabilize(int n);
    void Reset();
    void Evaluate();
    // Re-reads the key; true when it changed, or when the data ended.
    bool Check();
    void Header(int row);
    void Footer(int row);
    std::string HeaderText() const;
    std::string FooterText() const;
    int HeadFont() const;
    int FootFont() const;
};

// What the user sees while a report runs.  Run calls play and returns when
// it has finished (or been cancelled through the report's lBreak).
class ReportProgress {
public:
    virtual ~ReportProgress() = default;
    virtual void Run(TReport& report, const std::function<void()>& play) = 0;
    virtual void Page(TReport&) {}   // a new page was started
    virtual void Row(TReport&) {}    // once per row: pending messages, cancel
};
// Makes the progress of every report that has none of its own (the program
// installs the dialog; none: the report runs without one).
void SetReportProgress(std::function<std::shared_ptr<ReportProgress>(TReport&)> factory);

struct RptArgs {
    std::vector<Block> aTitle, aHeader, aFooter;
    // Fonts with their sizes in points (height, and width when not 0).
    std::vector<std::shared_ptr<core::TFont>> aFont;
    std::vector<TPen> aPen;            // widths in points
    bool lSummary = false;
    std::string cRptFile, cResName;
    bool lPrinter = false, lScreen = false;
    std::string cFile;
    std::shared_ptr<print::TPrinter> oDevice;
    std::string cName;
    std::string cTAlign = "CENTER", cHAlign = "LEFT", cFAlign = "LEFT";
};

struct ColArgs {
    std::vector<Block> aTitle;
    int nCol = 0;
    std::vector<Block> aData;
    int nSize = 0;
    std::vector<std::string> aPicture;
    FontFn bFont;
    bool lTotal = false;
    CondFn bTotalExpr;
    std::string cAlign;                // "LEFT", "RIGHT", "CENTER"; empty: by the data
    bool lShadow = false, lGrid = false;
    int nPen = 1;
    ColumnMedia oMedia;
};

struct GroupArgs {
    Block bGroup, bHeader, bFooter;
    FontFn bFont;
    bool lEject = false;
};

struct ActivateArgs {
    CondFn bFor, bWhile;
    RptFn bInit, bEnd, bStartPage, bEndPage;
    GroupFn bStartGroup, bEndGroup;
    RptFn bStartLine, bEndLine, bChange, bPostEnd, bPostPage;
    GroupFn bPostGroup;
};

class TReport : public print::PreviewReport, public std::enable_shared_from_this<TReport> {
public:
    std::shared_ptr<print::TPrinter> oDevice;   // null when the report writes a text file
    std::shared_ptr<TRFile> oFile;              // the text-file device, when there is one
    std::shared_ptr<TRLine> oTitle, oHeader, oFooter;
    std::shared_ptr<ReportProgress> oRptWnd;
    kit::HBRUSH oShdBrush = nullptr;
    TPen oPenHorz;
    std::vector<std::shared_ptr<TRGroup>> aGroups;
    std::vector<std::shared_ptr<TRColumn>> aColumns;
    std::vector<std::shared_ptr<core::TFont>> aFont;
    std::vector<int> aCols;
    std::vector<std::vector<Block>> aText, aData;
    std::vector<TPen> aPen;
    std::vector<int> aDataHeight;
    std::vector<kit::COLORREF> aClrText;
    CondFn bFor, bWhile;
    RptFn bInit, bEnd, bStartLine, bEndLine, bStartPage, bEndPage, bChange, bPostEnd, bPostPage, bStartRecord;
    GroupFn bStartGroup, bEndGroup, bPostGroup;
    SkipFn bSkip;
    FontFn bStdFont;
    RptFn bPreview;
    std::string cRptFile, cResName;
    std::string cFile;
    std::string cName;
    std::string cPageTotal, cGrandTotal;
    std::string cCharPattern = "B";
    int nWidth = 0, nHeight = 0;
    int nMargin = 0;
    int nRow = 0;
    int nPage = 0;
    int nMaxTitle = 0, nMaxData = 0;
    int nSeparator = 0;
    int nLeftMargin = 0, nRightMargin = 0, nTopMargin = 0, nDnMargin = 0;
    int nTitleRow = 0, nBottomRow = 0;
    int nStdLineHeight = 0;
    int nRptWidth = 0;
    int nLogPixX = 0, nLogPixY = 0;
    int nFirstdrow = 0, nLastdrow = 0;
    int nTitleHeight = 0;
    long nCounter = 0;
    int nTotalLine = 2, nGroupLine = 1, nTitleUpLine = 2, nTitleDnLine = 2;
    kit::COLORREF nClrShadow = 0xC0C0C0;
    int nDataLine = 0;
    bool lSummary = false;
    bool lTotal = false, lShadow = false, lGrid = false, lGroup = false;
    bool lFinish = false;
    bool lStable = false;
    bool lPrinter = false, lScreen = false;
    bool lFirstRow = true;
    bool lCreated = false;
    bool lBreak = false;
    bool lJoin = false;
    bool lSeparator = false;
    bool lAutoLand = true, lIsNarrow = false;
    bool lBoxOnTotal = false;
    bool lNoCancel = false;
    bool lPageTotal = true;
    Value Cargo;

    static std::shared_ptr<TReport> New(const RptArgs& a = {});
    ~TReport() override;
    TReport(const TReport&) = delete;
    TReport& operator=(const TReport&) = delete;

    // ---- list editing -----------------------------------------------------------------
    void AddColumn(std::shared_ptr<TRColumn> c);
    void DelColumn(int n);
    void InsColumn(std::shared_ptr<TRColumn> c, int n);
    void AddGroup(std::shared_ptr<TRGroup> g);
    void DelGroup(int n);
    std::shared_ptr<TRColumn> MakeColumn(const ColArgs& a);
    std::shared_ptr<TRGroup> MakeGroup(const GroupArgs& a);

    // ---- the run ------------------------------------------------------------------------
    virtual void Activate(const ActivateArgs& a = {});
    virtual void Play();
    virtual void Stabilize();
    long Skip(long n = 1);
    void Init();
    void End();
    virtual void StartPage();
    virtual void EndPage();
    virtual void StartLine(int height = 0, bool separator = false);
    virtual void EndLine(int height = 0);
    virtual void StartGroup(int n);
    virtual void EndGroup(int n);
    virtual void PageTotal();
    virtual void ColTitle();
    virtual void TotalLine(int kind, int position);
    bool NeedNewPage() const { return nRow >= nBottomRow; }
    void NewLine(int height = 0);
    void BackLine(int n = 1) { nRow -= nStdLineHeight * n; }

    // ---- drawing --------------------------------------------------------------------------
    // A value in a column's cell (alignment 1 left, 2 right, 3 centred).
    virtual void Say(int col, const Value& value, int font = 1, int pad = kPadLeft, int row = -1,
                     const std::string& picture = {});
    // Positions in inches (unit 1) or centimetres (unit 2).
    virtual void SayBitmap(double row, double col, const std::string& bitmap, double width, double height,
                           int unit = 1);
    virtual void Box(double top = 0.2, double left = 0.2, double bottom = 5, double right = 5, int pen = 1,
                     int unit = 1);
    virtual void Line(double top = 0.2, double left = 0.2, double bottom = 5, double right = 5, int pen = 1,
                      int unit = 1);
    virtual void Shadow(int height);
    virtual void Grid(int height = -1, int row = -1);
    virtual void Separator(int pen = 0, int row = -1);
    void Margin(double value = 0.2, int which = 1, int unit = 1);
    void CellView();
    double PhyWidth(int unit = 1) const;
    double PhyHeight(int unit = 1) const;
    void SetTxtColor(kit::COLORREF color, int font = 1);
    void SetShdColor(kit::COLORREF color);
    void SetPenColor(kit::COLORREF color);

    // ---- helpers the columns, groups and blocks use ----------------------------------------
    int StdFont() const;
    std::shared_ptr<core::TFont> FontAt(int index) const;   // out of range: font 1
    kit::COLORREF TextColor(int index) const;
    int TextWidth(const std::string& text, int font) const;
    int TextHeight(int font) const;
    int PenWidth(int index) const;
    kit::HPEN PenAt(int index) const;
    // A line on whichever device the report has.
    void deviceLine(int top, int left, int bottom, int right, kit::HPEN pen);
    bool hasDevice() const { return oFile || oDevice; }
    // The device's Say with the report's alignment numbers.
    void Out(int row, int col, const std::string& text, int font, int width, int pad, bool opaque = false);
    bool WhileOk() const { return !bWhile || bWhile(); }
    bool ForOk() const { return !bFor || bFor(); }

    // ---- the preview's questions --------------------------------------------------------------
    bool ExportsData() const override { return false; }
    void SaveXLS() override {}

protected:
    friend class TRepXLS;
    TReport() = default;
    void Build(const RptArgs& a);
    void releaseObjects();
    void toDevice(double& row, double& col, int unit) const;
    void deviceStartPage();
    void deviceEndPage();
    void deviceEnd();
    // Margins of a text file in whole characters and lines.
    void snapMargins();
    void stepGroupsAfterSkip();
    struct Guard {
        bool busy = false;
    };
    // Runs a caller callback unless one of the same guard is running.
    template <class F>
    void guarded(Guard& g, F&& f) {
        if (g.busy) return;
        g.busy = true;
        try {
            f();
        } catch (...) {
            g.busy = false;
            throw;
        }
        g.busy = false;
    }
    Guard gChange_, gStartPage_, gEndPage_, gStartLine_, gEndLine_, gStartGroup_, gEndGroup_;
    bool landscaped_ = false;
    bool fontsReleased_ = false;
    bool deviceEnded_ = false;
};

// Text of a value for a report cell: the picture's output form when a
// picture is given, else the plain text form; trimmed on both sides.
std::string ReportText(const Value& v, const std::string& picture = {});
// "LEFT" 1, "RIGHT" 2, "CENTER"/"CENTERED" 3; anything else: the default.
int PadOf(const std::string& align, int fallback);

}  // namespace ctb::report
