// Font faces and their installed stand-ins; Qt fonts made from LOGFONTs;
// the code page of a font's text.
#include "kit/font.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "kit/gdi_p.h"
#include "rt/codepage.h"
#include "rt/text.h"

namespace ctb::kit {

namespace {

// Faces the program names, with the installed faces that have the same
// metrics (or the nearest), in order of preference.
struct FaceRow {
    const char* face;
    std::vector<const char*> candidates;
};

const std::vector<FaceRow>& faceTable() {
    static const std::vector<FaceRow> rows = {
        {"arial", {"Liberation Sans", "Arimo", "DejaVu Sans"}},
        {"arial narrow", {"Liberation Sans Narrow", "Liberation Sans", "DejaVu Sans"}},
        {"helvetica", {"Liberation Sans", "Arimo", "DejaVu Sans"}},
        {"ms sans serif", {"Liberation Sans", "DejaVu Sans"}},
        {"ms shell dlg", {"Liberation Sans", "DejaVu Sans"}},
        {"ms shell dlg 2", {"Liberation Sans", "DejaVu Sans"}},
        {"tahoma", {"Liberation Sans", "DejaVu Sans"}},
        {"segoe ui", {"Liberation Sans", "DejaVu Sans"}},
        {"system", {"Liberation Sans", "DejaVu Sans"}},
        {"verdana", {"DejaVu Sans", "Liberation Sans"}},
        {"times new roman", {"Liberation Serif", "Tinos", "DejaVu Serif"}},
        {"times", {"Liberation Serif", "Tinos", "DejaVu Serif"}},
        {"ms serif", {"Liberation Serif", "DejaVu Serif"}},
        {"georgia", {"DejaVu Serif", "Liberation Serif"}},
        {"courier new", {"Liberation Mono", "Cousine", "DejaVu Sans Mono"}},
        {"courier", {"Liberation Mono", "Cousine", "DejaVu Sans Mono"}},
        {"lucida console", {"Liberation Mono", "DejaVu Sans Mono"}},
        {"terminal", {"Liberation Mono", "DejaVu Sans Mono"}},
        {"fixedsys", {"Liberation Mono", "DejaVu Sans Mono"}},
        {"consolas", {"Liberation Mono", "DejaVu Sans Mono"}},
    };
    return rows;
}

// Trailing blanks of a fixed-width face field do not count.
std::string faceKey(std::string_view s) { return lower(rtrim(s)); }

bool installed(const QString& family) {
    if (!gdi::guiAvailable()) return false;
    static std::map<QString, bool> cache;
    auto it = cache.find(family);
    if (it != cache.end()) return it->second;
    bool has = QFontDatabase::families().contains(family, Qt::CaseInsensitive);
    cache[family] = has;
    return has;
}

std::string firstInstalled(const std::vector<const char*>& candidates) {
    for (const char* c : candidates)
        if (installed(QString::fromLatin1(c))) return c;
    return candidates.empty() ? std::string() : std::string(candidates.front());
}

}  // namespace

std::string MappedFontFamily(std::string_view face, BYTE pitchAndFamily) {
    std::string key = faceKey(face);
    for (const auto& row : faceTable())
        if (key == row.face) return firstInstalled(row.candidates);
    if (!key.empty()) {
        QString f = QString::fromUtf8(face.data(), qsizetype(face.size())).trimmed();
        if (installed(f)) return f.toStdString();
    }
    int family = pitchAndFamily & 0xF0;
    if (family == FF_ROMAN) return firstInstalled({"Liberation Serif", "DejaVu Serif"});
    if (family == FF_MODERN || (pitchAndFamily & 0x03) == FIXED_PITCH)
        return firstInstalled({"Liberation Mono", "DejaVu Sans Mono"});
    return firstInstalled({"Liberation Sans", "DejaVu Sans"});
}

std::string FontTextToUtf8(const LOGFONT& lf, std::string_view bytes) {
    return IsOemFont(lf) ? cp850ToUtf8(bytes) : cp1252ToUtf8(bytes);
}

std::string Utf8ToFontText(const LOGFONT& lf, std::string_view utf8) {
    return IsOemFont(lf) ? utf8ToCp850(utf8) : utf8ToCp1252(utf8);
}

namespace gdi {

const FontChars* fontChars(const LOGFONT& lf) {
    // Made once for each code page; none when a byte of it stands for a
    // character beyond the first plane (two units: not one a byte).
    auto make = [](bool oem) -> std::optional<FontChars> {
        FontChars t;
        for (unsigned b = 0; b < 256; ++b) {
            const char32_t cp = b < 0x80 ? char32_t(b) : oem ? cp850ToUnicode(std::uint8_t(b))
                                                              : cp1252ToUnicode(std::uint8_t(b));
            if (cp >= 0x10000) return std::nullopt;
            t[b] = char16_t(cp);
        }
        return t;
    };
    static const std::optional<FontChars> oem = make(true), ansi = make(false);
    const std::optional<FontChars>& t = IsOemFont(lf) ? oem : ansi;
    return t ? &*t : nullptr;
}

QString decodeText(const LOGFONT& lf, std::string_view bytes) {
    bool oem = IsOemFont(lf);
    // Both code pages give one character of the first plane for each byte:
    // written in place (a print decodes every text it draws).
    if (const FontChars* chars = fontChars(lf)) {
        QString s(qsizetype(bytes.size()), Qt::Uninitialized);
        QChar* out = s.data();
        for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = QChar((*chars)[static_cast<unsigned char>(bytes[i])]);
        return s;
    }
    QString s;
    s.reserve(qsizetype(bytes.size()));
    for (unsigned char b : bytes) {
        char32_t cp = oem ? cp850ToUnicode(b) : cp1252ToUnicode(b);
        if (cp < 0x10000) {
            s.append(QChar(char16_t(cp)));
        } else {
            char32_t c = cp;
            s.append(QString::fromUcs4(&c, 1));
        }
    }
    return s;
}

std::string utf8Of(const LOGFONT& lf, std::string_view bytes) { return FontTextToUtf8(lf, bytes); }

namespace {

// Character height (em) of a font whose cell (ascent + descent) is the
// given height: the cell of the family measured at a large size gives the
// ratio.
int emForCell(const QString& family, int cell) {
    static std::map<QString, double> ratio;
    auto it = ratio.find(family);
    if (it == ratio.end()) {
        QFont f(family);
        f.setPixelSize(1000);
        QFontMetricsF m(f);
        double h = m.ascent() + m.descent();
        it = ratio.emplace(family, h > 0 ? 1000.0 / h : 1.0).first;
    }
    return std::max(1, int(std::lround(cell * it->second)));
}

}  // namespace

double averageWidth(const QFont& f) {
    static const int weights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6, 35, 20, 56,
                                    56, 17, 4, 49, 56, 71, 31, 10, 18, 3, 18, 2, 166};
    QFontMetricsF fm(f);
    double sum = 0;
    for (int i = 0; i < 27; ++i) {
        QChar c = i < 26 ? QChar(char16_t(u'a' + i)) : QChar(u' ');
        sum += weights[i] * fm.horizontalAdvance(c);
    }
    return sum / 1000.0;
}

QFont makeQFont(const LOGFONT& lf) {
    QString family = QString::fromStdString(MappedFontFamily(lf.lfFaceName, lf.lfPitchAndFamily));
    QFont f(family);
    int pixel;
    if (lf.lfHeight < 0) {
        pixel = -lf.lfHeight;
    } else if (lf.lfHeight > 0) {
        pixel = guiAvailable() ? emForCell(family, lf.lfHeight) : lf.lfHeight * 7 / 8;
    } else {
        pixel = 12;  // the platform's "reasonable default"
    }
    f.setPixelSize(std::max(1, pixel));
    f.setWeight(QFont::Weight(std::clamp(lf.lfWeight == 0 ? 400 : lf.lfWeight, 1, 1000)));
    f.setItalic(lf.lfItalic != 0);
    f.setUnderline(lf.lfUnderline != 0);
    f.setStrikeOut(lf.lfStrikeOut != 0);
    // Extents add up glyph by glyph as on the platform: no kerning, and the
    // same result on every run.
    f.setKerning(false);
    if (lf.lfQuality == 3) f.setStyleStrategy(QFont::NoAntialias);  // NONANTIALIASED_QUALITY
    f.setHintingPreference(QFont::PreferFullHinting);
    f.setStyleHint((lf.lfPitchAndFamily & 0xF0) == FF_ROMAN ? QFont::Serif
                   : ((lf.lfPitchAndFamily & 0xF0) == FF_MODERN ||
                      (lf.lfPitchAndFamily & 0x03) == FIXED_PITCH)
                       ? QFont::TypeWriter
                       : QFont::SansSerif);
    if (lf.lfWidth > 0 && guiAvailable()) {
        double natural = averageWidth(f);
        if (natural > 0) f.setStretch(std::clamp(int(std::lround(100.0 * lf.lfWidth / natural)), 1, 4000));
    }
    return f;
}

}  // namespace gdi
}  // namespace ctb::kit
