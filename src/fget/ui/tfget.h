// TFGet: a multi-line edit control for formatted text.  Every run of
// characters has its own font and colour, every paragraph its alignment;
// lines wrap at the control's width (or scroll sideways with a horizontal
// scroll bar); the content is one GTF string in the bound value.
//
// The text is a doubly linked list of TFLine objects, one per displayed
// line.  Edits work on character offsets of the whole text (a hard break
// counts as one), so the caret and the selection anchor survive the
// re-wrapping that follows every edit.
//
// Undo is one step that toggles: UnDo swaps the content with the backup
// taken before the last edit (with a vertical scroll bar one backup covers
// a run of edits until the caret moves), so a second UnDo redoes.  Without
// a vertical scroll bar an edit whose lines no longer fit the control's
// height is undone with the system beep.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/controls.h"
#include "fget/gtf.h"
#include "kit/types.h"

namespace ctb::print {
class TPrinter;
}

namespace ctb::fget {

using kit::COLORREF;
using kit::HWND;

// One displayed line: parallel arrays of runs (text, font, colour).
class TFLine {
public:
    int nAlign = 0;                         // of its paragraph: 0 left, 1 centred, 2 right
    std::vector<std::string> aText;
    std::vector<int> aFonts;                // positions in the control's font table (from 0)
    std::vector<COLORREF> aColors;
    bool lCRLF = false;                     // ends its paragraph
    std::optional<std::pair<int, int>> aBlock;   // selected columns [from, to)
    int nCtrl = 0;
    TFLine* oUp = nullptr;
    TFLine* oDown = nullptr;

    int Len() const;                        // characters
    std::string Text() const;               // the runs' text joined
};

// A font of the control's table: its description and the drawing font.
struct TFFont {
    GtfFont desc;
    kit::HFONT hFont = nullptr;
    int nHeight = 0;                        // line height it needs (pixels)
    int nAscent = 0;
    std::array<int, 256> widths{};          // advance of every byte
};

class TFGet : public core::TControl {
public:
    TFGet();
    ~TFGet() override;
    std::string className() const override { return "TFGET"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TFGET" || TControl::isKindOf(cls); }

    // ---- callbacks ----
    std::function<void(int line, int col)> bLocate;
    std::function<void()> bBof, bEof;
    std::function<void(int font, COLORREF color, int align)> bFormat;
    // A key-driven change: (key, flags); 0 for commands.
    std::function<Value(int key, unsigned flags, TFGet&)> bKeyChange;

    // ---- state (the names the rest of the program uses) ----
    int nWidth_ = 0, nHeight_ = 0;          // usable width (client width - 2) and height
    bool lReadOnly = false;
    int nAlign = 0;
    int hFont = 0;                          // current font: position in aFonts
    COLORREF nColor = 0;
    std::vector<TFFont> aFonts;
    int nRow = 0, nCol = 0;                 // caret in pixels
    int nLineRow = 1, nLineCol = 0;         // caret line (from 1) and column (from 0)
    TFLine* oLine = nullptr;
    TFLine* oLineInit = nullptr;
    TFLine* oLineEnd = nullptr;
    bool lBak = false;
    int nLeftMargin = 0;
    bool lVScroll = true, lHScroll = false;
    int nTextWidth = 0;
    int nCharWidth = 14;
    int nLineCount = 1;
    int nLineVisib = 1;
    int nRowFirst = 0, nLineFirst = 1;
    TFLine* oLineFirst = nullptr;
    bool lShift = false;
    bool lBlock = false;
    int nLineRowBlock = 0, nLineColBlock = 0;
    static bool lFocusBlock;                // the selection shows only while focused
    static bool lInsert;                    // the global insert mode

    // ---- construction ----
    struct NewArgs {
        int nRow = 0, nCol = 0;             // text cells (x 13 and x 8 pixels) unless lPixel
        std::function<Value(const Value*)> bSetGet;
        core::TWindow* oWnd = nullptr;
        int nWidth = 0, nHeight = 0;
        std::shared_ptr<core::TFont> oFont;
        bool lHScroll = false;
        std::optional<COLORREF> nClrFore, nClrBack;
        bool lPixel = false;
        std::string cMsg;
        bool lCenter = false, lRight = false;
        bool lReadOnly = false;
        bool lNoBorder = false, lNoVScroll = false;
    };
    static std::shared_ptr<TFGet> New(const NewArgs& a);
    void Initiate(HWND hDlg) override;
    void Refresh();
    void Default();
    // With a value: loads it and binds it; returns the content as GTF.
    std::string cText(std::optional<std::string> value = std::nullopt);
    // Loads GTF; refused data (not GTF, damaged) shows the alert and changes
    // nothing.  Answers whether it loaded.
    bool SetTextFormat(const std::string& gtf);
    std::string GetTextFormat() const;

    // ---- commands ----
    void Copy();
    void Cut();
    void Del();
    // With a text: GTF as it is, anything else as plain text in the current
    // format (the user's clipboard is left alone); without: the clipboard's
    // GTF, else RTF, else plain text.
    void Paste(const std::string& text = {});
    void UnDo();
    void SelectAll();
    bool Find(const std::string& text, bool next = false);
    bool FindNext(const std::string& text) { return Find(text, true); }
    void GetColor();
    void GetFontColor();
    void SetFormat(std::optional<GtfFont> font, std::optional<COLORREF> color);
    void SetAlign(int align);
    void ToggleInsert();
    void Char(unsigned char c);
    void String(const std::string& text);
    void Return();
    void Delete();
    void BackSpace();
    void DeleteInit();
    void DeleteEnd();
    // A job "Notes" on the program's printer; "Printer not ready!" without one.
    void Print();
    // The text on that printer's pages, from a new page on: each line at the
    // next position down in printer fonts scaled from the screen's, aligned
    // to the printable width; a line wider than the page goes on as many
    // lines as it needs; a line that would pass the page's foot starts a
    // new page.  The printer is left open (its last page ended).
    void PrintOn(print::TPrinter& prn);

    // ---- navigation ----
    void GoTop();
    void GoBottom();
    void GoLine(int n);
    void GoTo(int n) { GoLine(n); }
    void GoPrevLine();
    void GoNextLine();
    void GoPrevPage();
    void GoNextPage();
    void GoPrevChar();
    void GoNextChar();
    void GoBeginLine();
    void GoEndLine();
    void GoPrevWord();
    void GoNextWord();

    // ---- scrolling without moving the caret ----
    void LineUp();
    void LineDown();
    void PageUp();
    void PageDown();
    void Page(int n);
    void TextLeft(int pixels);
    void TextRight(int pixels);
    void TextPos(int pixels);
    void VScrAdjust();
    void HScrAdjust();

    // ---- selection ----
    void BlockUp();
    void BlockDown();
    void BlockWord();
    void DelBlock();
    std::string GetBlock() const;
    void PutBlock(const std::string& gtf);
    void FormatBlock(std::optional<int> font, std::optional<COLORREF> color);
    void VisibleBlock(bool show);

    // ---- line and text services ----
    TFLine* GetLine(int n) const;
    int nLine(const TFLine* line) const;
    int GetRow() const { return nLineRow; }
    int GetCol() const { return nLineCol; }
    int GetLineCount() const { return nLineCount; }
    std::string GetTextLine(int n) const;   // with "\r\n" for a hard break
    int LenText() const;                    // characters, 2 per hard break
    COLORREF GetCurColor() const { return nColor; }
    int GetCurFont() const { return hFont; }
    int HeightLine(const TFLine* line) const;
    int WidthLine(const TFLine* line) const;
    int WidthTrimLine(const TFLine* line) const;
    int LenLineRound(const TFLine* line, int x) const;   // column at pixel x of the line
    void LineAdjust();
    bool lStopVScroll();
    virtual void CheckState() {}

    // the popup menu's items, for the harness
    std::shared_ptr<core::TMenu> PopupMenu();

    // ---- messages ----
    Value HandleEvent(kit::UINT nMsg, kit::WPARAM wParam, kit::LPARAM lParam) override;
    Value Paint() override;
    Value KeyDown(int nKey, unsigned nFlags) override;
    Value KeyChar(int nKey, unsigned nFlags) override;
    Value GotFocus(HWND prev) override;
    Value LostFocus(HWND next) override;
    Value LButtonDown(int row, int col, unsigned flags) override;
    Value LButtonUp(int row, int col, unsigned flags) override;
    Value LDblClick(int row, int col, unsigned flags) override;
    Value MouseMove(int row, int col, unsigned flags) override;
    Value Timer(kit::WPARAM nId, kit::LPARAM lParam) override;
    Value RButtonDown(int row, int col, unsigned flags) override;
    Value ReSize(int type, int width, int height) override;
    Value VScroll(kit::WPARAM wParam, kit::LPARAM lParam) override;
    Value HScroll(kit::WPARAM wParam, kit::LPARAM lParam) override;
    Value GetDlgCode(kit::WPARAM wParam) override;
    Value Destroy() override;

    // The content was changed by the user since it was last loaded.
    bool lModified() const { return modified_; }

private:
    struct Snapshot;
    std::unique_ptr<Snapshot> oGetBak;
    std::unique_ptr<Snapshot> snapshot() const;
    void restore(const Snapshot& s);

    // lines
    void freeLines();
    TFLine* newLineAfter(TFLine* after);
    void removeLine(TFLine* line);
    void setDoc(const GtfDoc& doc);
    void setParas(std::vector<GtfLine> paras);   // keeps the caret's offset
    GtfDoc docOf(int from, int to, bool ownFonts) const;   // offsets
    // offsets
    int offsetOf(const TFLine* line, int col) const;
    std::pair<TFLine*, int> posOf(int offset) const;
    int totalOffset() const;
    int caretOffset() const { return offsetOf(oLine, nLineCol); }
    void setCaretOffset(int off);
    void setCaret(TFLine* line, int col);
    // edits on offsets
    void eraseRange(int from, int to);
    int insertDoc(int at, const GtfDoc& block);
    void rewrap();
    void afterEdit(int caretOff, bool keepAnchor = false);
    bool beginEdit(bool run = false);
    void deleteKey(int from, int to);
    Value scrollBar(bool vertical, kit::UINT code, int pos);
    void endEdit();
    // fonts
    int fontIndex(const GtfFont& f);
    void realizeFont(TFFont& f);
    int charWidth(int font, unsigned char c) const;
    int runsWidth(const TFLine* line, int from, int to) const;
    // selection
    std::pair<int, int> selection() const;    // offsets, from <= to
    void setAnchor(int offset);
    void clearBlock();
    void markBlock();
    // view
    void takeFormat();
    void locate();
    void ensureVisible();
    int lineX(const TFLine* line) const;
    void pointToCaret(int row, int col);
    void redraw();
    void moveCaret(const std::function<void()>& move, bool extend);
    bool shiftDown() const;
    bool ctrlDown() const;
    void changed(int key, unsigned flags);
    void clipboardSet(const std::string& gtf);
    void insertBlockAtCaret(const GtfDoc& block);

    int anchorOffset_ = -1;
    bool modified_ = false;
    bool focusShown_ = false;
    bool capturing_ = false;
    bool dragMoved_ = false;
    bool blockVisible_ = true;
    kit::HDC hGetDC = nullptr;
    std::shared_ptr<core::TMenu> popup_;
    int dragRow_ = 0, dragCol_ = 0;
    kit::UINT dragTimer_ = 0;
    static constexpr kit::UINT kDragTimer = 0x7F01;
    void dragTo(int row, int col);
};

// Module helpers: leading, trailing, both blanks of a text ("\r\n" removed first).
int LENLTRIM(const std::string& text);
int LENRTRIM(const std::string& text);
int LENTRIM(const std::string& text);

}  // namespace ctb::fget
