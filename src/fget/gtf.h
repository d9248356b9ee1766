// GTF ("Get Text Format"): formatted text as one string - a header, a font
// table, then the text with markers for paragraph alignment, font and
// colour.  The formatted text control keeps its whole content in it, the
// clipboard carries selected blocks in it, and grids show it as plain text.
//
//   "GTF" FE "1" SE                      header
//   face FE height FE width FE b FE i FE u FE s FE ...  SE   font table
//   items ... SE                         body
//
// FE = 0x05 field end, SE = 0x07 section end.  Body items: 0x11 digit FE
// (alignment 0 left, 1 centred, 2 right), 0x0F number FE (font, from 1),
// 0x10 number FE (colour, red + 256 green + 65536 blue), or text; "\r\n"
// ends a paragraph, wrapped lines carry no break.
//
// Text is bytes (Windows-1252).  The five control bytes can never be text:
// plain text converted here has them removed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rt/gtftext.h"
#include "rt/result.h"

namespace ctb::fget {

inline constexpr char kFieldEnd = kGtfFieldEnd;
inline constexpr char kSectionEnd = kGtfSectionEnd;
inline constexpr char kFontMark = kGtfFontMark;
inline constexpr char kColorMark = kGtfColorMark;
inline constexpr char kAlignMark = kGtfAlignMark;

// The alert for data that is not GTF (or is damaged).
inline constexpr const char* kNotGtfAlert = "The data are not GTF (Get Text Format)!";

// A font of the table, as the format describes it.
struct GtfFont {
    std::string face;        // "" is written as "system"
    int height = 14;         // logical units; negative: character height
    int width = 0;           // 0: the face's own
    bool bold = false, italic = false, underline = false, strikeOut = false;
    friend bool operator==(const GtfFont&, const GtfFont&) = default;
};

// The font used when a caller names none.
GtfFont defaultGtfFont();

// True when width is the default width of a font of that height (0.44 x
// the height, truncated or rounded): such a font is read with width 0.
bool isDefaultWidth(int height, int width);

// One run of a line: text in one font (index into the table, from 0) and
// one colour.
struct GtfRun {
    std::string text;
    int font = 0;
    std::uint32_t color = 0;
    friend bool operator==(const GtfRun&, const GtfRun&) = default;
};

struct GtfLine {
    int align = 0;               // 0 left, 1 centred, 2 right
    std::vector<GtfRun> runs;    // read lines always have at least one (maybe empty)
    bool crlf = false;           // ends its paragraph
    friend bool operator==(const GtfLine&, const GtfLine&) = default;
};

struct GtfDoc {
    std::vector<GtfFont> fonts;
    std::vector<GtfLine> lines;
};

// The string starts with "GTF" and a field end (what makes data GTF).
bool isGtf(std::string_view s);
// The string starts with a whole header: "GTF", field end, a version of
// digits, section end.
bool hasGtfHeader(std::string_view s);

// The text without the format's control bytes (0x05, 0x07, 0x0F, 0x10, 0x11).
std::string stripGtfControls(std::string_view text);

// Writes a document: header, the whole font table, then for every line an
// alignment marker when it differs from the line before (always for the
// first), a font or colour marker before a run only when they change (the
// first run always gets both), the run texts, "\r\n" after a line ending its
// paragraph, and the section end.  Run texts are written without control bytes.
std::string writeGtf(const GtfDoc& doc);

enum class GtfFault { None, NotGtf, Damaged, FontNumber, Color, Align };

struct GtfParse {
    std::optional<GtfDoc> doc;   // set when fault == None
    GtfFault fault = GtfFault::None;
};

// Reads GTF strictly: a missing header, a short font table, a font number
// outside the table, a colour that is not a number, an alignment digit
// other than 0-2, or a stray field end are refused.  Lines end at "\r\n"
// (hard break); text after the last one forms a last line without a hard
// break; every line gets at least one run (an empty run in the font and
// colour in force).  An empty font table takes `fallback`; text before any
// font or colour marker is in font 1 and `color`.
GtfParse parseGtf(std::string_view s, const GtfFont& fallback = defaultGtfFont(), std::uint32_t color = 0);

// parseGtf as a result: a refusal fails (Fail::Invalid) with kNotGtfAlert,
// the warning the window shows.
Result<GtfDoc> readGtf(std::string_view s, const GtfFont& fallback = defaultGtfFont(),
                              std::uint32_t color = 0);

// Plain text to GTF: a text that already has the GTF header is returned as
// it is; any other becomes header, a one-font table, alignment, font 1,
// colour, the text (control bytes removed), section end.
std::string TXTTOGTF(std::string_view text = {}, int align = 0, const GtfFont& font = defaultGtfFont(),
                     std::uint32_t color = 0);

// GTF to plain text: the text items in order, "\r\n" kept, markers and the
// font table dropped.  Not GTF: fails (Fail::Invalid) with kNotGtfAlert.
Result<std::string> GTFTOTXT(std::string_view gtf);

}  // namespace ctb::fget
