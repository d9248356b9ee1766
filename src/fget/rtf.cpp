/*
 * Converts between the GTF document model and RTF text, in both directions. Writing walks the
 * document's lines and runs twice. The first pass collects the distinct face names and colours, in
 * order of first use, into the RTF font and colour tables. The second emits one \pard per
 * paragraph and one braced group per run that restates its whole character format. Reading is a
 * single pass by Reader, which keeps a stack of character states for RTF groups, sends each plain
 * character to the font table, the colour table or the body according to the current destination,
 * and appends it to the current line's last run when font and colour match.
 */
#include "fget/rtf.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

#include "rt/codepage.h"

namespace ctb::fget {

// Compares only the first five characters; a shorter string yields a shorter substring and so
// never matches.
bool isRtf(std::string_view s) { return s.substr(0, 5) == "{\\rtf"; }

// The sign of the height is ignored and a zero height counts as 16 pixels; the result rounds half
// up, so a height of -16 gives (48 + 1) / 2 = 24 half points and 13 gives 20.
int halfPointsOfHeight(int height) {
    int px = std::abs(height);
    if (px == 0) px = 16;
    return (px * 3 + 1) / 2;
}

// Inverse of halfPointsOfHeight with a negative result: zero or negative input counts as 24 half
// points, and 24 gives -((48 + 1) / 3) = -16, so 16 pixels survive a round trip; 20 gives -13.
int heightOfHalfPoints(int halfPoints) {
    if (halfPoints <= 0) halfPoints = 24;
    return -((halfPoints * 2 + 1) / 3);
}

// ---- writing -------------------------------------------------------------------------

namespace {

// Backslash and braces get a backslash, a tab becomes the \tab control word with a space
// delimiter, bytes from 0x80 up become \'hh in lowercase hex (0xE9 gives \'e9), and the remaining
// bytes below 0x20, CR and LF included, are dropped.
void escapeText(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    for (unsigned char c : text) {
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += char(c);
        } else if (c == '\t') {
            out += "\\tab ";
        } else if (c >= 0x80) {
            out += "\\'";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else if (c >= 0x20) {
            out += char(c);
        }
        // other control bytes are not text
    }
}

}  // namespace

// A run's RTF font number is the position of its face in faces, and its \cf number is the position
// of its colour in colours plus one, because the colour table starts with an empty entry.
std::string gtfToRtf(const GtfDoc& doc) {
    // faces and colours used
    std::vector<std::string> faces;
    std::vector<std::uint32_t> colours;
    // A font index outside the document's table yields "Arial" and an empty face "system"; GTF
    // fonts sharing a face share one table entry, as size and style are written per run.
    auto faceOf = [&](int font) -> std::string {
        if (font < 0 || size_t(font) >= doc.fonts.size()) return "Arial";
        const std::string& f = doc.fonts[size_t(font)].face;
        return f.empty() ? std::string("system") : f;
    };
    for (const auto& line : doc.lines)
        for (const auto& run : line.runs) {
            std::string face = faceOf(run.font);
            // Linear searches keep first-use order; the cost grows with the square of the number
            // of distinct faces and colours.
            if (std::find(faces.begin(), faces.end(), face) == faces.end()) faces.push_back(face);
            if (std::find(colours.begin(), colours.end(), run.color) == colours.end()) colours.push_back(run.color);
        }
    // A document without runs still gets one font table entry, since the header names f0 as the
    // default font.
    if (faces.empty()) faces.push_back(doc.fonts.empty() ? std::string("Arial") : faceOf(0));
    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (size_t i = 0; i < faces.size(); ++i) {
        out += "{\\f" + std::to_string(i) + "\\fnil\\fcharset0 ";
        escapeText(out, stripGtfControls(faces[i]));
        out += ";}";
    }
    out += "}\n{\\colortbl;";
    // Colours are read as 0x00BBGGRR with red in the low byte, so 0x0000FF is written as
    // \red255\green0\blue0.
    for (auto c : colours)
        out += "\\red" + std::to_string(c & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) + "\\blue" +
               std::to_string((c >> 16) & 0xFF) + ";";
    out += "}\n";
    // A GTF line without a hard break continues its paragraph, so \pard and the alignment are
    // written only for the first line after a \par; later lines of the same paragraph do not write
    // theirs.
    bool paraStart = true;
    for (const auto& line : doc.lines) {
        if (paraStart) {
            out += "\\pard";
            out += line.align == 1 ? "\\qc" : line.align == 2 ? "\\qr" : "\\ql";
            out += ' ';
            paraStart = false;
        }
        for (const auto& run : line.runs) {
            // An index outside the table takes the size and style of defaultGtfFont, while faceOf
            // gives it the face "Arial".
            GtfFont f = run.font >= 0 && size_t(run.font) < doc.fonts.size() ? doc.fonts[size_t(run.font)]
                                                                             : defaultGtfFont();
            size_t fi = size_t(std::find(faces.begin(), faces.end(), faceOf(run.font)) - faces.begin());
            size_t ci = size_t(std::find(colours.begin(), colours.end(), run.color) - colours.begin()) + 1;
            // Each run is its own group opening with \plain, so its character format never depends
            // on the run before it.
            out += "{\\plain\\f" + std::to_string(fi) + "\\fs" + std::to_string(halfPointsOfHeight(f.height));
            if (f.bold) out += "\\b";
            if (f.italic) out += "\\i";
            if (f.underline) out += "\\ul";
            if (f.strikeOut) out += "\\strike";
            // The space ends the \cf control word, so text that starts with a letter or digit is
            // not read as part of it.
            out += "\\cf" + std::to_string(ci) + ' ';
            escapeText(out, run.text);
            out += '}';
        }
        // Only a hard break writes \par; a last line without one ends the document without it.
        if (line.crlf) {
            out += "\\par\n";
            paraStart = true;
        }
    }
    out += "}\n";
    return out;
}

// The GTF string is parsed first; text that does not parse gives nullopt.
std::optional<std::string> gtfToRtf(std::string_view gtf) {
    GtfParse p = parseGtf(gtf);
    if (!p.doc) return std::nullopt;
    return gtfToRtf(*p.doc);
}

// ---- reading -------------------------------------------------------------------------

namespace {

// Where plain characters currently go: the body, the font table, the colour table, or nowhere.
enum class Dest { Text, FontTable, ColorTable, Skip };

// The state an RTF group scopes: run pushes it at '{' and restores it at '}', so changes made
// inside a group end with it.
struct State {
    Dest dest = Dest::Text;
    int font = -1;         // RTF font number; -1: the default
    // The default of 24 half points, which heightOfHalfPoints turns into -16.
    int halfPoints = 24;
    bool bold = false, italic = false, underline = false, strike = false;
    int colour = 0;        // index into the colour table; 0 = auto
    // 0 left, 1 centred, 2 right, the codes gtfToRtf writes as \ql, \qc and \qr.
    int align = 0;
    int uc = 1;            // fallback characters after \uN
};

struct Reader {
    std::string_view in;
    size_t pos = 0;
    const GtfFont& fallback;
    std::uint32_t defColour;
    std::vector<State> stack;
    State st;
    int deff = 0;
    // Searched linearly by faceOf; when a number is named twice the first entry wins.
    std::vector<std::pair<int, std::string>> fontNames;   // number, face
    int tableFont = -1;        // font entry being read
    std::string tableName;
    // An entry is nullopt when no \red, \green or \blue came before its ';'.
    std::vector<std::optional<std::uint32_t>> colourTable;   // entry 0 is usually "auto"
    int red = 0, green = 0, blue = 0;
    bool colourSet = false;
    int skipChars = 0;         // fallback characters still to skip
    bool starSeen = false;     // "\*" just read: the group is an ignorable destination
    GtfDoc doc;
    GtfLine line;

    Reader(std::string_view s, const GtfFont& f, std::uint32_t c) : in(s), fallback(f), defColour(c) {}

    // A negative number means the default font set by \deff; a number the font table never named
    // takes the fallback face.
    std::string faceOf(int n) const {
        if (n < 0) n = deff;
        for (const auto& [num, name] : fontNames)
            if (num == n) return name;
        return fallback.face;
    }

    void addChar(char c) {
        if (skipChars > 0) {
            --skipChars;
            return;
        }
        if (st.dest == Dest::FontTable) {
            if (c == ';') {
                finishFontEntry();
            } else {
                tableName += c;
            }
            return;
        }
        if (st.dest != Dest::Text) return;
        if (c == kFieldEnd || c == kSectionEnd || c == kFontMark || c == kColorMark || c == kAlignMark) return;
        // The run's GTF font is built from the current state and looked up or added by fontIndex,
        // so equal formats share one table entry.
        GtfFont f;
        f.face = faceOf(st.font);
        f.height = heightOfHalfPoints(st.halfPoints);
        f.width = 0;
        f.bold = st.bold;
        f.italic = st.italic;
        f.underline = st.underline;
        f.strikeOut = st.strike;
        int fi = fontIndex(f);
        std::uint32_t colour = colourOf(st.colour);
        line.align = st.align;   // the paragraph's alignment as its text goes
        // A character with the same font index and colour as the last run extends it; otherwise it
        // opens a new run.
        if (!line.runs.empty() && line.runs.back().font == fi && line.runs.back().color == colour)
            line.runs.back().text += c;
        else
            line.runs.push_back(GtfRun{std::string(1, c), fi, colour});
    }

    // Entry 0 is normally auto (nullopt), so text with \cf0, without \cf, or with an index past
    // the table gets defColour.
    std::uint32_t colourOf(int n) const {
        if (n < 0 || size_t(n) >= colourTable.size() || !colourTable[size_t(n)]) return defColour;
        return *colourTable[size_t(n)];
    }

    int fontIndex(const GtfFont& f) {
        auto it = std::find(doc.fonts.begin(), doc.fonts.end(), f);
        if (it != doc.fonts.end()) return int(it - doc.fonts.begin());
        doc.fonts.push_back(f);
        return int(doc.fonts.size() - 1);
    }

    // Spaces around the name are trimmed, so "{\f1 Times New Roman ;}" records (1, "Times New
    // Roman"); an entry without a number or with an empty name is discarded, and the pending state
    // is cleared either way.
    void finishFontEntry() {
        std::string name = tableName;
        while (!name.empty() && name.back() == ' ') name.pop_back();
        while (!name.empty() && name.front() == ' ') name.erase(0, 1);
        if (tableFont >= 0 && !name.empty()) fontNames.emplace_back(tableFont, name);
        tableName.clear();
        tableFont = -1;
    }

    // Paragraph ends inside tables or skipped destinations are ignored, so they never add lines.
    void endParagraph() {
        if (st.dest != Dest::Text) return;
        closeLine(true);
    }

    // A line with no runs gets one empty run in the current format, so an empty paragraph keeps
    // its font and colour.
    void closeLine(bool crlf) {
        if (line.runs.empty()) {
            GtfFont f;
            f.face = faceOf(st.font);
            f.height = heightOfHalfPoints(st.halfPoints);
            f.bold = st.bold;
            f.italic = st.italic;
            f.underline = st.underline;
            f.strikeOut = st.strike;
            line.runs.push_back(GtfRun{{}, fontIndex(f), colourOf(st.colour)});
        }
        // a paragraph takes the alignment in force at its end; a last one
        // without its \par the one its text had
        if (crlf || line.runs.empty() || line.runs[0].text.empty()) line.align = st.align;
        line.crlf = crlf;
        doc.lines.push_back(std::move(line));
        line = GtfLine();
    }

    // The order of tests matters: a pending \* is settled first, then the words that open a table
    // or a skipped destination act whatever the current destination, then a skipped destination
    // drops everything, the tables take their own words, and only body words remain.
    void word(std::string_view w, bool hasParam, int param) {
        static const std::set<std::string_view> skipped = {
            "stylesheet", "info", "pict", "object", "header", "footer", "headerl", "headerr", "headerf",
            "footerl", "footerr", "footerf", "footnote", "fldinst", "listtable", "listoverridetable",
            "rsidtbl", "generator", "themedata", "colorschememapping", "latentstyles", "datastore",
            "xmlnstbl", "mmathPr", "revtbl", "filetbl", "bkmkstart", "bkmkend", "xe", "tc", "nonshppict",
            "shpinst", "pgdsctbl", "author", "operator", "title", "subject", "keywords", "comment",
            "doccomm", "panose", "falt", "listtext", "pntext", "pntxta", "pntxtb", "template"};
        // The group after \* becomes Skip unless its first word is ud; as st is restored at the
        // closing brace, only that group is skipped.
        if (starSeen) {
            starSeen = false;
            if (w != "ud") {   // \*\ud carries the Unicode form: read it
                st.dest = Dest::Skip;
                return;
            }
        }
        if (w == "fonttbl") {
            st.dest = Dest::FontTable;
            return;
        }
        if (w == "colortbl") {
            st.dest = Dest::ColorTable;
            return;
        }
        if (skipped.count(w)) {
            st.dest = Dest::Skip;
            return;
        }
        if (st.dest == Dest::Skip) return;
        if (st.dest == Dest::ColorTable) {
            // Values are kept whole here and masked to one byte when the entry ends at ';'.
            if (w == "red") red = param, colourSet = true;
            else if (w == "green") green = param, colourSet = true;
            else if (w == "blue") blue = param, colourSet = true;
            return;
        }
        if (st.dest == Dest::FontTable) {
            // A new \f inside the table ends a previous entry that had no ';'.
            if (w == "f") {
                if (tableFont >= 0 && !tableName.empty()) finishFontEntry();
                tableFont = param;
                tableName.clear();
            }
            return;
        }
        // A toggle word is on without a parameter or with a nonzero one: \b and \b1 set bold, \b0
        // clears it.
        auto on = [&] { return !hasParam || param != 0; };
        // \line, \row and \sect end a paragraph like \par and so become hard breaks in GTF; \pard
        // is the only word that resets the alignment, and the symbol words each add one byte.
        if (w == "deff") deff = param;
        else if (w == "f") st.font = param;
        else if (w == "fs") st.halfPoints = param;
        else if (w == "b") st.bold = on();
        else if (w == "i") st.italic = on();
        else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "ulwave" || w == "uldash" ||
                 w == "ulth" || w == "ulhwave" || w == "ulldash" || w == "uldashd" || w == "uldashdd")
            st.underline = on();
        else if (w == "ulnone") st.underline = false;
        else if (w == "strike" || w == "striked") st.strike = on();
        else if (w == "cf") st.colour = param;
        else if (w == "plain") {
            st.font = -1;
            st.halfPoints = 24;
            st.bold = st.italic = st.underline = st.strike = false;
            st.colour = 0;
        } else if (w == "pard") st.align = 0;
        else if (w == "ql" || w == "qj" || w == "qd" || w == "qt") st.align = 0;
        else if (w == "qc") st.align = 1;
        else if (w == "qr") st.align = 2;
        else if (w == "par" || w == "line" || w == "row" || w == "sect") endParagraph();
        else if (w == "tab") addChar('\t');
        else if (w == "cell") addChar(' ');
        else if (w == "emdash") addChar('\x97');
        else if (w == "endash") addChar('\x96');
        else if (w == "bullet") addChar('\x95');
        else if (w == "lquote") addChar('\x91');
        else if (w == "rquote") addChar('\x92');
        else if (w == "ldblquote") addChar('\x93');
        else if (w == "rdblquote") addChar('\x94');
        else if (w == "emspace" || w == "enspace" || w == "qmspace") addChar(' ');
        else if (w == "uc") st.uc = param < 0 ? 0 : param;
        else if (w == "u") {
            long cp = param < 0 ? param + 65536 : param;
            int b = unicodeToCp1252(char32_t(cp));
            addChar(b < 0 ? '?' : char(b));
            skipChars = st.uc;
        }
    }

    void run() {
        while (pos < in.size()) {
            char c = in[pos++];
            if (c == '{') {
                stack.push_back(st);
                skipChars = 0;
            } else if (c == '}') {
                // A '}' that closes an entry group inside the font table ends that entry when it
                // had no ';'.
                if (st.dest == Dest::FontTable && stack.size() && stack.back().dest == Dest::FontTable &&
                    tableFont >= 0 && !tableName.empty())
                    finishFontEntry();
                // A '}' with no group left on the stack stops the read; anything after it is
                // ignored.
                if (stack.empty()) break;
                st = stack.back();
                stack.pop_back();
                skipChars = 0;
                starSeen = false;
            } else if (c == '\\') {
                if (pos >= in.size()) break;
                char d = in[pos];
                if ((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z')) {
                    size_t s = pos;
                    while (pos < in.size() && ((in[pos] >= 'a' && in[pos] <= 'z') || (in[pos] >= 'A' && in[pos] <= 'Z')))
                        ++pos;
                    std::string_view w = in.substr(s, pos - s);
                    bool hasParam = false;
                    long param = 0;
                    bool neg = false;
                    if (pos < in.size() && in[pos] == '-') {
                        neg = true;
                        ++pos;
                    }
                    while (pos < in.size() && in[pos] >= '0' && in[pos] <= '9') {
                        hasParam = true;
                        // Digits past 100000000 are still consumed but no longer added, which
                        // keeps the value within int range.
                        if (param < 100000000) param = param * 10 + (in[pos] - '0');
                        ++pos;
                    }
                    if (neg) param = -param;
                    // One space after a control word is its delimiter, not text.
                    if (pos < in.size() && in[pos] == ' ') ++pos;
                    if (w == "bin") {   // binary data: skipped
                        // A negative count skips nothing, and the skip stops at the end of the
                        // input.
                        pos = std::min(in.size(), pos + size_t(std::max(0L, param)));
                        continue;
                    }
                    word(w, hasParam, int(param));
                } else {
                    ++pos;
                    if (d == '\'') {
                        auto hexv = [](char h) {
                            if (h >= '0' && h <= '9') return h - '0';
                            if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                            if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                            return -1;
                        };
                        // \'hh needs two hex digits; when either is invalid both characters are
                        // consumed and nothing is added.
                        if (pos + 2 <= in.size()) {
                            int hi = hexv(in[pos]), lo = hexv(in[pos + 1]);
                            pos += 2;
                            if (hi >= 0 && lo >= 0) addChar(char(hi * 16 + lo));
                        }
                    } else if (d == '*') {
                        starSeen = true;
                    } else if (d == '\\' || d == '{' || d == '}') {
                        addChar(d);
                    } else if (d == '~') {
                        addChar('\xA0');
                    } else if (d == '_') {
                        addChar('-');
                    } else if (d == '\n' || d == '\r') {
                        // A backslash before a line end counts as \par.
                        endParagraph();
                    }
                    // \- (optional hyphen) and others: nothing
                }
            } else if (c == '\r' || c == '\n') {
                // line ends in RTF source are not text
            } else if (st.dest == Dest::ColorTable) {
                // Each ';' ends one entry, so the leading ';' of "{\colortbl;" gives entry 0 as
                // auto.
                if (c == ';') {
                    if (colourSet)
                        colourTable.push_back(std::uint32_t(red & 0xFF) | std::uint32_t(green & 0xFF) << 8 |
                                              std::uint32_t(blue & 0xFF) << 16);
                    else
                        colourTable.push_back(std::nullopt);   // "auto"
                    red = green = blue = 0;
                    colourSet = false;
                }
            } else {
                addChar(c);
            }
        }
        // The last partial line is closed without a hard break; an input with no text still gives
        // one line.
        if (!line.runs.empty() || doc.lines.empty()) closeLine(false);
        if (doc.fonts.empty()) doc.fonts.push_back(fallback);
    }
};

}  // namespace

// Runs the reader over the whole input and moves its document out.
GtfDoc rtfToGtfDoc(std::string_view rtf, const GtfFont& fallback, std::uint32_t color) {
    Reader r(rtf, fallback, color);
    r.run();
    return std::move(r.doc);
}

}  // namespace ctb::fget
