/*
 * Writes and reads GTF strings. writeGtf and TXTTOGTF build a header, a font table and a body of
 * marker and text items, with control bytes stripped from every text. parseGtf walks a string
 * once: past the header, through 7-field font records up to a section end, then over the body. In
 * the body it tracks the alignment, font and colour in force, gathers text into runs and closes a
 * line at each CRLF. A fault clears the document, and readGtf and GTFTOTXT turn any refusal into
 * the same alert.
 */
#include "fget/gtf.h"

#include <charconv>
#include <cstdlib>

namespace ctb::fget {

namespace {

// These are the five bytes that structure the format. A text may never contain them, or it would
// split a field or start a marker.
bool isControl(char c) {
    return c == kFieldEnd || c == kSectionEnd || c == kFontMark || c == kColorMark || c == kAlignMark;
}

void field(std::string& out, std::string_view v) {
    out += v;
    out += kFieldEnd;
}

void writeFont(std::string& out, const GtfFont& f) {
    // The face is stripped too, since a control byte in it would break the 7-field font record.
    field(out, f.face.empty() ? std::string("system") : stripGtfControls(f.face));
    field(out, std::to_string(f.height));
    field(out, std::to_string(f.width));
    field(out, f.bold ? "1" : "0");
    field(out, f.italic ? "1" : "0");
    field(out, f.underline ? "1" : "0");
    field(out, f.strikeOut ? "1" : "0");
}

void marker(std::string& out, char mark, std::string_view value) {
    out += mark;
    out += value;
    out += kFieldEnd;
}

const char kHeader[] = "GTF\x05" "1\x07";

template <typename T>
bool number(std::string_view s, T& v) {
    // An empty value is refused, and so is one with leftovers: "12a" or " 12" fail because the
    // whole string must be consumed. A value out of the type's range also fails.
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

GtfFont defaultGtfFont() {
    GtfFont f;
    f.face = "Arial";
    f.height = -13;
    f.width = 0;
    return f;
}

bool isDefaultWidth(int height, int width) {
    // A width already 0 is the default by definition, so reading has nothing to rewrite.
    if (width == 0) return false;
    long h = std::labs(height), w = std::labs(width);
    // Both truncated and rounded widths count. For example, height -13 gives 13 * 44 / 100 = 5 and
    // (572 + 50) / 100 = 6, so widths 5 and 6 (or -5 and -6) are both defaults.
    return w == h * 44 / 100 || w == (h * 44 + 50) / 100;
}

bool isGtf(std::string_view s) { return isGtfText(s); }

bool hasGtfHeader(std::string_view s) {
    if (!isGtf(s)) return false;
    size_t i = 4;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > 4 && i < s.size() && s[i] == kSectionEnd;
}

std::string stripGtfControls(std::string_view text) {
    std::string r;
    r.reserve(text.size());
    for (char c : text)
        if (!isControl(c)) r += c;
    return r;
}

std::string writeGtf(const GtfDoc& doc) {
    std::string out = kHeader;
    for (const auto& f : doc.fonts) writeFont(out, f);
    out += kSectionEnd;
    // -1 and the empty optional match no real value, so the first line gets an alignment marker
    // and the first run gets a font and a colour marker.
    int prevAlign = -1, prevFont = -1;
    std::optional<std::uint32_t> prevColor;
    for (const auto& line : doc.lines) {
        if (line.align != prevAlign) {
            prevAlign = line.align;
            marker(out, kAlignMark, std::to_string(line.align));
        }
        for (const auto& run : line.runs) {
            // A negative font index is written as the first font, so the marker is never 0 or
            // below.
            int font = run.font < 0 ? 0 : run.font;
            if (font != prevFont) {
                prevFont = font;
                marker(out, kFontMark, std::to_string(font + 1));
            }
            if (!prevColor || *prevColor != run.color) {
                prevColor = run.color;
                marker(out, kColorMark, std::to_string(run.color));
            }
            out += stripGtfControls(run.text);
        }
        if (line.crlf) out += "\r\n";
    }
    out += kSectionEnd;
    return out;
}

GtfParse parseGtf(std::string_view s, const GtfFont& fallback, std::uint32_t color) {
    GtfParse r;
    if (!isGtf(s)) {
        r.fault = GtfFault::NotGtf;
        return r;
    }
    // Clears the document, so a refused parse never hands back a partial one.
    auto fail = [&](GtfFault f) {
        r.fault = f;
        r.doc.reset();
        return r;
    };
    // header: the version is not examined
    size_t pos = s.find(kSectionEnd, 4);
    if (pos == std::string_view::npos) return fail(GtfFault::Damaged);
    ++pos;
    GtfDoc doc;
    // font table
    while (true) {
        // Running out of data before the section that closes the font table means the table is
        // damaged.
        if (pos >= s.size()) return fail(GtfFault::Damaged);
        if (s[pos] == kSectionEnd) {
            ++pos;
            break;
        }
        std::string_view f[7];
        for (auto& v : f) {
            // If a section end comes before the next field end, the record has fewer than 7
            // fields, and it is refused.
            size_t e = s.find_first_of(std::string_view("\x05\x07", 2), pos);
            if (e == std::string_view::npos || s[e] != kFieldEnd) return fail(GtfFault::Damaged);
            v = s.substr(pos, e - pos);
            pos = e + 1;
        }
        GtfFont font;
        font.face = std::string(f[0]);
        // An empty height or width keeps the GtfFont default (14 and 0). A negative height is
        // accepted, since int parsing takes a leading minus.
        if (!f[1].empty() && !number(f[1], font.height)) return fail(GtfFault::Damaged);
        if (!f[2].empty() && !number(f[2], font.width)) return fail(GtfFault::Damaged);
        font.bold = f[3] == "1";
        font.italic = f[4] == "1";
        font.underline = f[5] == "1";
        font.strikeOut = f[6] == "1";
        // Normalises the width written for the height. For example, height 13 with width 6 becomes
        // width 0 and height -13, so a written default width reads back as the face's own.
        if (isDefaultWidth(font.height, font.width)) {
            font.width = 0;
            font.height = -std::abs(font.height);
        }
        doc.fonts.push_back(std::move(font));
    }
    if (doc.fonts.empty()) doc.fonts.push_back(fallback);
    // body
    int align = 0, font = 0;
    std::uint32_t colour = color;
    GtfLine line;
    auto closeLine = [&](bool crlf) {
        // A line with no text still gets one empty run in the font and colour in force, so every
        // read line has a run.
        if (line.runs.empty()) line.runs.push_back(GtfRun{{}, font, colour});
        line.align = align;
        line.crlf = crlf;
        doc.lines.push_back(std::move(line));
        line = GtfLine();
    };
    while (pos < s.size() && s[pos] != kSectionEnd) {
        char c = s[pos];
        if (c == kAlignMark || c == kFontMark || c == kColorMark) {
            // The value ends at the next control byte, which must be a field end. A section end or
            // another marker there makes the string damaged.
            size_t e = s.find_first_of(std::string_view("\x05\x07\x0F\x10\x11", 5), pos + 1);
            if (e == std::string_view::npos || s[e] != kFieldEnd) return fail(GtfFault::Damaged);
            std::string_view v = s.substr(pos + 1, e - pos - 1);
            pos = e + 1;
            if (c == kAlignMark) {
                if (v.size() != 1 || v[0] < '0' || v[0] > '2') return fail(GtfFault::Align);
                align = v[0] - '0';
            } else if (c == kFontMark) {
                int n = 0;
                if (!number(v, n) || n < 1 || size_t(n) > doc.fonts.size()) return fail(GtfFault::FontNumber);
                font = n - 1;
            } else {
                std::uint32_t n = 0;
                // The digit check refuses a sign or blanks; number then refuses a colour too large
                // for 32 bits.
                bool digits = !v.empty() && v.find_first_not_of("0123456789") == std::string_view::npos;
                if (!digits || !number(v, n)) return fail(GtfFault::Color);
                colour = n;
            }
            continue;
        }
        // A field end may only close a font field or a marker, never stand in the body.
        if (c == kFieldEnd) return fail(GtfFault::Damaged);
        // a text item: to the next "\r\n" (which closes the line) or marker
        size_t e = pos;
        bool crlf = false;
        // Text stops at a control byte or just before a CRLF. A lone CR or LF stays in the text.
        while (e < s.size() && !isControl(s[e])) {
            if (s[e] == '\r' && e + 1 < s.size() && s[e + 1] == '\n') {
                crlf = true;
                break;
            }
            ++e;
        }
        std::string_view text = s.substr(pos, e - pos);
        if (!text.empty()) {
            // Text in the same font and colour as the last run joins it. For example, a repeated
            // colour marker between two texts still leaves a single run.
            if (!line.runs.empty() && line.runs.back().font == font && line.runs.back().color == colour)
                line.runs.back().text += text;
            else
                line.runs.push_back(GtfRun{std::string(text), font, colour});
        }
        pos = e;
        if (crlf) {
            pos += 2;
            closeLine(true);
        }
    }
    // The text after the last CRLF always becomes a last line. An empty body gives one line with
    // an empty run, and a body ending in CRLF gets a trailing empty line without crlf.
    closeLine(false);
    r.doc = std::move(doc);
    return r;
}

Result<GtfDoc> readGtf(std::string_view s, const GtfFont& fallback, std::uint32_t color) {
    GtfParse p = parseGtf(s, fallback, color);
    // The kind of fault is dropped, so every refusal shows the same alert.
    if (p.fault != GtfFault::None) return Result<GtfDoc>::failed(Fail::Invalid, kNotGtfAlert);
    return std::move(*p.doc);
}

std::string TXTTOGTF(std::string_view text, int align, const GtfFont& font, std::uint32_t color) {
    // Only a whole header passes through unchanged. Data starting "GTF" FE without one is wrapped
    // as plain text, with its control bytes removed.
    if (hasGtfHeader(text)) return std::string(text);
    std::string out = kHeader;
    writeFont(out, font);
    out += kSectionEnd;
    // An alignment outside 0-2 is written as 0, left, so the result always parses.
    marker(out, kAlignMark, std::to_string(align < 0 || align > 2 ? 0 : align));
    marker(out, kFontMark, "1");
    marker(out, kColorMark, std::to_string(color));
    out += stripGtfControls(text);
    out += kSectionEnd;
    return out;
}

Result<std::string> GTFTOTXT(std::string_view gtf) {
    std::optional<std::string> text = gtfPlainText(gtf);
    // Fails whenever gtfPlainText yields no text, with the same alert readGtf uses.
    if (!text) return Result<std::string>::failed(Fail::Invalid, kNotGtfAlert);
    return std::move(*text);
}

}  // namespace ctb::fget
