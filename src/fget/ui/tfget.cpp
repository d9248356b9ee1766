/*
 * Implements an editable rich-text control whose text is a doubly linked list of display lines
 * (TFLine), each holding parallel vectors of run text, font index and colour, wrapped from GTF
 * paragraphs to the client width unless horizontal scrolling is on. Nearly every edit goes through
 * paragraphs: parasOf rejoins wrapped lines, the change is made at character offsets in which a
 * hard break counts as one character, and setDoc rewraps the result into a new line list, so caret
 * and anchor are carried across each rebuild as offsets. Fonts live in aFonts, a table of GDI
 * fonts with per-byte widths that runs index, while hFont, nColor and nAlign hold the format given
 * to typed text. One Snapshot serves as the undo backup and, without a vertical scroll bar, also
 * undoes an edit whose text no longer fits the height. Copy and paste carry plain text, GTF and
 * RTF forms of the selection.
 */
#include "fget/ui/tfget.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/errorsys.h"
#include "core/menu.h"
#include "core/resources.h"
#include "fget/rtf.h"
#include "kit/clipformats.h"
#include "kit/commdlg.h"
#include "kit/gdi.h"
#include "kit/window.h"
#include "print/printer.h"
#include "rt/prompt.h"

namespace ctb::fget {

using namespace ctb::kit;
using Runs = std::vector<GtfRun>;
using Paras = std::vector<GtfLine>;

// Shared by every control: when true, the selection is painted only while the control has the
// focus.
bool TFGet::lFocusBlock = true;
// Insert or overwrite mode, shared by every control and flipped by ToggleInsert.
bool TFGet::lInsert = true;

namespace {

// Registered on first use and cached for the rest of the process.
UINT gtfFormat() {
    static UINT f = RegisterClipboardFormat("GTF");
    return f;
}
UINT rtfFormat() {
    static UINT f = RegisterClipboardFormat("Rich Text Format");
    return f;
}

int runsLen(const Runs& r) {
    int n = 0;
    for (const auto& x : r) n += int(x.text.size());
    return n;
}

// Merges touching runs of one format and drops empty ones; a run list
// left empty keeps one empty run in the given format.
void normalize(Runs& r, int font, COLORREF color) {
    Runs out;
    for (auto& x : r) {
        if (x.text.empty()) continue;
        if (!out.empty() && out.back().font == x.font && out.back().color == x.color)
            out.back().text += x.text;
        else
            out.push_back(std::move(x));
    }
    // When every run was empty, the first run's format wins over the one passed in.
    if (out.empty()) {
        if (!r.empty()) {
            font = r.front().font;
            color = r.front().color;
        }
        out.push_back(GtfRun{{}, font, color});
    }
    r = std::move(out);
}

// Copies the columns [from, to) of a paragraph's runs, dropping runs outside; runs "ab" and "cd"
// sliced from 1 to 3 give "b" and "c", and an empty range gives no runs.
Runs slice(const Runs& r, int from, int to) {
    Runs out;
    int pos = 0;
    for (const auto& x : r) {
        int len = int(x.text.size());
        int a = std::max(from, pos), b = std::min(to, pos + len);
        if (a < b) out.push_back(GtfRun{x.text.substr(size_t(a - pos), size_t(b - a)), x.font, x.color});
        pos += len;
    }
    return out;
}

// Inserts one character: it joins the run it lands in when that run has
// its format, at a boundary the run before it when that one matches;
// otherwise the run is split and a one-character run inserted.
void insertChar(Runs& r, int col, char c, int font, COLORREF color) {
    // A paragraph's only, empty run is replaced whole, so the new character takes the typing
    // format.
    if (r.size() == 1 && r[0].text.empty()) {
        r[0] = GtfRun{std::string(1, c), font, color};
        return;
    }
    int pos = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        int len = int(r[i].text.size());
        bool same = r[i].font == font && r[i].color == color;
        // Strictly inside a run: a run of another format is split into head, new character and
        // tail.
        if (col > pos && col < pos + len) {
            if (same) {
                r[i].text.insert(size_t(col - pos), 1, c);
            } else {
                GtfRun tail{r[i].text.substr(size_t(col - pos)), r[i].font, r[i].color};
                r[i].text.resize(size_t(col - pos));
                r.insert(r.begin() + long(i) + 1, tail);
                r.insert(r.begin() + long(i) + 1, GtfRun{std::string(1, c), font, color});
            }
            return;
        }
        if (col == pos + len) {   // at the end of this run
            if (same) {
                r[i].text += c;
                return;
            }
            // Else the following run takes the character when its format matches, so typing just
            // before a run of the same format joins it.
            if (i + 1 < r.size() && r[i + 1].font == font && r[i + 1].color == color) {
                r[i + 1].text.insert(0, 1, c);
                return;
            }
            r.insert(r.begin() + long(i) + 1, GtfRun{std::string(1, c), font, color});
            return;
        }
        // Reached only when the first run is nonempty and the column is 0.
        if (col == 0 && i == 0) {   // before the first run
            if (same) r[0].text.insert(0, 1, c);
            else r.insert(r.begin(), GtfRun{std::string(1, c), font, color});
            return;
        }
        pos += len;
    }
    // A column past the paragraph's end appends a new run.
    r.push_back(GtfRun{std::string(1, c), font, color});
}

std::string parText(const GtfLine& p) {
    std::string s;
    for (const auto& r : p.runs) s += r.text;
    return s;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A GTF text read for the control; a text that is not GTF is said in a
// warning and gives nothing.
std::optional<GtfDoc> readGtfOrSay(std::string_view gtf, const GtfFont& fallback, std::uint32_t color) {
    Result<GtfDoc> doc = readGtf(gtf, fallback, color);
    if (!doc) {
        msgAlert(doc.message());
        return std::nullopt;
    }
    return std::move(*doc);
}

}  // namespace

// ---- TFLine ---------------------------------------------------------------------------

int TFLine::Len() const {
    // Counts the run bytes of the display line; its hard break is not included.
    int n = 0;
    for (const auto& t : aText) n += int(t.size());
    return n;
}

std::string TFLine::Text() const {
    std::string s;
    for (const auto& t : aText) s += t;
    return s;
}

// ---- module helpers -------------------------------------------------------------------

namespace {
// Removes CR LF pairs only; a lone CR or LF stays.
std::string noCrlf(const std::string& t) {
    std::string s = t;
    size_t p;
    while ((p = s.find("\r\n")) != std::string::npos) s.erase(p, 2);
    return s;
}
}  // namespace

// Leading spaces once CR LF pairs are removed: "  ab " gives 2; a text of spaces only gives its
// whole length.
int LENLTRIM(const std::string& text) {
    std::string s = noCrlf(text);
    size_t i = s.find_first_not_of(' ');
    return int(i == std::string::npos ? s.size() : i);
}
// Trailing spaces: "  ab " gives 1; a text of spaces only gives its whole length.
int LENRTRIM(const std::string& text) {
    std::string s = noCrlf(text);
    size_t i = s.find_last_not_of(' ');
    return int(i == std::string::npos ? s.size() : s.size() - i - 1);
}
int LENTRIM(const std::string& text) {
    std::string s = noCrlf(text);
    // A text of spaces only is counted once, not as leading plus trailing.
    if (s.find_first_not_of(' ') == std::string::npos) return int(s.size());
    return LENLTRIM(s) + LENRTRIM(s);
}

// ---- the backup -----------------------------------------------------------------------

struct TFGet::Snapshot {
    // Paragraphs rather than display lines, so a restore can rewrap at the current width.
    Paras paras;
    int caret = 0;
    int anchor = -1;
    int font = 0;
    COLORREF color = 0;
    int align = 0;
    int leftMargin = 0;
    int lineFirst = 1;
    // The client size when taken; restore keeps the selection only when it is unchanged.
    int width = 0, height = 0;
};

// ---- construction ---------------------------------------------------------------------

TFGet::TFGet() { core::registerClassName("TFGET"); }

// Releases the line list and every GDI font the table created.
TFGet::~TFGet() {
    freeLines();
    for (auto& f : aFonts)
        if (f.hFont) DeleteObject(f.hFont);
}

std::shared_ptr<TFGet> TFGet::New(const NewArgs& a) {
    auto g = std::make_shared<TFGet>();
    g->bSetGet = a.bSetGet;
    g->lReadOnly = a.lReadOnly;
    g->lHScroll = a.lHScroll;
    g->lVScroll = !a.lNoVScroll;
    g->cMsg = a.cMsg;
    g->nClrText = a.nClrFore.value_or(GetSysColor(COLOR_WINDOWTEXT));
    g->nClrPane = a.nClrBack.value_or(GetSysColor(COLOR_WINDOW));
    g->nColor = g->nClrText;
    if (a.oFont) g->oFont = a.oFont->Raise();
    // Without lPixel, row and column count character cells of 13 by 8 pixels, so row 2, column 10
    // is top 26, left 80.
    int top = a.lPixel ? a.nRow : a.nRow * 13;
    int left = a.lPixel ? a.nCol : a.nCol * 8;
    std::string value;
    if (g->bSetGet) {
        Value v = g->bSetGet(nullptr);
        if (v.isText()) value = v.asText();
    }
    int align = a.lCenter ? 1 : a.lRight ? 2 : 0;
    // The bound value, when it is text, becomes a GTF document with the requested alignment in the
    // default font and the text colour.
    std::string caption = TXTTOGTF(value, align, defaultGtfFont(), g->nClrText);
    int height = a.nHeight ? a.nHeight : 11;
    // Without a width it is 3.5 pixels per byte of the GTF caption, counting at most 90 bytes, so
    // at most 315.
    int width = a.nWidth ? a.nWidth : int(std::min<size_t>(caption.size(), 90) * 7 / 2);
    kit::DWORD style = WS_TABSTOP | (a.lNoBorder ? 0u : kit::DWORD(WS_BORDER)) |
                       (a.lNoVScroll ? 0u : kit::DWORD(WS_VSCROLL)) | (a.lHScroll ? kit::DWORD(WS_HSCROLL) : 0u) |
                       (a.lCenter ? kit::DWORD(ES_CENTER) : 0u) | (a.lRight ? kit::DWORD(ES_RIGHT) : 0u);
    g->Register();
    g->cNativeClass = "TFGET";
    g->Place(a.oWnd ? a.oWnd : core::GETWNDDEFAULT(), top, left, width, height, "", style);
    g->cCaption = caption;
    // Content is set only when the window was created; modified_ is cleared so LostFocus does not
    // write the initial value back.
    if (g->hWnd) {
        g->Default();
        g->SetTextFormat(caption);
        g->modified_ = false;
    }
    return g;
}

// Once the dialog has created the window the content is reloaded from the binding.
void TFGet::Initiate(HWND hDlg) {
    TControl::Initiate(hDlg);
    Refresh();
}

// Rereads the bound value into a reset control, in the table's first font, nAlign and nColor; a
// value that is not text gives an empty text.
void TFGet::Refresh() {
    std::string value;
    if (bSetGet) {
        Value v = bSetGet(nullptr);
        if (v.isText()) value = v.asText();
    }
    Default();
    SetTextFormat(TXTTOGTF(value, nAlign, aFonts.empty() ? defaultGtfFont() : aFonts[0].desc, nColor));
    modified_ = false;
}

// Resets to one empty paragraph: a new measuring DC, the client size, a font table holding only
// the base font, and no backup, selection or scrolling.
void TFGet::Default() {
    if (hWnd) {
        if (hGetDC) kit::ReleaseDC(hWnd, hGetDC);
        hGetDC = kit::GetDC(hWnd);
        RECT r{};
        GetClientRect(hWnd, &r);
        // The text width is the client width less two pixels, and at least 1.
        nWidth_ = std::max(1, r.width() - 2);
        nHeight_ = r.height();
    }
    GtfFont f = defaultGtfFont();
    // The base font comes from oFont or else the owner window's font, with defaultGtfFont when
    // neither exists.
    std::shared_ptr<core::TFont> src = oFont ? oFont : (oWnd ? oWnd->oFont : nullptr);
    if (src) {
        f.face = src->cFaceName;
        f.height = src->nHeight;
        f.width = src->nWidth;
        f.bold = src->lBold;
        f.italic = src->lItalic;
        f.underline = src->lUnderline;
        f.strikeOut = src->lStrikeOut;
    }
    if (isDefaultWidth(f.height, f.width)) {
        f.width = 0;
        f.height = -std::abs(f.height);
    }
    for (auto& x : aFonts)
        if (x.hFont) DeleteObject(x.hFont);
    aFonts.clear();
    // The base font becomes entry 0 and the typing font.
    fontIndex(f);
    hFont = 0;
    nColor = nClrText;
    if (nStyle & ES_CENTER) nAlign = 1;
    else if (nStyle & ES_RIGHT) nAlign = 2;
    // With horizontal scrolling lines are never wrapped and the alignment stays left.
    if (lHScroll) nAlign = 0;
    GtfDoc d;
    d.lines.push_back(GtfLine{nAlign, {GtfRun{{}, 0, nColor}}, false});
    oGetBak.reset();
    lBak = false;
    anchorOffset_ = -1;
    lBlock = false;
    nLineFirst = 1;
    nRowFirst = 0;
    nLeftMargin = 0;
    nTextWidth = 0;
    // Lines moved by a page, taking 18 pixels a line, at least 1.
    nLineVisib = std::max(1, nHeight_ / 18);
    setDoc(d);
    setCaretOffset(0);
    CheckState();
    locate();
}

// With a value it replaces the content and writes the value to the binding; either way it returns
// the current GTF.
std::string TFGet::cText(std::optional<std::string> value) {
    if (value) {
        Default();
        SetTextFormat(*value);
        modified_ = false;
        if (bSetGet) {
            Value v(*value);
            bSetGet(&v);
        }
    }
    return GetTextFormat();
}

// ---- fonts ----------------------------------------------------------------------------

namespace {

// An empty face or "system" is drawn in a fixed face.
std::string faceOf(const GtfFont& d) { return d.face.empty() || d.face == "system" ? "MS Sans Serif" : d.face; }

// Line height, ascent and the advance of every byte of a font on a device.
void measureFont(HDC dc, HFONT font, int& height, int& ascent, std::array<int, 256>& widths) {
    HGDIOBJ old = SelectObject(dc, HGDIOBJ(font));
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    height = std::max(1, tm.tmHeight);
    ascent = tm.tmAscent;
    for (int c = 0; c < 256; ++c) {
        char ch = char(c);
        SIZE s{};
        // Each byte is measured alone, so the width of a string is taken as the sum of its bytes'
        // widths.
        GetTextExtentPoint32(dc, &ch, 1, &s);
        widths[size_t(c)] = s.cx;
    }
    SelectObject(dc, old);
}

}  // namespace

// Creates the GDI font in the ANSI character set and measures it on the control's DC, or on a
// screen DC released at once when the control has none.
void TFGet::realizeFont(TFFont& f) {
    const GtfFont& d = f.desc;
    f.hFont = CreateFont(d.height, d.width, 0, 0, d.bold ? FW_BOLD : FW_NORMAL, d.italic, d.underline, d.strikeOut,
                         ANSI_CHARSET, 0, 0, 0, 0, faceOf(d));
    HDC dc = hGetDC ? hGetDC : kit::GetDC(nullptr);
    measureFont(dc, f.hFont, f.nHeight, f.nAscent, f.widths);
    if (!hGetDC) kit::ReleaseDC(nullptr, dc);
}

// An equal description reuses its entry; new ones are appended and stay until Default or
// SetTextFormat rebuilds the table.
int TFGet::fontIndex(const GtfFont& f) {
    for (size_t i = 0; i < aFonts.size(); ++i)
        if (aFonts[i].desc == f) return int(i);
    TFFont t;
    t.desc = f;
    realizeFont(t);
    aFonts.push_back(t);
    return int(aFonts.size() - 1);
}

// A font index outside the table measures as 0.
int TFGet::charWidth(int font, unsigned char c) const {
    if (font < 0 || size_t(font) >= aFonts.size()) return 0;
    return aFonts[size_t(font)].widths[c];
}

// Pixel width of the columns [from, to) of a display line, summed across its runs.
int TFGet::runsWidth(const TFLine* line, int from, int to) const {
    int w = 0, pos = 0;
    for (size_t i = 0; i < line->aText.size(); ++i) {
        const std::string& t = line->aText[i];
        for (size_t k = 0; k < t.size(); ++k, ++pos)
            if (pos >= from && pos < to) w += charWidth(line->aFonts[i], static_cast<unsigned char>(t[k]));
    }
    return w;
}

// Tallest font of the line's runs, at least 1 pixel.
int TFGet::HeightLine(const TFLine* line) const {
    int h = 1;
    for (int f : line->aFonts)
        if (f >= 0 && size_t(f) < aFonts.size()) h = std::max(h, aFonts[size_t(f)].nHeight);
    return h;
}

int TFGet::WidthLine(const TFLine* line) const { return runsWidth(line, 0, line->Len()); }

// Trailing spaces are not counted; a line of spaces only measures 0.
int TFGet::WidthTrimLine(const TFLine* line) const {
    std::string t = line->Text();
    size_t e = t.find_last_not_of(' ');
    return runsWidth(line, 0, e == std::string::npos ? 0 : int(e + 1));
}

// Column nearest to x: a character is passed once x reaches its middle; with two 8-pixel
// characters x = 3 gives 0, x = 11 gives 1 and x = 12 gives 2; negative x gives 0 and x past the
// end gives the length.
int TFGet::LenLineRound(const TFLine* line, int x) const {
    int pos = 0, acc = 0;
    for (size_t i = 0; i < line->aText.size(); ++i)
        for (char c : line->aText[i]) {
            int w = charWidth(line->aFonts[i], static_cast<unsigned char>(c));
            if (x < acc + w / 2) return pos;
            acc += w;
            ++pos;
        }
    return pos;
}

// ---- lines ----------------------------------------------------------------------------

void TFGet::freeLines() {
    TFLine* l = oLineInit;
    while (l) {
        TFLine* n = l->oDown;
        delete l;
        l = n;
    }
    oLineInit = oLineEnd = oLine = oLineFirst = nullptr;
    nLineCount = 0;
}

// Links a new empty line after the given one, or at the head when it is null, updating oLineInit,
// oLineEnd and the count.
TFLine* TFGet::newLineAfter(TFLine* after) {
    auto* l = new TFLine;
    l->oUp = after;
    l->oDown = after ? after->oDown : oLineInit;
    if (l->oDown) l->oDown->oUp = l;
    else oLineEnd = l;
    if (after) after->oDown = l;
    else oLineInit = l;
    ++nLineCount;
    return l;
}

// Unlinks and deletes the line; pointers to it such as oLine must be moved first.
void TFGet::removeLine(TFLine* line) {
    if (line->oUp) line->oUp->oDown = line->oDown;
    else oLineInit = line->oDown;
    if (line->oDown) line->oDown->oUp = line->oUp;
    else oLineEnd = line->oUp;
    delete line;
    --nLineCount;
}

// Lines count from 1 and n is clamped, so 0 gives the first line and a number past the end the
// last.
TFLine* TFGet::GetLine(int n) const {
    n = std::clamp(n, 1, std::max(1, nLineCount));
    TFLine* l = oLineInit;
    for (int i = 1; i < n && l && l->oDown; ++i) l = l->oDown;
    return l;
}

// The 1-based row of a line, or 0 when it is not in the list.
int TFGet::nLine(const TFLine* line) const {
    int n = 1;
    for (TFLine* l = oLineInit; l; l = l->oDown, ++n)
        if (l == line) return n;
    return 0;
}

// One display line's text, with CR LF appended when it ends at a hard break.
std::string TFGet::GetTextLine(int n) const {
    TFLine* l = GetLine(n);
    if (!l) return {};
    return l->Text() + (l->lCRLF ? "\r\n" : "");
}

// A hard break counts two here, as CR LF, while the internal offsets count it as one.
int TFGet::LenText() const {
    int n = 0;
    for (TFLine* l = oLineInit; l; l = l->oDown) n += l->Len() + (l->lCRLF ? 2 : 0);
    return n;
}

namespace {

// The paragraphs of the line list (wrapped lines joined).
Paras parasOf(const TFLine* first) {
    Paras out;
    bool open = false;
    for (const TFLine* l = first; l; l = l->oDown) {
        if (!open) {
            out.push_back(GtfLine{l->nAlign, {}, false});
            open = true;
        }
        for (size_t i = 0; i < l->aText.size(); ++i)
            out.back().runs.push_back(GtfRun{l->aText[i], l->aFonts[i], l->aColors[i]});
        // A paragraph closes at a hard break or at the last line; wrapped lines have no break and
        // keep adding to it.
        if (l->lCRLF || !l->oDown) {
            out.back().crlf = l->lCRLF;
            // Copied before normalize changes the runs; an empty paragraph keeps its first run's
            // format.
            const GtfRun first = out.back().runs.empty() ? GtfRun{} : out.back().runs.front();
            normalize(out.back().runs, first.font, first.color);
            open = false;
        }
    }
    return out;
}

// The paragraph and column of a text offset (a hard break counts as one
// character, at the paragraph's end).
std::pair<int, int> paraAt(const Paras& paras, int off) {
    int ps = 0;
    for (size_t i = 0; i < paras.size(); ++i) {
        int len = runsLen(paras[i].runs);
        // An offset past the end lands in the last paragraph, clamped to its length. With "ab"
        // plus a break and then "cd", offset 2 is (0, 2) and offset 3 is (1, 0).
        if (off <= ps + len || i + 1 == paras.size()) return {int(i), std::clamp(off - ps, 0, len)};
        ps += len + (paras[i].crlf ? 1 : 0);
    }
    return {0, 0};
}

}  // namespace

// Rebuilds the line list from paragraphs, wrapping each at the width.
void TFGet::setDoc(const GtfDoc& d) {
    freeLines();
    TFLine* last = nullptr;
    nTextWidth = 0;
    for (const auto& p : d.lines) {
        Runs runs = p.runs;
        // A paragraph with no runs gets one empty run in the typing format.
        normalize(runs, hFont, nColor);
        // the characters with their widths
        std::string text;
        // The font of each byte, so widths can be read per character.
        std::vector<int> fontOf;
        for (const auto& r : runs) {
            text += r.text;
            fontOf.insert(fontOf.end(), r.text.size(), r.font);
        }
        std::vector<int> cuts;   // line starts after the first
        if (!lHScroll) {
            int start = 0;
            int n = int(text.size());
            while (start < n) {
                // acc is the display line's width so far; trimmed leaves out spaces at its end in
                // left-aligned paragraphs, so they may overhang the edge; lastBlank is the latest
                // space.
                int acc = 0, trimmed = 0, lastBlank = -1, cut = -1;
                for (int i = start; i < n; ++i) {
                    int w = charWidth(fontOf[size_t(i)], static_cast<unsigned char>(text[size_t(i)]));
                    int nacc = acc + w;
                    int ntrim = (text[size_t(i)] == ' ' && p.align == 0) ? trimmed : nacc;
                    // A cut needs at least one character on the line, so a character wider than
                    // the client still gets a line. With 8-pixel characters and a width of 20, "ab
                    // cd" is cut after the space at 3, giving "ab " and "cd".
                    if (ntrim > nWidth_ && i > start) {
                        cut = lastBlank >= start ? lastBlank + 1 : i;
                        break;
                    }
                    acc = nacc;
                    trimmed = ntrim;
                    if (text[size_t(i)] == ' ') lastBlank = i;
                }
                // No overflow, or a cut at the end: the rest fits on this line.
                if (cut < 0 || cut >= n) break;
                cuts.push_back(cut);
                start = cut;
            }
        }
        int from = 0;
        for (size_t k = 0; k <= cuts.size(); ++k) {
            int to = k < cuts.size() ? cuts[k] : int(text.size());
            // Without cuts the runs are kept whole, which keeps an empty paragraph's empty run.
            Runs part = k == 0 && cuts.empty() ? runs : slice(runs, from, to);
            if (part.empty()) part.push_back(GtfRun{{}, runs.front().font, runs.front().color});
            TFLine* l = newLineAfter(last);
            l->nAlign = p.align;
            for (auto& r : part) {
                l->aText.push_back(r.text);
                l->aFonts.push_back(r.font);
                l->aColors.push_back(r.color);
            }
            // Only the last display line of a paragraph carries its hard break; parasOf relies on
            // this to rejoin the others.
            l->lCRLF = k == cuts.size() ? p.crlf : false;
            last = l;
            from = to;
            if (lHScroll) nTextWidth = std::max(nTextWidth, WidthLine(l));
        }
    }
    if (!oLineInit) {
        TFLine* l = newLineAfter(nullptr);
        l->nAlign = nAlign;
        l->aText.push_back({});
        l->aFonts.push_back(hFont);
        l->aColors.push_back(nColor);
    }
    // The caret goes to the first line's start; callers move it afterwards.
    oLine = oLineInit;
    nLineRow = 1;
    nLineCol = 0;
}

// The paragraphs covering the offsets [from, to); with ownFonts the fonts are renumbered into a
// table of only those used, else the whole table is copied.
GtfDoc TFGet::docOf(int from, int to, bool ownFonts) const {
    Paras paras = parasOf(oLineInit);
    GtfDoc d;
    auto [pa, ca] = paraAt(paras, from);
    auto [pb, cb] = paraAt(paras, to);
    for (int i = pa; i <= pb; ++i) {
        const GtfLine& p = paras[size_t(i)];
        // Only paragraphs before the last keep their break, so the result never ends with one.
        GtfLine l{p.align, slice(p.runs, i == pa ? ca : 0, i == pb ? cb : runsLen(p.runs)), i < pb && p.crlf};
        if (l.runs.empty()) l.runs.push_back(GtfRun{{}, p.runs.front().font, p.runs.front().color});
        d.lines.push_back(l);
    }
    if (!ownFonts) {
        for (const auto& f : aFonts) d.fonts.push_back(f.desc);
        return d;
    }
    // a table of only the fonts used, in the order of their first use
    std::vector<int> map(aFonts.size(), -1);
    for (auto& l : d.lines)
        for (auto& r : l.runs) {
            // An index outside the table is treated as font 0.
            int f = r.font >= 0 && size_t(r.font) < aFonts.size() ? r.font : 0;
            if (map[size_t(f)] < 0) {
                map[size_t(f)] = int(d.fonts.size());
                d.fonts.push_back(aFonts[size_t(f)].desc);
            }
            r.font = map[size_t(f)];
        }
    // A range without runs still gets the typing font.
    if (d.fonts.empty() && !aFonts.empty()) d.fonts.push_back(aFonts[size_t(hFont)].desc);
    return d;
}

// ---- GTF in and out -------------------------------------------------------------------

std::string TFGet::GetTextFormat() const {
    // Writes the whole font table, fonts no run uses included.
    GtfDoc d;
    for (const auto& f : aFonts) d.fonts.push_back(f.desc);
    d.lines = parasOf(oLineInit);
    return writeGtf(d);
}

bool TFGet::SetTextFormat(const std::string& gtf) {
    GtfFont fallback = aFonts.empty() ? defaultGtfFont() : aFonts[0].desc;
    // Fonts the GTF does not give fall back to the table's first font.
    auto doc = readGtfOrSay(gtf, fallback, nColor);
    if (!doc) return false;   // the alert was shown; the content stays
    for (auto& x : aFonts)
        if (x.hFont) DeleteObject(x.hFont);
    aFonts.clear();
    // The table is rebuilt from the document's fonts, keeping their numbering.
    for (const auto& f : doc->fonts) {
        TFFont t;
        t.desc = f;
        realizeFont(t);
        aFonts.push_back(t);
    }
    // the format read last is the format in force
    if (!doc->lines.empty() && !doc->lines.back().runs.empty()) {
        hFont = doc->lines.back().runs.back().font;
        nColor = doc->lines.back().runs.back().color;
        nAlign = lHScroll ? 0 : doc->lines.back().align;
    }
    // With horizontal scrolling every paragraph is made left-aligned.
    if (lHScroll)
        for (auto& l : doc->lines) l.align = 0;
    oGetBak.reset();
    lBak = false;
    anchorOffset_ = -1;
    lBlock = false;
    nLineFirst = 1;
    nLeftMargin = 0;
    setDoc(*doc);
    setCaretOffset(0);
    // The typing format is then taken from the text at the caret.
    takeFormat();
    ensureVisible();
    markBlock();
    redraw();
    locate();
    return true;
}

// ---- offsets --------------------------------------------------------------------------

int TFGet::offsetOf(const TFLine* line, int col) const {
    // Sums line lengths plus one per hard break before the line; a line not in the list gives the
    // total length plus col.
    int off = 0;
    for (const TFLine* l = oLineInit; l && l != line; l = l->oDown) off += l->Len() + (l->lCRLF ? 1 : 0);
    return off + col;
}

std::pair<TFLine*, int> TFGet::posOf(int offset) const {
    TFLine* l = oLineInit;
    while (l) {
        int len = l->Len();
        // The end of a wrapped line is the same offset as the next line's start and resolves
        // there: with "ab " wrapped before "cd", offset 3 is column 0 of "cd". A negative offset
        // gives column 0 of the first line, one past the end the end of the last.
        if (offset < len || (offset == len && (l->lCRLF || !l->oDown))) return {l, std::max(0, offset)};
        offset -= len + (l->lCRLF ? 1 : 0);
        if (!l->oDown) return {l, len};
        l = l->oDown;
    }
    return {oLineEnd, oLineEnd ? oLineEnd->Len() : 0};
}

// Offset of the last line's end, the largest valid caret offset.
int TFGet::totalOffset() const { return oLineEnd ? offsetOf(oLineEnd, oLineEnd->Len()) : 0; }

void TFGet::setCaret(TFLine* line, int col) {
    oLine = line;
    nLineRow = nLine(line);
    // The column is clamped to the line.
    nLineCol = std::clamp(col, 0, line->Len());
}

void TFGet::setCaretOffset(int off) {
    auto [l, c] = posOf(std::clamp(off, 0, totalOffset()));
    setCaret(l, c);
}

// ---- edits ----------------------------------------------------------------------------

bool TFGet::beginEdit(bool run) {
    // Read-only controls take no edits and return false.
    if (lReadOnly) return false;
    // typing continues the pending backup (with a vertical scroll bar);
    // commands always take a fresh one
    if (!run || !lBak || !lVScroll || !oGetBak) oGetBak = snapshot();
    // lBak marks an open run of typing; it is set only with a vertical scroll bar.
    lBak = run && lVScroll;
    return true;
}

// Caret and anchor go in as offsets so they can be found again after a rewrap.
std::unique_ptr<TFGet::Snapshot> TFGet::snapshot() const {
    auto s = std::make_unique<Snapshot>();
    s->paras = parasOf(oLineInit);
    s->caret = caretOffset();
    s->anchor = anchorOffset_;
    s->font = hFont;
    s->color = nColor;
    s->align = nAlign;
    s->leftMargin = nLeftMargin;
    s->lineFirst = nLineFirst;
    s->width = nWidth_;
    s->height = nHeight_;
    return s;
}

void TFGet::restore(const Snapshot& s) {
    GtfDoc d;
    d.lines = s.paras;
    // setDoc resets the caret, so the offset is applied again at the end.
    setDoc(d);
    hFont = s.font;
    nColor = s.color;
    nAlign = s.align;
    nLeftMargin = s.leftMargin;
    nLineFirst = s.lineFirst;
    anchorOffset_ = (s.width == nWidth_ && s.height == nHeight_) ? s.anchor : -1;   // resized: selection dropped
    lBlock = anchorOffset_ >= 0;
    setCaretOffset(s.caret);
}

// Only the first paragraph's head before ca and the last paragraph's tail after cb remain, joined
// as one paragraph with the first's alignment and the last's break. With "ab", a break and "cd",
// erasing 1 to 4 leaves "ad".
void TFGet::eraseRange(int from, int to) {
    if (from >= to) return;
    Paras paras = parasOf(oLineInit);
    auto [pa, ca] = paraAt(paras, from);
    auto [pb, cb] = paraAt(paras, to);
    const GtfLine& first = paras[size_t(pa)];
    const GtfLine& last = paras[size_t(pb)];
    GtfLine joined{first.align, slice(first.runs, 0, ca), last.crlf};
    Runs tail = slice(last.runs, cb, runsLen(last.runs));
    joined.runs.insert(joined.runs.end(), tail.begin(), tail.end());
    const GtfRun f = first.runs.front();   // an emptied paragraph keeps its first format
    normalize(joined.runs, f.font, f.color);
    paras.erase(paras.begin() + pa, paras.begin() + pb + 1);
    paras.insert(paras.begin() + pa, joined);
    GtfDoc d;
    d.lines = std::move(paras);
    setDoc(d);
}

// Returns the offset units added, a hard break counting one, so the caller can put the caret after
// the block.
int TFGet::insertDoc(int at, const GtfDoc& block) {
    // the block's fonts matched to equal fonts of the table or added
    std::vector<int> map;
    // Each block font maps to an equal font of the table or to a new one; runs whose index is
    // outside the block's table take the typing font.
    for (const auto& f : block.fonts) map.push_back(fontIndex(f));
    Paras ins = block.lines;
    int added = 0;
    for (auto& p : ins) {
        for (auto& r : p.runs) {
            r.font = r.font >= 0 && size_t(r.font) < map.size() ? map[size_t(r.font)] : hFont;
            // GTF markup bytes are removed from inserted text.
            r.text = stripGtfControls(r.text);
        }
        added += runsLen(p.runs) + (p.crlf ? 1 : 0);
        if (lHScroll) p.align = 0;
    }
    if (ins.empty()) return 0;
    Paras paras = parasOf(oLineInit);
    Paras out;
    int ps = 0;
    bool done = false;
    for (auto& p : paras) {
        int len = runsLen(p.runs);
        int pe = ps + len, next = pe + (p.crlf ? 1 : 0);
        // At an offset between paragraphs the earlier one is chosen; only the first match is
        // split.
        if (!done && at >= ps && at <= pe) {
            Runs head = slice(p.runs, 0, at - ps), tail = slice(p.runs, at - ps, len);
            for (size_t k = 0; k < ins.size(); ++k) {
                GtfLine l = ins[k];
                // The first inserted paragraph starts with the head of the split paragraph.
                if (k == 0) {
                    Runs r = head;
                    for (auto& x : l.runs) r.push_back(x);
                    l.runs = r;
                    if (len > 0) l.align = p.align;   // an empty paragraph takes the block's
                }
                if (k + 1 == ins.size()) {
                    for (auto& x : tail) l.runs.push_back(x);
                    if (l.crlf) {
                        // the block ends with a break: the rest is a paragraph of its own
                        const GtfRun f0 = l.runs.empty() ? p.runs.front() : l.runs.front();
                        normalize(l.runs, f0.font, f0.color);
                        out.push_back(l);
                        // The tail paragraph keeps the split paragraph's alignment and break.
                        l = GtfLine{p.align, tail, p.crlf};
                    } else {
                        // Else the last inserted paragraph ends with the tail and takes the split
                        // paragraph's break; with a single block paragraph both this and the head
                        // step apply to it.
                        l.crlf = p.crlf;
                    }
                }
                const GtfRun f = l.runs.empty() ? p.runs.front() : l.runs.front();
                normalize(l.runs, f.font, f.color);
                out.push_back(l);
            }
            done = true;
        } else {
            out.push_back(p);
        }
        ps = next;
    }
    GtfDoc d;
    d.lines = std::move(out);
    setDoc(d);
    return added;
}

// Puts the caret at the given offset, marks the content changed and redraws; without keepAnchor
// the selection is dropped.
void TFGet::afterEdit(int caretOff, bool keepAnchor) {
    if (!keepAnchor) {
        anchorOffset_ = -1;
        lBlock = false;
    }
    setCaretOffset(caretOff);
    modified_ = true;
    ensureVisible();
    markBlock();
    redraw();
}

// The caret is kept by offset across the rebuild.
void TFGet::setParas(std::vector<GtfLine> paras) {
    GtfDoc d;
    d.lines = std::move(paras);
    int caret = caretOffset();
    setDoc(d);
    setCaretOffset(caret);
}

// Rewraps the current paragraphs, as needed after a resize.
void TFGet::LineAdjust() {
    setParas(parasOf(oLineInit));
    ensureVisible();
    markBlock();
}

// Without a vertical scroll bar, an edit leaving text taller than the client with more than one
// line is undone with a beep and its backup discarded; it returns true then.
bool TFGet::lStopVScroll() {
    if (lVScroll || !oGetBak) return false;
    int total = 0;
    for (TFLine* l = oLineInit; l; l = l->oDown) total += HeightLine(l);
    if (total <= nHeight_ || nLineCount <= 1) return false;
    MessageBeep(0);
    restore(*oGetBak);
    oGetBak.reset();
    lBak = false;
    ensureVisible();
    markBlock();
    redraw();
    return true;
}

// ---- typing ---------------------------------------------------------------------------

void TFGet::Char(unsigned char c) {
    // GTF markup bytes cannot be typed.
    if (c == kFieldEnd || c == kSectionEnd || c == kFontMark || c == kColorMark || c == kAlignMark) return;
    if (!beginEdit(true)) return;
    auto [from, to] = selection();
    if (from < to) eraseRange(from, to);
    int off = from < to ? from : caretOffset();
    setCaretOffset(off);
    // In overwrite mode the character at the caret is erased first, except at the end of a display
    // line.
    if (!lInsert && nLineCol < oLine->Len()) eraseRange(off, off + 1);
    Paras paras = parasOf(oLineInit);
    int ps = 0;
    for (auto& p : paras) {
        int len = runsLen(p.runs);
        // The first paragraph that contains the offset receives the character in the typing
        // format.
        if (off >= ps && off <= ps + len) {
            insertChar(p.runs, off - ps, char(c), hFont, nColor);
            break;
        }
        ps += len + (p.crlf ? 1 : 0);
    }
    GtfDoc d;
    d.lines = std::move(paras);
    setDoc(d);
    // The caret goes after the new character.
    afterEdit(off + 1);
    if (lStopVScroll()) return;
    CheckState();
    locate();
}

void TFGet::String(const std::string& text) {
    if (!beginEdit(true)) return;
    bool saved = lBak;
    // Each character gets its own backup, so without a vertical scroll bar lStopVScroll undoes
    // just a character that does not fit and the rest are still tried; the backup from before the
    // whole string is put back for UnDo.
    lBak = true;   // one backup for the whole text
    auto snap = std::move(oGetBak);
    for (unsigned char c : text) {
        oGetBak = snapshot();
        lBak = true;
        Char(c);
    }
    oGetBak = std::move(snap);
    lBak = saved;
    lStopVScroll();
}

void TFGet::Return() {
    if (!beginEdit(true)) return;
    auto [from, to] = selection();
    if (from < to) eraseRange(from, to);
    int off = from < to ? from : caretOffset();
    GtfDoc block;
    // The block's only font is the typing font, so insertDoc maps it to an equal entry of the
    // table.
    GtfFont cur = aFonts[size_t(hFont)].desc;
    block.fonts = {cur};
    // Two empty paragraphs, the first with a break, split the paragraph at the offset and add
    // exactly one unit.
    block.lines = {GtfLine{nAlign, {GtfRun{{}, 0, nColor}}, true}, GtfLine{nAlign, {GtfRun{{}, 0, nColor}}, false}};
    // at the end of a line the new paragraph takes the current alignment
    setCaretOffset(off);
    bool atEnd = nLineCol == oLine->Len();
    int added = insertDoc(off, block);
    // When the caret was at the end of its line, every line of the new paragraph up to its hard
    // break takes nAlign.
    if (atEnd && !lHScroll) {
        auto [l, c] = posOf(off + added);
        for (TFLine* x = l; x; x = x->oDown) {
            x->nAlign = nAlign;
            if (x->lCRLF) break;
        }
    }
    afterEdit(off + added);
    if (lStopVScroll()) return;
    CheckState();
    locate();
}

// The deletions: a selection goes first; else the range [from, to) of the
// text, nothing when it is empty (the text's start or end).
void TFGet::deleteKey(int from, int to) {
    if (lReadOnly) return;
    auto [a, b] = selection();
    if (a < b) {
        DelBlock();
        return;
    }
    // The range is clamped to the text, so Backspace at offset 0 and Delete at the end do nothing.
    from = std::max(from, 0);
    to = std::min(to, totalOffset());
    if (from >= to) return;
    beginEdit(true);
    eraseRange(from, to);
    afterEdit(from);
    lStopVScroll();
    CheckState();
    locate();
}

// At a hard break this removes the break and joins the two paragraphs.
void TFGet::Delete() { deleteKey(caretOffset(), caretOffset() + 1); }
void TFGet::BackSpace() { deleteKey(caretOffset() - 1, caretOffset()); }
// From the start of the caret's display line, not of its paragraph.
void TFGet::DeleteInit() { deleteKey(offsetOf(oLine, 0), caretOffset()); }
void TFGet::DeleteEnd() { deleteKey(caretOffset(), offsetOf(oLine, oLine->Len())); }

// The mode is static, so it changes for every control.
void TFGet::ToggleInsert() {
    lInsert = !lInsert;
    redraw();
}

// ---- selection ------------------------------------------------------------------------

std::pair<int, int> TFGet::selection() const {
    // Without an anchor the selection is the empty range (0, 0).
    if (anchorOffset_ < 0) return {0, 0};
    int c = caretOffset();
    return {std::min(c, anchorOffset_), std::max(c, anchorOffset_)};
}

// The anchor's row and column are recorded with its offset.
void TFGet::setAnchor(int offset) {
    anchorOffset_ = offset;
    lBlock = true;
    auto [l, c] = posOf(offset);
    nLineRowBlock = nLine(l);
    nLineColBlock = c;
}

void TFGet::clearBlock() {
    anchorOffset_ = -1;
    lBlock = false;
    markBlock();
}

// Stores for each display line the columns of the selection that fall on it, or none, for Paint;
// hard breaks belong to no line.
void TFGet::markBlock() {
    auto [from, to] = selection();
    int off = 0;
    for (TFLine* l = oLineInit; l; l = l->oDown) {
        int len = l->Len();
        int a = std::max(from, off), b = std::min(to, off + len);
        if (from < to && a < b) l->aBlock = std::make_pair(a - off, b - off);
        else l->aBlock.reset();
        off += len + (l->lCRLF ? 1 : 0);
    }
}

void TFGet::BlockUp() {
    // The first extension anchors the selection at the caret.
    if (anchorOffset_ < 0) setAnchor(caretOffset());
    lBlock = true;
    markBlock();
    redraw();
}

void TFGet::BlockDown() {
    clearBlock();
    redraw();
}

// The word is the longest stretch of bytes other than space and tab around the caret in its
// paragraph; in "foo bar" with the caret at 5, "bar" (4 to 7) is selected, and a caret between two
// blanks selects nothing.
void TFGet::BlockWord() {
    Paras paras = parasOf(oLineInit);
    int off = caretOffset(), ps = 0;
    for (const auto& p : paras) {
        std::string t = parText(p);
        int len = int(t.size());
        if (off >= ps && off <= ps + len) {
            int c = off - ps, a = c, b = c;
            while (a > 0 && !isBlank(t[size_t(a - 1)])) --a;
            while (b < len && !isBlank(t[size_t(b)])) ++b;
            if (a == b) return;
            setAnchor(ps + a);
            setCaretOffset(ps + b);
            // Selecting ends the run of typing, so the next key takes a new backup.
            lBak = false;
            markBlock();
            takeFormat();
            redraw();
            locate();
            return;
        }
        ps += len + (p.crlf ? 1 : 0);
    }
}

void TFGet::DelBlock() {
    auto [from, to] = selection();
    if (from >= to || lReadOnly) return;
    beginEdit();
    eraseRange(from, to);
    afterEdit(from);
    lStopVScroll();
    CheckState();
    locate();
}

// The selection as GTF with a table of only the fonts it uses; nothing when it is empty.
std::string TFGet::GetBlock() const {
    auto [from, to] = selection();
    if (from >= to) return {};
    return writeGtf(docOf(from, to, true));
}

void TFGet::PutBlock(const std::string& gtf) {
    // Fonts the GTF does not give take the typing font.
    auto doc = readGtfOrSay(gtf, aFonts[size_t(hFont)].desc, nColor);
    if (!doc) return;
    insertBlockAtCaret(*doc);
}

void TFGet::insertBlockAtCaret(const GtfDoc& block) {
    int off = caretOffset();
    int added = insertDoc(off, block);
    afterEdit(off + added);
}

// The selected columns of each paragraph take the given font and colour; an attribute passed as
// nullopt is left as it is, and the caret is kept by offset.
void TFGet::FormatBlock(std::optional<int> font, std::optional<COLORREF> color) {
    auto [from, to] = selection();
    if (from >= to) return;
    Paras paras = parasOf(oLineInit);
    int ps = 0;
    for (auto& p : paras) {
        int len = runsLen(p.runs);
        int a = std::max(from - ps, 0), b = std::min(to - ps, len);
        if (a < b) {
            Runs r = slice(p.runs, 0, a), mid = slice(p.runs, a, b), tail = slice(p.runs, b, len);
            for (auto& x : mid) {
                if (font) x.font = *font;
                if (color) x.color = *color;
            }
            r.insert(r.end(), mid.begin(), mid.end());
            r.insert(r.end(), tail.begin(), tail.end());
            normalize(r, hFont, nColor);
            p.runs = r;
        }
        ps += len + (p.crlf ? 1 : 0);
    }
    setParas(std::move(paras));
}

void TFGet::VisibleBlock(bool show) {
    blockVisible_ = show;
    redraw();
}

void TFGet::SelectAll() {
    int end = totalOffset();
    // Already all selected: nothing to do.
    if (anchorOffset_ == 0 && caretOffset() == end) return;
    lBak = false;
    setAnchor(0);
    setCaretOffset(end);
    markBlock();
    ensureVisible();
    redraw();
    locate();
}

// ---- clipboard ------------------------------------------------------------------------

void TFGet::clipboardSet(const std::string& gtf) {
    // A GTF that cannot become plain text shows an alert and leaves that form empty; a string that
    // is not GTF gives an empty RTF form.
    Result<std::string> plain = GTFTOTXT(gtf);
    if (!plain) msgAlert(plain.message());
    std::string text = plain ? *plain : std::string();
    std::string rtf = gtfToRtf(std::string_view(gtf)).value_or(std::string());
    SetClipboardForms({{CF_TEXT, text}, {gtfFormat(), gtf}, {rtfFormat(), rtf}});
}

void TFGet::Copy() {
    std::string block = GetBlock();
    if (block.empty()) return;
    clipboardSet(block);
    locate();
}

void TFGet::Cut() {
    if (lReadOnly) return;
    // The selection is copied first, then deleted through Del.
    Copy();
    Del();
}

void TFGet::Del() {
    if (lReadOnly) return;
    DelBlock();
    changed(0, 0);
}

void TFGet::Paste(const std::string& text) {
    if (lReadOnly) return;
    // Pasted text without its own fonts takes the typing font and colour.
    GtfFont cur = aFonts[size_t(hFont)].desc;
    std::optional<GtfDoc> block;
    // The clipboard forms are tried in the order GTF, RTF, plain text; plain text passes through
    // TXTTOGTF with the current alignment.
    if (!text.empty()) {
        // the argument is pasted; the user's clipboard is left as it is
        if (isGtf(text)) block = readGtfOrSay(text, cur, nColor);
        else block = parseGtf(TXTTOGTF(text, nAlign, cur, nColor), cur, nColor).doc;
    } else if (auto g = GetClipboardForm(gtfFormat())) {
        block = readGtfOrSay(*g, cur, nColor);
    } else if (auto r = GetClipboardForm(rtfFormat())) {
        block = rtfToGtfDoc(*r, cur, nColor);
    } else if (auto t = GetClipboardForm(CF_TEXT)) {
        block = parseGtf(TXTTOGTF(*t, nAlign, cur, nColor), cur, nColor).doc;
    }
    // A form that fails to read, or no form at all, leaves the content unchanged.
    if (!block) return;
    beginEdit();
    auto [from, to] = selection();
    if (from < to) {
        eraseRange(from, to);
        setCaretOffset(from);
    }
    // The selection is being replaced, so the anchor is dropped before inserting.
    anchorOffset_ = -1;
    insertBlockAtCaret(*block);
    if (!lStopVScroll()) redraw();
    changed(0, 0);
    CheckState();
    locate();
}

// The current state is swapped with the backup, so a second UnDo brings the edit back.
void TFGet::UnDo() {
    if (!oGetBak) return;
    auto current = snapshot();
    restore(*oGetBak);
    oGetBak = std::move(current);
    lBak = false;
    modified_ = true;
    ensureVisible();
    markBlock();
    takeFormat();
    redraw();
    CheckState();
    locate();
}

// ---- find -----------------------------------------------------------------------------

bool TFGet::Find(const std::string& text, bool next) {
    // Case-sensitive byte search inside each paragraph, so a match never spans a break. With next
    // the search starts at the caret, which a hit leaves at its end, so repeated calls find the
    // following matches.
    if (text.empty()) return false;
    int start = next ? caretOffset() : 0;
    Paras paras = parasOf(oLineInit);
    int ps = 0;
    for (const auto& p : paras) {
        std::string t = parText(p);
        int len = int(t.size());
        if (start <= ps + len) {
            size_t from = size_t(std::max(0, start - ps));
            size_t hit = t.find(text, from);
            if (hit != std::string::npos) {
                setAnchor(ps + int(hit));
                setCaretOffset(ps + int(hit + text.size()));
                lBak = false;
                markBlock();
                ensureVisible();
                redraw();
                locate();
                return true;
            }
        }
        ps += len + (p.crlf ? 1 : 0);
    }
    return false;
}

// ---- format ---------------------------------------------------------------------------

void TFGet::SetFormat(std::optional<GtfFont> font, std::optional<COLORREF> color) {
    // The given font and colour become the typing format and, with a selection, are also applied
    // to it, after which the selection is dropped.
    if (lReadOnly) return;
    beginEdit();
    std::optional<int> fi;
    if (font) {
        // The font is found in or added to the table first, so hFont and the selection use the
        // same index.
        fi = fontIndex(*font);
        hFont = *fi;
    }
    if (color) nColor = *color;
    auto [from, to] = selection();
    if (from < to) {
        FormatBlock(fi, color);
        anchorOffset_ = -1;
        lBlock = false;
        modified_ = true;
        if (lStopVScroll()) return;
    }
    ensureVisible();
    markBlock();
    redraw();
    if (bFormat) bFormat(hFont, nColor, nAlign);
    CheckState();
    locate();
}

// The alignment applies to every paragraph the range touches, both ends included, so a caret
// without a selection aligns its own paragraph.
void TFGet::SetAlign(int align) {
    if (lReadOnly) return;
    beginEdit();
    nAlign = lHScroll ? 0 : std::clamp(align, 0, 2);
    auto [from, to] = selection();
    if (from >= to) from = to = caretOffset();
    Paras paras = parasOf(oLineInit);
    int ps = 0;
    for (auto& p : paras) {
        int len = runsLen(p.runs);
        if (to >= ps && from <= ps + len) p.align = nAlign;
        ps += len + (p.crlf ? 1 : 0);
    }
    setParas(std::move(paras));
    modified_ = true;
    ensureVisible();
    markBlock();
    redraw();
    CheckState();
    locate();
}

void TFGet::GetFontColor() {
    // The dialog starts from the typing format; pixel heights become points at 96 per inch by
    // integer division: 16 pixels give (1152 + 48) / 96 = 12 points.
    const GtfFont& cur = aFonts[size_t(hFont)].desc;
    FontChoice init;
    init.face = cur.face;
    init.pointSize = std::max(1, (std::abs(cur.height) * 72 + 48) / 96);
    init.weight = cur.bold ? 700 : 400;
    init.italic = cur.italic;
    init.underline = cur.underline;
    init.strikeOut = cur.strikeOut;
    init.color = nColor;
    VisibleBlock(true);
    auto chosen = ChooseFont(hWnd, init);
    if (chosen) {
        GtfFont f;
        f.face = chosen->face;
        // Points back to a negative pixel height: 12 points give -((1152 + 36) / 72) = -16. Any
        // weight other than 400 counts as bold.
        f.height = -((chosen->pointSize * 96 + 36) / 72);
        f.width = 0;
        f.bold = chosen->weight != 400;
        f.italic = chosen->italic;
        f.underline = chosen->underline;
        f.strikeOut = chosen->strikeOut;
        SetFormat(f, chosen->color);
    }
    if (hWnd) kit::SetFocus(hWnd);
}

void TFGet::GetColor() {
    COLORREF start = nColor + 1;
    auto chosen = ChooseColor(hWnd, start);
    if (chosen && *chosen != start) SetFormat(std::nullopt, *chosen);
    if (hWnd) kit::SetFocus(hWnd);
}

// A wait cursor shows while the pages print; without a printer DC only an alert is shown.
void TFGet::Print() {
    auto prn = print::TPrinter::New("Notes");
    if (!prn->hDC) {
        ctb::msgAlert("Printer not ready!");
        return;
    }
    HCURSOR old = SetCursor(LoadCursor(StdCursor::Wait));
    PrintOn(*prn);
    prn->End();
    SetCursor(old ? old : LoadCursor(StdCursor::Arrow));
}

void TFGet::PrintOn(print::TPrinter& prn) {
    if (!prn.hDC || !oLineInit) return;
    HDC pdc = prn.hDC;
    // Printer fonts: the table's fonts scaled from the screen's resolution
    // to the printer's, in the control's character set.
    HDC sdc = hGetDC ? hGetDC : kit::GetDC(nullptr);
    // Screen resolution, taken as 96 per inch when the device reports none.
    int sx = GetDeviceCaps(sdc, LOGPIXELSX), sy = GetDeviceCaps(sdc, LOGPIXELSY);
    if (!hGetDC) kit::ReleaseDC(nullptr, sdc);
    if (sx <= 0) sx = 96;
    if (sy <= 0) sy = 96;
    const int px = prn.nLogPixelX(), py = prn.nLogPixelY();
    // Scales a size from one resolution to another, rounded: a height of -16 at 96 per inch is
    // -100 at 600.
    auto scale = [](int v, int to, int from) { return int(std::lround(double(v) * to / from)); };
    struct PrnFont {
        std::shared_ptr<core::TFont> font;
        int height = 1, ascent = 0;
        std::array<int, 256> widths{};
    };
    std::vector<PrnFont> fonts(aFonts.size());
    for (size_t i = 0; i < aFonts.size(); ++i) {
        const GtfFont& d = aFonts[i].desc;
        PrnFont& f = fonts[i];
        f.font = core::TFont::New(faceOf(d), scale(d.width, px, sx), scale(d.height, py, sy), d.bold, d.italic,
                                  d.underline, d.strikeOut, ANSI_CHARSET);
        measureFont(pdc, f.font->hFont, f.height, f.ascent, f.widths);
    }
    const int pageW = prn.nHorzRes(), pageH = prn.nVertRes();

    // One printed line: the characters with their font and colour.
    struct Cell {
        char c;
        int font;
        COLORREF color;
    };
    // Pixel width of cells [from, to) in printer units.
    auto width = [&](const std::vector<Cell>& cells, size_t from, size_t to) {
        int w = 0;
        for (size_t k = from; k < to; ++k) w += fonts[size_t(cells[k].font)].widths[static_cast<unsigned char>(cells[k].c)];
        return w;
    };
    int y = 0;
    prn.StartPage();
    // cut: the row ends where a wider line was cut; its blanks there are
    // neither printed nor counted for the alignment.
    auto printRow = [&](const std::vector<Cell>& cells, size_t from, size_t to, int align, int emptyFont, bool cut) {
        int h = 1, ascent = 0;
        // An empty row takes the height of its line's first font.
        if (from == to) {
            h = fonts[size_t(emptyFont)].height;
        } else {
            for (size_t k = from; k < to; ++k) {
                h = std::max(h, fonts[size_t(cells[k].font)].height);
                ascent = std::max(ascent, fonts[size_t(cells[k].font)].ascent);
            }
        }
        // A row that does not fit starts a new page unless it is the page's first row, so an
        // over-tall row is still printed.
        if (y > 0 && y + h > pageH) {
            prn.EndPage();
            prn.StartPage();
            y = 0;
        }
        size_t end = to;
        if (cut)
            while (end > from && cells[end - 1].c == ' ') --end;
        int w = width(cells, from, end);
        // Centred and right rows are placed within the page width; left rows start at 0.
        int x = align == 2 ? pageW - w : align == 1 ? (pageW - w) / 2 : 0;
        // Consecutive cells of one font and colour go out in one call, each font placed on the
        // row's common baseline.
        for (size_t k = from; k < end;) {
            size_t e = k;
            while (e < end && cells[e].font == cells[k].font && cells[e].color == cells[k].color) ++e;
            const PrnFont& f = fonts[size_t(cells[k].font)];
            std::string text;
            for (size_t j = k; j < e; ++j) text += cells[j].c;
            prn.Say(y + ascent - f.ascent, x, text, f.font, std::nullopt, cells[k].color, TRANSPARENT, 0);
            x += width(cells, k, e);
            k = e;
        }
        y += h;
    };
    // Each display line is printed, cut further when the page is narrower than it.
    for (TFLine* l = oLineInit; l; l = l->oDown) {
        std::vector<Cell> cells;
        int emptyFont = 0;
        for (size_t i = 0; i < l->aText.size(); ++i) {
            int font = l->aFonts[i] >= 0 && size_t(l->aFonts[i]) < fonts.size() ? l->aFonts[i] : 0;
            if (i == 0) emptyFont = font;
            for (char c : l->aText[i]) cells.push_back(Cell{c, font, l->aColors[i]});
        }
        // A line wider than the page goes on below: cut after the last
        // blank that lets it fit, else after as many characters as fit.
        size_t from = 0;
        do {
            size_t to = cells.size(), lastBlank = 0;
            int w = 0;
            for (size_t k = from; k < cells.size(); ++k) {
                int cw = fonts[size_t(cells[k].font)].widths[static_cast<unsigned char>(cells[k].c)];
                // A space never forces a cut, so blanks may run past the page edge; lastBlank is
                // the index just after the latest space.
                if (cells[k].c == ' ') {
                    lastBlank = k + 1;
                } else if (w + cw > pageW) {
                    // At least one cell goes in each row, so the loop always advances; an empty
                    // line prints one empty row.
                    to = lastBlank > from ? lastBlank : std::max(k, from + 1);
                    break;
                }
                w += cw;
            }
            printRow(cells, from, to, l->nAlign, emptyFont, to < cells.size());
            from = to;
        } while (from < cells.size());
    }
    prn.EndPage();
    for (auto& f : fonts)
        if (f.font) f.font->End();
}

// ---- navigation -----------------------------------------------------------------------

void TFGet::takeFormat() {
    // The typing format follows the character before the caret, or the first character at column
    // 0; a column past the end uses the last run.
    if (!oLine) return;
    int col = nLineCol > 0 ? nLineCol - 1 : 0;
    int pos = 0;
    for (size_t i = 0; i < oLine->aText.size(); ++i) {
        int len = int(oLine->aText[i].size());
        if (col < pos + len || i + 1 == oLine->aText.size()) {
            hFont = oLine->aFonts[i];
            nColor = oLine->aColors[i];
            break;
        }
        pos += len;
    }
    nAlign = oLine->nAlign;
    if (bFormat) bFormat(hFont, nColor, nAlign);
}

void TFGet::locate() {
    if (bLocate) bLocate(nLineRow, nLineCol);
}

// Text starts one pixel in; only left-aligned lines move with the horizontal scroll, centred and
// right ones are placed on the full width.
int TFGet::lineX(const TFLine* line) const {
    int w = WidthLine(line);
    switch (line->nAlign) {
        case 1: return 1 + (nWidth_ - w) / 2;
        case 2: return 1 + nWidth_ - w;
        default: return 1 - nLeftMargin;
    }
}

// Scrolls so the caret's line is fully in view, then updates the caret pixel position and both
// scroll bars.
void TFGet::ensureVisible() {
    if (!oLine) return;
    nLineRow = nLine(oLine);
    if (nLineRow < nLineFirst) nLineFirst = nLineRow;
    nLineFirst = std::clamp(nLineFirst, 1, std::max(1, nLineCount));
    // the caret's line fully in view
    while (nLineFirst < nLineRow) {
        // Each pass sums the heights from the first visible line to the caret's and moves down one
        // line while they exceed the client height.
        int h = 0;
        TFLine* l = GetLine(nLineFirst);
        for (int n = nLineFirst; l && n <= nLineRow; ++n, l = l->oDown) h += HeightLine(l);
        if (h <= nHeight_) break;
        ++nLineFirst;
    }
    oLineFirst = GetLine(nLineFirst);
    // horizontal
    if (lHScroll) {
        // The left margin follows the caret's pixel column with nCharWidth of slack, and the
        // widest line is measured again.
        int cx = runsWidth(oLine, 0, nLineCol);
        if (cx < nLeftMargin) nLeftMargin = std::max(0, cx - nCharWidth);
        if (cx > nLeftMargin + nWidth_ - 2) nLeftMargin = cx - nWidth_ + nCharWidth;
        nTextWidth = 0;
        for (TFLine* l = oLineInit; l; l = l->oDown) nTextWidth = std::max(nTextWidth, WidthLine(l));
    }
    // caret pixels
    int y = 0;
    // The caret's pixel row is counted from the first visible line.
    for (TFLine* l = oLineFirst; l && l != oLine; l = l->oDown) y += HeightLine(l);
    nRow = y;
    nCol = lineX(oLine) + runsWidth(oLine, 0, nLineCol);
    VScrAdjust();
    HScrAdjust();
}

void TFGet::redraw() {
    if (hWnd) kit::InvalidateRect(hWnd, nullptr, false);
}

// GetKeyState sets the high bit for a pressed key, so the result is negative.
bool TFGet::shiftDown() const { return kit::GetKeyState(VK_SHIFT) < 0; }
bool TFGet::ctrlDown() const { return kit::GetKeyState(VK_CONTROL) < 0; }

// With extend the anchor is set at the old caret unless one exists; without it any selection is
// dropped. After the move the typing format is taken from the new place.
void TFGet::moveCaret(const std::function<void()>& move, bool extend) {
    int before = caretOffset();
    if (extend) {
        if (anchorOffset_ < 0) setAnchor(before);
    } else if (anchorOffset_ >= 0) {
        clearBlock();
    }
    move();
    lBak = false;   // a caret move ends the run of edits
    takeFormat();
    ensureVisible();
    markBlock();
    redraw();
    locate();
}

void TFGet::GoTop() {
    // bBof is called only when the caret was already at the start.
    if (caretOffset() == 0 && bBof) bBof();
    moveCaret([this] { setCaret(oLineInit, 0); }, shiftDown());
}

void TFGet::GoBottom() {
    if (oLine == oLineEnd && nLineCol == oLineEnd->Len() && bEof) bEof();
    moveCaret([this] { setCaret(oLineEnd, oLineEnd->Len()); }, shiftDown());
}

// The caret keeps its pixel column nCol on the new line.
void TFGet::GoLine(int n) {
    moveCaret(
        [this, n] {
            int x = nCol;
            TFLine* l = GetLine(n);
            setCaret(l, LenLineRound(l, x - lineX(l)));
        },
        shiftDown());
}

void TFGet::GoPrevLine() {
    if (nLineRow > 1) GoLine(nLineRow - 1);
    else if (bBof) bBof();
}

void TFGet::GoNextLine() {
    if (nLineRow < nLineCount) GoLine(nLineRow + 1);
    else if (bEof) bEof();
}

void TFGet::GoPrevPage() {
    // The view moves by a page, then the caret by the same number of lines.
    nLineFirst = std::max(1, nLineFirst - nLineVisib);
    GoLine(std::max(1, nLineRow - nLineVisib));
}

void TFGet::GoNextPage() {
    nLineFirst = std::min(std::max(1, nLineCount - nLineVisib + 1), nLineFirst + nLineVisib);
    GoLine(std::min(nLineCount, nLineRow + nLineVisib));
}

void TFGet::GoPrevChar() {
    int off = caretOffset();
    // At offset 0 bBof is called and only the selection is updated.
    if (off == 0) {
        if (bBof) bBof();
        moveCaret([] {}, shiftDown());
        return;
    }
    moveCaret(
        [this] {
            // From a line start the caret goes to the previous line's end when that line ends at a
            // hard break, else one before it, since a wrapped line's end is the same offset as
            // this start.
            if (nLineCol > 0) setCaret(oLine, nLineCol - 1);
            else if (oLine->oUp) setCaret(oLine->oUp, oLine->oUp->Len() - (oLine->oUp->lCRLF ? 0 : 1));
        },
        shiftDown());
}

void TFGet::GoNextChar() {
    if (oLine == oLineEnd && nLineCol >= oLine->Len()) {
        if (bEof) bEof();
        moveCaret([] {}, shiftDown());
        return;
    }
    moveCaret(
        [this] {
            // Within a line the caret moves one column, except onto the end of a wrapped line,
            // where it goes to column 0 of the next line, the same offset. From a wrapped line's
            // end it goes to column 1 of the next line; from a hard break, to column 0.
            if (nLineCol < oLine->Len() && (nLineCol + 1 < oLine->Len() || oLine->lCRLF || !oLine->oDown))
                setCaret(oLine, nLineCol + 1);
            else if (oLine->oDown)
                setCaret(oLine->oDown, nLineCol < oLine->Len() ? 0 : (oLine->lCRLF ? 0 : 1));
        },
        shiftDown());
}

void TFGet::GoBeginLine() {
    moveCaret([this] { setCaret(oLine, 0); }, shiftDown());
}

void TFGet::GoEndLine() {
    moveCaret([this] { setCaret(oLine, oLine->Len()); }, shiftDown());
}

void TFGet::GoPrevWord() {
    moveCaret(
        [this] {
            Paras paras = parasOf(oLineInit);
            std::string all;
            // The text is rebuilt with one '\n' per hard break so that string positions equal
            // offsets.
            for (const auto& p : paras) all += parText(p) + (p.crlf ? "\n" : "");
            // Back over blanks and breaks, then back to the start of the word before them.
            int off = caretOffset();
            while (off > 0 && (isBlank(all[size_t(off - 1)]) || all[size_t(off - 1)] == '\n')) --off;
            while (off > 0 && !isBlank(all[size_t(off - 1)]) && all[size_t(off - 1)] != '\n') --off;
            setCaretOffset(off);
        },
        shiftDown());
}

void TFGet::GoNextWord() {
    moveCaret(
        [this] {
            Paras paras = parasOf(oLineInit);
            std::string all;
            for (const auto& p : paras) all += parText(p) + (p.crlf ? "\n" : "");
            // Forward to the end of the word, then over the blanks and breaks after it.
            int off = caretOffset(), n = int(all.size());
            while (off < n && !isBlank(all[size_t(off)]) && all[size_t(off)] != '\n') ++off;
            while (off < n && (isBlank(all[size_t(off)]) || all[size_t(off)] == '\n')) ++off;
            setCaretOffset(off);
        },
        shiftDown());
}

// ---- scrolling ------------------------------------------------------------------------

void TFGet::LineUp() {
    // Scrolls the view one line; the caret does not move.
    if (!lVScroll || nLineFirst <= 1) return;
    --nLineFirst;
    oLineFirst = GetLine(nLineFirst);
    VScrAdjust();
    redraw();
}

void TFGet::LineDown() {
    if (!lVScroll || nLineFirst >= nLineCount) return;
    ++nLineFirst;
    oLineFirst = GetLine(nLineFirst);
    VScrAdjust();
    redraw();
}

void TFGet::PageUp() { Page(nLineFirst - nLineVisib); }
void TFGet::PageDown() { Page(nLineFirst + nLineVisib); }

// The first visible line is clamped to the line range.
void TFGet::Page(int n) {
    if (!lVScroll) return;
    nLineFirst = std::clamp(n, 1, std::max(1, nLineCount));
    oLineFirst = GetLine(nLineFirst);
    VScrAdjust();
    redraw();
}

void TFGet::TextPos(int pixels) {
    // The margin stays between 0 and the amount by which the widest line exceeds the client width.
    nLeftMargin = std::clamp(pixels, 0, std::max(0, nTextWidth - nWidth_));
    HScrAdjust();
    redraw();
}
void TFGet::TextLeft(int pixels) { TextPos(nLeftMargin - pixels); }
void TFGet::TextRight(int pixels) { TextPos(nLeftMargin + pixels); }

void TFGet::VScrAdjust() {
    if (!hWnd || !lVScroll) return;
    // One line or none gives a range of 0 to 1; otherwise the range is the line numbers, with the
    // first visible line as position.
    if (nLineCount <= 1) SetScrollRange(hWnd, SB_VERT, 0, 1, false);
    else SetScrollRange(hWnd, SB_VERT, 1, nLineCount, false);
    SetScrollPos(hWnd, SB_VERT, nLineFirst, true);
}

void TFGet::HScrAdjust() {
    if (!hWnd || !lHScroll) return;
    SCROLLINFO si;
    si.mask = SIF_RANGE | SIF_PAGE | SIF_POS;
    if (nTextWidth == nWidth_) {
        si.min = 0;
        si.max = 1;
        si.page = UINT(-1);
    } else {
        si.min = 0;
        si.max = nTextWidth;
        si.page = UINT(nWidth_);
    }
    si.pos = nLeftMargin;
    SetScrollInfo(hWnd, SB_HORZ, si, true);
}

// ---- messages -------------------------------------------------------------------------

Value TFGet::HandleEvent(UINT nMsg, WPARAM wParam, LPARAM lParam) {
    // Releasing Shift without having extended the selection drops the anchor the Shift press set.
    if (nMsg == WM_KEYUP && wParam == VK_SHIFT) {
        lShift = false;
        auto [from, to] = selection();
        if (anchorOffset_ >= 0 && from == to) clearBlock();
        return TControl::HandleEvent(nMsg, wParam, lParam);
    }
    return TControl::HandleEvent(nMsg, wParam, lParam);
}

Value TFGet::GetDlgCode(WPARAM wParam) {
    // arrows, characters and Enter are the control's; Tab and Escape the dialog's
    UINT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
    if (wParam == VK_RETURN) code |= DLGC_WANTALLKEYS;
    return Value(int(code));
}

Value TFGet::KeyDown(int nKey, unsigned nFlags) {
    if (capturing_) return TControl::KeyDown(nKey, nFlags);
    bool ctrl = ctrlDown();
    switch (UINT(nKey)) {
        case VK_SHIFT:
            // lShift stops key repeat from moving the anchor while Shift is held.
            if (anchorOffset_ < 0 && !lShift) {
                setAnchor(caretOffset());
                lShift = true;
            }
            break;
        case VK_DELETE:
            if (!lReadOnly) {
                if (ctrl) DeleteEnd();
                else Delete();
                changed(nKey, nFlags);
            }
            break;
        case VK_INSERT:
            ToggleInsert();
            break;
        default: {
            // the moves: without Ctrl, with Ctrl (none: nothing of their own)
            using Move = void (TFGet::*)();
            static const struct {
                UINT vk;
                Move plain, withCtrl;
            } moves[] = {
                {VK_UP, &TFGet::GoPrevLine, nullptr},      {VK_DOWN, &TFGet::GoNextLine, nullptr},
                {VK_LEFT, &TFGet::GoPrevChar, &TFGet::GoPrevWord}, {VK_RIGHT, &TFGet::GoNextChar, &TFGet::GoNextWord},
                {VK_HOME, &TFGet::GoBeginLine, &TFGet::GoTop}, {VK_END, &TFGet::GoEndLine, &TFGet::GoBottom},
                {VK_PRIOR, &TFGet::GoPrevPage, nullptr},   {VK_NEXT, &TFGet::GoNextPage, nullptr},
            };
            for (const auto& m : moves)
                if (m.vk == UINT(nKey)) {
                    // Moves with nullptr in the Ctrl column do nothing under Ctrl.
                    Move f = ctrl ? m.withCtrl : m.plain;
                    if (f) (this->*f)();
                }
            break;
        }
    }
    return TControl::KeyDown(nKey, nFlags);
}

void TFGet::changed(int key, unsigned flags) {
    // bKeyChange takes precedence over bChange.
    if (bKeyChange) bKeyChange(key, flags, *this);
    else if (bChange) bChange(*this);
}

Value TFGet::KeyChar(int nKey, unsigned nFlags) {
    if (capturing_ || lReadOnly) return TControl::KeyChar(nKey, nFlags);
    bool ctrl = ctrlDown();
    auto [from, to] = selection();
    bool block = from < to;
    // Codes 3, 22, 24 and 26 go to Copy, Paste, Cut and UnDo, which act only when there is a
    // selection or backup; 8 and 127 delete backward, 13 splits the paragraph, 9 and 27 are left
    // to the dialog.
    switch (nKey) {
        case 3:
            if (block) Copy();
            break;
        case 22: Paste(); break;
        case 24:
            if (block) Cut();
            break;
        case 26:
            if (oGetBak) UnDo();
            break;
        case 8:
        case 127:
            // With Ctrl, or code 127, the text from the line start to the caret is deleted; else
            // one character.
            if (ctrl || nKey == 127) DeleteInit();
            else BackSpace();
            break;
        case 13: Return(); break;
        case 9:
        case 27: break;
        default:
            if (nKey >= 32 && nKey < 256) Char(static_cast<unsigned char>(nKey));
            break;
    }
    // With a change callback set, it sees every character and the default handling is skipped.
    if (bKeyChange || bChange) {
        changed(nKey, nFlags);
        return Value(0);
    }
    // Enter is not passed on, so the dialog does not act on it.
    if (nKey == 13) return Value(0);   // the paragraph is ours
    return TControl::KeyChar(nKey, nFlags);
}

Value TFGet::GotFocus(HWND prev) {
    focusShown_ = true;
    TControl::GotFocus(prev);
    redraw();
    return Value();
}

Value TFGet::LostFocus(HWND next) {
    // only a content the user changed goes back to the bound value, so a
    // stored text the control could not read is never overwritten
    if (bSetGet && modified_) {
        Value v(GetTextFormat());
        bSetGet(&v);
    }
    focusShown_ = false;
    redraw();
    return TControl::LostFocus(next);
}

// The row is in pixels from the first visible line; a negative row takes the line above it.
void TFGet::pointToCaret(int row, int col) {
    int y = 0;
    TFLine* l = oLineFirst ? oLineFirst : oLineInit;
    if (row < 0) {
        l = oLineFirst && oLineFirst->oUp ? oLineFirst->oUp : l;
    } else {
        while (l->oDown && y + HeightLine(l) <= row) {
            y += HeightLine(l);
            l = l->oDown;
        }
    }
    setCaret(l, LenLineRound(l, col - lineX(l)));
}

Value TFGet::LButtonDown(int row, int col, unsigned flags) {
    if (lDesign) return TControl::LButtonDown(row, col, flags);
    // A plain click drops the selection and anchors a new empty one at the clicked point, so a
    // drag extends from there; a Shift click keeps the existing anchor or anchors at the old
    // caret.
    bool shift = (flags & MK_SHIFT) != 0;
    if (!shift) clearBlock();
    if (kit::GetFocus() != hWnd) kit::SetFocus(hWnd);
    int before = caretOffset();
    pointToCaret(row, col);
    if (shift) {
        if (anchorOffset_ < 0) setAnchor(before);
    } else {
        setAnchor(caretOffset());
    }
    lBak = false;
    takeFormat();
    ensureVisible();
    markBlock();
    redraw();
    locate();
    // The mouse is captured until the button is released.
    kit::SetCapture(hWnd);
    capturing_ = true;
    return Value(0);
}

Value TFGet::MouseMove(int row, int col, unsigned flags) {
    if (!capturing_) {
        Value r = TControl::MouseMove(row, col, flags);
        kit::SetCursor(oCursor && oCursor->hCursor ? oCursor->hCursor : kit::LoadCursor(kit::StdCursor::IBeam));
        return r;
    }
    // coordinates come in 16 bits: above or left of the control they are negative
    if (row > 32767) row -= 65536;
    if (col > 32767) col -= 65536;
    dragRow_ = row;
    dragCol_ = col;
    dragTo(row, col);
    // above or below the control the text keeps scrolling while the button is down
    bool outside = (row < 0 && nLineRow > 1) || (row >= nHeight_ && nLineRow < nLineCount);
    // The timer repeats dragTo every 30 ms while the pointer stays outside.
    if (outside && !dragTimer_) dragTimer_ = kit::SetTimer(hWnd, kDragTimer, 30);
    return Value(0);
}

void TFGet::dragTo(int row, int col) {
    // Outside the control the caret moves one line per call toward the pointer, keeping the
    // pointer's column.
    if (row < 0 && oLine->oUp) setCaret(oLine->oUp, LenLineRound(oLine->oUp, col - lineX(oLine->oUp)));
    else if (row >= nHeight_ && oLine->oDown) setCaret(oLine->oDown, LenLineRound(oLine->oDown, col - lineX(oLine->oDown)));
    else if (row >= 0 && row < nHeight_) pointToCaret(row, col);
    ensureVisible();
    markBlock();
    redraw();
    locate();
}

Value TFGet::Timer(WPARAM nId, LPARAM lParam) {
    if (nId != kDragTimer) return TControl::Timer(nId, lParam);
    bool outside = (dragRow_ < 0 && nLineRow > 1) || (dragRow_ >= nHeight_ && nLineRow < nLineCount);
    // The timer stops when the capture ended, the pointer came back, the first or last line was
    // reached, or the button is up.
    if (!capturing_ || !outside || !(kit::GetKeyState(VK_LBUTTON) < 0)) {
        kit::KillTimer(hWnd, kDragTimer);
        dragTimer_ = 0;
        return Value(0);
    }
    dragTo(dragRow_, dragCol_);
    return Value(0);
}

Value TFGet::LButtonUp(int row, int col, unsigned flags) {
    if (capturing_) {
        capturing_ = false;
        kit::ReleaseCapture();
        if (dragTimer_) kit::KillTimer(hWnd, kDragTimer);
        dragTimer_ = 0;
        auto [from, to] = selection();
        // A click without a drag leaves no selection.
        if (anchorOffset_ >= 0 && from == to) clearBlock();
        takeFormat();
        redraw();
    }
    return TControl::LButtonUp(row, col, flags);
}

Value TFGet::LDblClick(int row, int col, unsigned flags) {
    // The caret moves to the click and the word around it is selected.
    pointToCaret(row, col);
    clearBlock();
    BlockWord();
    return Value(0);
}

std::shared_ptr<core::TMenu> TFGet::PopupMenu() {
    using core::TMenu;
    using core::TMenuItem;
    // Each item has an action and, for several, a predicate that enables it: undo with a backup,
    // cut, copy and delete with a selection, paste with a known clipboard form, editing items only
    // when not read-only, and centre and right only without horizontal scrolling.
    auto m = TMenu::New(true, this);
    auto block = [this] {
        auto [a, b] = selection();
        return a < b;
    };
    m->AddItem("&Annulla digitazione", [this](TMenuItem&) { UnDo(); return Value(); },
               [this] { return Value(oGetBak != nullptr && !lReadOnly); });
    m->AddSeparator();
    m->AddItem("&Taglia", [this](TMenuItem&) { Cut(); return Value(); },
               [this, block] { return Value(block() && !lReadOnly); });
    m->AddItem("&Copia", [this](TMenuItem&) { Copy(); return Value(); }, [block] { return Value(block()); });
    m->AddItem("&Incolla", [this](TMenuItem&) { Paste(); return Value(); },
               [this] {
                   return Value(!lReadOnly && (ClipboardHasForm(CF_TEXT) || ClipboardHasForm(gtfFormat()) ||
                                               ClipboardHasForm(rtfFormat())));
               });
    m->AddItem("&Cancella", [this](TMenuItem&) { Del(); return Value(); },
               [this, block] { return Value(block() && !lReadOnly); });
    m->AddSeparator();
    m->AddItem("&Carattere...", [this](TMenuItem&) { GetFontColor(); return Value(); },
               [this] { return Value(!lReadOnly); });
    auto sub = m->AddPopup("&Allinea Testo", [this] { return Value(!lReadOnly); });
    sub->AddItem("&A Sinistra", [this](TMenuItem&) { SetAlign(0); return Value(); });
    sub->AddItem("&Centra", [this](TMenuItem&) { SetAlign(1); return Value(); }, [this] { return Value(!lHScroll); });
    sub->AddItem("&A Destra", [this](TMenuItem&) { SetAlign(2); return Value(); }, [this] { return Value(!lHScroll); });
    m->AddSeparator();
    m->AddItem("&Stampa", [this](TMenuItem&) { Print(); return Value(); });
    m->AddSeparator();
    m->AddItem("&Seleziona Tutto", [this](TMenuItem&) { SelectAll(); return Value(); });
    return m;
}

Value TFGet::RButtonDown(int row, int col, unsigned flags) {
    if (kit::GetFocus() != hWnd) kit::SetFocus(hWnd);
    // When the focus cannot be taken nothing happens; bRClicked, when set, replaces the menu.
    if (kit::GetFocus() != hWnd) return Value();
    if (bRClicked) return bRClicked(row, col, flags, *this);
    popup_ = PopupMenu();
    popup_->Activate(row - 60, col, this);
    return Value(0);
}

Value TFGet::ReSize(int type, int width, int height) {
    // Type 1 is skipped; a change of client size recomputes the text width, the page step and the
    // wrapping.
    if (hWnd && type != 1) {
        RECT r{};
        GetClientRect(hWnd, &r);
        int w = std::max(1, r.width() - 2);
        if (w != nWidth_ || r.height() != nHeight_) {
            nWidth_ = w;
            nHeight_ = r.height();
            nLineVisib = std::max(1, nHeight_ / 18);
            if (oLineInit) {
                LineAdjust();
                redraw();
            }
        }
    }
    return TControl::ReSize(type, width, height);
}

// The scroll bars: arrows by a line (14 pixels sideways), the track by a
// page, the thumb to its position.
Value TFGet::VScroll(WPARAM wParam, LPARAM) { return scrollBar(true, LOWORD(wParam), int(HIWORD(wParam))); }
Value TFGet::HScroll(WPARAM wParam, LPARAM) { return scrollBar(false, LOWORD(wParam), int(HIWORD(wParam))); }

// Thumb codes set the position directly; codes up to SB_PAGEDOWN move by a line or a page,
// sideways by nCharWidth or the client width in pixels.
Value TFGet::scrollBar(bool vertical, UINT code, int pos) {
    if (code == SB_THUMBPOSITION || code == SB_THUMBTRACK) {
        if (vertical) Page(pos);
        else TextPos(pos);
    } else if (code <= SB_PAGEDOWN) {
        bool back = code == SB_LINEUP || code == SB_PAGEUP;
        bool line = code == SB_LINEUP || code == SB_LINEDOWN;
        if (!vertical) TextPos(nLeftMargin + (back ? -1 : 1) * (line ? nCharWidth : nWidth_));
        else if (line) back ? LineUp() : LineDown();
        else back ? PageUp() : PageDown();
    }
    return Value(0);
}

Value TFGet::Destroy() {
    // The measuring DC taken in Default is released here.
    if (hGetDC && hWnd) kit::ReleaseDC(hWnd, hGetDC);
    hGetDC = nullptr;
    if (popup_) popup_.reset();
    return TControl::Destroy();
}

// ---- painting -------------------------------------------------------------------------

Value TFGet::Paint() {
    // Without hDC nothing is drawn; otherwise the background, then each line from the first
    // visible one to the client bottom, then the caret.
    HDC dc = hDC;
    if (!dc) return Value(0);
    RECT cr{};
    GetClientRect(hWnd, &cr);
    HBRUSH bg = CreateSolidBrush(nClrPane);
    FillRect(dc, &cr, bg);
    DeleteObject(bg);
    // The selection shows only when made visible and, with lFocusBlock, only while focused.
    bool showBlock = blockVisible_ && (focusShown_ || !lFocusBlock);
    COLORREF hiBack = GetSysColor(COLOR_HIGHLIGHT), hiText = GetSysColor(COLOR_HIGHLIGHTTEXT);
    int y = 0;
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    for (TFLine* l = oLineFirst ? oLineFirst : oLineInit; l && y < cr.height(); l = l->oDown) {
        int h = HeightLine(l), ascent = 0;
        // The line's largest ascent puts every run on one baseline.
        for (int f : l->aFonts) ascent = std::max(ascent, aFonts[size_t(f)].nAscent);
        int x = lineX(l), col = 0;
        for (size_t i = 0; i < l->aText.size(); ++i) {
            const TFFont& f = aFonts[size_t(l->aFonts[i])];
            SelectObject(dc, HGDIOBJ(f.hFont));
            const std::string& t = l->aText[i];
            int ty = y + ascent - f.nAscent;
            // the run in up to three pieces: before, inside and after the selection
            int a = 0, b = 0;
            if (showBlock && l->aBlock) {
                // aBlock holds line columns and col is the run's first column, so these are the
                // run's selected columns, clamped to it.
                a = std::clamp(l->aBlock->first - col, 0, int(t.size()));
                b = std::clamp(l->aBlock->second - col, 0, int(t.size()));
            }
            int pieces[4] = {0, a, b, int(t.size())};
            for (int k = 0; k < 3; ++k) {
                int s = pieces[k], e = pieces[k + 1];
                if (s >= e) continue;
                int w = 0;
                for (int c = s; c < e; ++c) w += f.widths[static_cast<unsigned char>(t[size_t(c)])];
                if (k == 1) {
                    // The selected piece is drawn on a highlight rectangle of the line's full
                    // height.
                    SetBkMode(dc, OPAQUE);
                    SetBkColor(dc, hiBack);
                    SetTextColor(dc, hiText);
                    RECT hr{x, y, x + w, y + h};
                    HBRUSH hb = CreateSolidBrush(hiBack);
                    FillRect(dc, &hr, hb);
                    DeleteObject(hb);
                } else {
                    SetBkMode(dc, TRANSPARENT);
                    SetTextColor(dc, l->aColors[i]);
                }
                TextOut(dc, x, ty, t.data() + s, e - s);
                x += w;
            }
            col += int(t.size());
        }
        // the caret
        if (l == oLine && focusShown_) {
            int cx = lineX(l) + runsWidth(l, 0, nLineCol);
            int cw = 1;
            // In insert mode the caret is 2 pixels wide; in overwrite mode it covers the character
            // under it.
            if (!lInsert && nLineCol < l->Len()) cw = std::max(1, runsWidth(l, nLineCol, nLineCol + 1));
            RECT caret{cx, y, cx + (lInsert ? 2 : cw), y + h};
            InvertRect(dc, &caret);
        }
        y += h;
    }
    return Value(0);
}

}  // namespace ctb::fget
