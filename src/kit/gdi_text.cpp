// Text: TextOut, ExtTextOut, DrawText, extents and metrics.
#include <QFontMetrics>
#include <QFontMetricsF>

#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "kit/font.h"
#include "kit/gdi_p.h"

namespace ctb::kit {

using namespace gdi;

namespace {

// The measures of a font: its metrics and the widths of its texts, each
// found once for the font object (the text shaped the first time only).
struct Measure {
    explicit Measure(const FontObj& f) : font(f), fm(f.metrics ? *f.metrics : f.metrics.emplace(f.qfont)) {
        if (f.ascent < 0) {
            f.ascent = fm.ascent();
            f.descent = fm.descent();
        }
    }
    const FontObj& font;
    const QFontMetrics& fm;
    int ascent() const { return font.ascent; }
    int descent() const { return font.descent; }
    int height() const { return font.ascent + font.descent; }
    int width(const QString& s) const {
        if (s.isEmpty()) return 0;
        if (const std::optional<int> summed = summedWidth(s)) return *summed;
        if (font.widths.size() >= kKeptWidths) font.widths.clear();   // bounded: a long print's texts
        auto [it, added] = font.widths.try_emplace(s, 0);
        if (added) it->second = fm.horizontalAdvance(s);
        return it->second;
    }
    static constexpr std::size_t kKeptWidths = 20000;
    static constexpr int kChecked = 256;   // texts summed also shaped, per font

    // The width of a text of bytes in the font's code page: the sum of its
    // characters' advances, found without decoding it, whenever it may be
    // summed; else the decoded text's, as above.
    int width(std::string_view bytes) const {
        if (bytes.empty()) return 0;
        if (const std::optional<int> w = summedBytes(bytes)) return *w;
        if (const FontChars* chars = fontChars(font.lf)) {
            const auto unit = [&](std::size_t i) { return (*chars)[static_cast<unsigned char>(bytes[i])]; };
            if (const std::optional<int> w = summed(bytes.size(), unit, [&] { return decodeText(font.lf, bytes); }))
                return *w;
        }
        return width(decodeText(font.lf, bytes));
    }

    // A text's width from the advances of its characters, when the font
    // allows it (see FontObj::advances); nothing when it must be shaped.
    std::optional<int> summedWidth(const QString& s) const {
        return summed(std::size_t(s.size()), [&](std::size_t i) { return s[qsizetype(i)].unicode(); },
                      [&]() -> const QString& { return s; });
    }

    // The same for the `n` characters that `unit(i)` gives; `text()` gives
    // the text itself when its sum is checked against shaping.  A character
    // or a pair met for the first time is measured out of line: the loop
    // itself is two table look-ups a character.
    template <class Unit, class Text>
    std::optional<int> summed(std::size_t n, const Unit& unit, const Text& text) const {
        if (font.shapeAlways) return std::nullopt;
        if (font.pairsChecked.empty()) {
            font.pairsChecked.assign(256 * 256 / 64, 0);
            font.pairsShaped.assign(256 * 256 / 64, 0);
        }
        const std::uint64_t* checked = font.pairsChecked.data();
        const std::uint64_t* shaped = font.pairsShaped.data();
        int sum = 0;
        unsigned before = 0xFFFF;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned u = unit(i);
            if (u >= 256) return std::nullopt;
            int a = font.advances[u];
            if (a == 0) a = measureAdvance(u);
            if (a < 0) return std::nullopt;
            if (before != 0xFFFF) {
                const unsigned bit = before << 8 | u;
                const std::uint64_t mask = std::uint64_t(1) << (bit % 64);
                if (!(checked[bit / 64] & mask)) {
                    if (!checkPair(char16_t(before), char16_t(u))) return std::nullopt;
                } else if (shaped[bit / 64] & mask) {
                    return std::nullopt;
                }
            }
            sum += a;
            before = u;
        }
        const int w = (sum + 32) >> 6;
        if (font.summedChecked < kChecked) {
            ++font.summedChecked;
            const int shapedWidth = fm.horizontalAdvance(text());
            if (shapedWidth != w) {
                font.shapeAlways = true;
                return std::nullopt;
            }
        }
        return w;
    }

    // The sum of a text of bytes from what the characters' sums above have
    // established for its bytes (each byte's advance, each pair summed):
    // one look-up a byte and one a pair.  Nothing while the font still
    // checks its sums against shaping, or when a byte or a pair is not
    // known yet: then the characters' sum decides (and teaches this one).
    std::optional<int> summedBytes(std::string_view bytes) const {
        if (font.shapeAlways || font.summedChecked < kChecked) return std::nullopt;
        if (font.bytePairsSummed.empty()) font.bytePairsSummed.assign(256 * 256 / 64, 0);
        const std::uint64_t* pairs = font.bytePairsSummed.data();
        int sum = 0;
        unsigned before = 0x100;
        for (unsigned char b : bytes) {
            const int a = font.byteAdvances[b];
            if (a <= 0 && !learnByte(b)) return std::nullopt;
            if (before != 0x100) {
                const unsigned bit = before << 8 | b;
                if (!(pairs[bit / 64] & (std::uint64_t(1) << (bit % 64))) && !learnPair(before, b)) return std::nullopt;
            }
            sum += font.byteAdvances[b];
            before = b;
        }
        return (sum + 32) >> 6;
    }

    // A byte's advance taken from its character's, when that is known and
    // may be summed.
    [[gnu::noinline]] bool learnByte(unsigned char b) const {
        const FontChars* chars = fontChars(font.lf);
        if (!chars) return false;
        const char16_t u = (*chars)[b];
        if (u >= 256 || font.advances[u] <= 0) return false;
        font.byteAdvances[b] = font.advances[u];
        return true;
    }

    // A pair of bytes known to be summed when its pair of characters is.
    [[gnu::noinline]] bool learnPair(unsigned first, unsigned second) const {
        const FontChars* chars = fontChars(font.lf);
        if (!chars || font.pairsChecked.empty()) return false;
        const unsigned bit = unsigned((*chars)[first]) << 8 | (*chars)[second];
        if ((*chars)[first] >= 256 || (*chars)[second] >= 256) return false;
        const std::uint64_t mask = std::uint64_t(1) << (bit % 64);
        if (!(font.pairsChecked[bit / 64] & mask) || (font.pairsShaped[bit / 64] & mask)) return false;
        const unsigned byteBit = first << 8 | second;
        font.bytePairsSummed[byteBit / 64] |= std::uint64_t(1) << (byteBit % 64);
        return true;
    }

    // A character's advance in 64ths, kept (-1: none of its own).
    [[gnu::noinline]] int measureAdvance(unsigned u) const {
        int& a = font.advances[u];
        a = int(std::lround(QFontMetricsF(font.qfont).horizontalAdvance(QChar(char16_t(u))) * 64));
        if (a <= 0) a = -1;
        return a;
    }

    // Whether two characters side by side, met for the first time, are as
    // wide as their advances (kept for the next time).
    [[gnu::noinline]] bool checkPair(char16_t first, char16_t second) const {
        const std::size_t bit = std::size_t(first) << 8 | second;
        const std::uint64_t mask = std::uint64_t(1) << (bit % 64);
        font.pairsChecked[bit / 64] |= mask;
        const QChar pair[2] = {QChar(first), QChar(second)};
        const int shaped = int(std::lround(QFontMetricsF(font.qfont).horizontalAdvance(QString(pair, 2)) * 64));
        if (shaped != font.advances[first] + font.advances[second]) font.pairsShaped[bit / 64] |= mask;
        return !(font.pairsShaped[bit / 64] & mask);
    }
};

// Draws one run of text with its top-left corner at (x, top), in logical
// coordinates of the painter; the background box when opaque.
void paintRun(QPainter& p, const DcObj& dc, const Measure& m, int x, int top, const QString& s,
              int width, bool opaque) {
    if (opaque && width > 0) p.fillRect(QRect(x, top, width, m.height()), qcolor(dc.st.bkColor));
    if (s.isEmpty()) return;
    p.setFont(dc.st.font->qfont);
    p.setPen(qcolor(dc.st.textColor));
    p.drawText(QPoint(x, top + m.ascent()), s);
}

// Device box of a run drawn at (x, top) logical, with escapement.
QRect deviceBox(const DcObj& dc, int x, int top, int width, int height, int refX, int refY) {
    QRect box(x, top, width, height);
    int esc = dc.st.font->lf.lfEscapement;
    if (esc % 3600 != 0) {
        QTransform t;
        t.translate(refX, refY);
        t.rotate(-esc / 10.0);
        t.translate(-refX, -refY);
        box = t.mapRect(box);
    }
    return box.translated(dc.offset());
}

bool textOut(HDC h, int x, int y, UINT options, const RECT* rc, std::string_view bytes, const int* dx) {
    DcObj* dc = dcOf(h);
    if (!dc) return false;
    const LOGFONT& lf = dc->st.font->lf;
    // A page being recorded draws nothing: its text is measured from its
    // bytes and decoded only when it must be shaped.
    const bool recording = dc->surface && dc->surface->drawsNothing();
    QString s = recording ? QString() : decodeText(lf, bytes);
    Measure m(*dc->st.font);
    int width = 0;
    if (dx) {
        for (std::size_t i = 0; i < bytes.size(); ++i) width += dx[i];
    } else {
        width = m.width(bytes);
    }
    UINT align = dc->st.textAlign;
    if (align & TA_UPDATECP) {
        x = dc->st.position.x();
        y = dc->st.position.y();
    }
    int x0 = x;
    switch (align & TA_CENTER) {
    case TA_RIGHT: x0 = x - width; break;
    case TA_CENTER: x0 = x - width / 2; break;
    default: break;
    }
    int top = y;
    if ((align & TA_BASELINE) == TA_BASELINE) top = y - m.ascent();
    else if (align & TA_BOTTOM) top = y - m.height();

    bool opaque = dc->st.bkMode == OPAQUE;
    int esc = lf.lfEscapement;
    QRect changed;
    bool ok = recording || withPainter(*dc, [&](QPainter& p) {
        if (rc && (options & ETO_OPAQUE)) p.fillRect(qrect(*rc), qcolor(dc->st.bkColor));
        if (rc && (options & ETO_CLIPPED)) p.setClipRect(qrect(*rc), Qt::IntersectClip);
        if (esc % 3600 != 0) {
            p.translate(x, y);
            p.rotate(-esc / 10.0);
            p.translate(-x, -y);
        }
        if (dx) {
            if (opaque) p.fillRect(QRect(x0, top, width, m.height()), qcolor(dc->st.bkColor));
            int cx = x0;
            for (qsizetype i = 0; i < s.size() && std::size_t(i) < bytes.size(); ++i) {
                paintRun(p, *dc, m, cx, top, QString(s[i]), 0, false);
                cx += dx[i];
            }
        } else {
            paintRun(p, *dc, m, x0, top, s, width, opaque);
        }
    });
    const QRect box = deviceBox(*dc, x0, top, width, m.height(), x, y);
    changed = box;
    if (rc && (options & ETO_OPAQUE)) changed = changed.united(dc->toDevice(*rc));
    if (ok) touched(*dc, changed);
    if (align & TA_UPDATECP) {
        if ((align & TA_CENTER) == TA_LEFT) dc->st.position.rx() += width;
        else if ((align & TA_CENTER) == TA_RIGHT) dc->st.position.rx() -= width;
    }
    if (dc->observer) {
        DrawRecord r = baseRecord(*dc, DrawRecord::Kind::Text);
        QPoint d = dc->toDevice(x, y);
        r.pos = POINT{d.x(), d.y()};
        r.box = rect(box);
        r.text = std::string(bytes);
        if (dc->observer->needsUtf8()) r.utf8 = utf8Of(lf, bytes);
        r.flags = options;
        if (rc) r.clip = rect(dc->toDevice(*rc));
        if (dx) r.dx.assign(dx, dx + bytes.size());
        emitRecord(*dc, std::move(r));
    }
    return ok;
}

// ---- DrawText ----------------------------------------------------------------------------------

struct Line {
    qsizetype start = 0;  // in the text after prefix processing
    QString text;
};

class Layout {
public:
    Layout(const Measure& m, UINT format, int aveChar) : m_(m), format_(format) {
        int chars = (format & DT_TABSTOP) ? int((format >> 8) & 0xFF) : 8;
        tab_ = std::max(1, (chars ? chars : 8) * std::max(1, aveChar));
    }

    int width(const QString& s) const {
        if (!(format_ & DT_EXPANDTABS) || !s.contains(QLatin1Char('\t'))) return m_.width(s);
        int x = 0;
        const auto parts = s.split(QLatin1Char('\t'));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            x += m_.width(parts[i]);
            if (i + 1 < parts.size()) x = (x / tab_ + 1) * tab_;
        }
        return x;
    }

    // Draws s at (x, top); tabs jump to the next stop.
    void paint(QPainter& p, const DcObj& dc, int x, int top, const QString& s) const {
        if (!(format_ & DT_EXPANDTABS) || !s.contains(QLatin1Char('\t'))) {
            paintRun(p, dc, m_, x, top, s, 0, false);
            return;
        }
        int cx = 0;
        const auto parts = s.split(QLatin1Char('\t'));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            paintRun(p, dc, m_, x + cx, top, parts[i], 0, false);
            cx += m_.width(parts[i]);
            if (i + 1 < parts.size()) cx = (cx / tab_ + 1) * tab_;
        }
    }

    std::vector<Line> lines(const QString& text, int maxWidth) const {
        std::vector<Line> out;
        if (format_ & DT_SINGLELINE) {
            QString t = text;
            t.replace(QLatin1String("\r\n"), QLatin1String(" "));
            t.replace(QLatin1Char('\r'), QLatin1Char(' '));
            t.replace(QLatin1Char('\n'), QLatin1Char(' '));
            out.push_back(Line{0, t});
            return out;
        }
        qsizetype pos = 0;
        while (pos <= text.size()) {
            qsizetype end = pos;
            while (end < text.size() && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n')) ++end;
            QString para = text.mid(pos, end - pos);
            if (format_ & DT_WORDBREAK) wrap(para, pos, maxWidth, out);
            else out.push_back(Line{pos, para});
            if (end >= text.size()) break;
            if (text[end] == QLatin1Char('\r') && end + 1 < text.size() && text[end + 1] == QLatin1Char('\n')) ++end;
            pos = end + 1;
            if (pos == text.size()) break;  // a final line break adds no line
        }
        return out;
    }

private:
    void wrap(const QString& para, qsizetype base, int maxWidth, std::vector<Line>& out) const {
        if (para.isEmpty() || width(para) <= maxWidth) {
            out.push_back(Line{base, para});
            return;
        }
        qsizetype start = 0;
        const qsizetype n = para.size();
        while (start < n) {
            // Longest run from start that fits, broken after a blank.
            qsizetype lastBreak = -1;
            qsizetype i = start;
            qsizetype fitEnd = start;
            while (i < n) {
                qsizetype next = i + 1;
                if (para[i] == QLatin1Char(' ')) {
                    // Blanks at the end of a line take no room.
                    lastBreak = next;
                    fitEnd = next;
                    i = next;
                    continue;
                }
                if (width(para.mid(start, next - start)) > maxWidth) break;
                fitEnd = next;
                i = next;
            }
            qsizetype end;
            if (fitEnd >= n) {
                end = n;
            } else if (lastBreak > start) {
                end = lastBreak;
            } else if (format_ & DT_EDITCONTROL) {
                end = std::max(fitEnd, start + 1);  // a word wider than the box is cut
            } else {
                // A word wider than the box stays whole, on a line of its own.
                end = start;
                while (end < n && para[end] != QLatin1Char(' ')) ++end;
            }
            QString piece = para.mid(start, end - start);
            while (piece.endsWith(QLatin1Char(' '))) piece.chop(1);
            out.push_back(Line{base + start, piece});
            start = end;
            while (start < n && para[start] == QLatin1Char(' ')) ++start;
        }
    }

    const Measure& m_;
    UINT format_;
    int tab_;
};

// "&x" underlines x, "&&" is one "&".  Returns the text without the
// markers and the index of the character to underline (-1: none).
QString stripPrefix(const QString& s, qsizetype& underline) {
    QString out;
    underline = -1;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('&') && i + 1 < s.size()) {
            ++i;
            if (s[i] != QLatin1Char('&')) underline = out.size();
        } else if (s[i] == QLatin1Char('&')) {
            continue;  // a lone final "&" shows nothing
        }
        out.append(s[i]);
    }
    return out;
}

QString elide(const Layout& lay, const QString& s, int maxWidth, UINT format) {
    const QString dots = QStringLiteral("...");
    if (lay.width(s) <= maxWidth) return s;
    if (format & DT_PATH_ELLIPSIS) {
        // Keep the end (the file name) and as much of the start as fits.
        qsizetype cut = s.lastIndexOf(QLatin1Char('\\'));
        if (cut < 0) cut = s.lastIndexOf(QLatin1Char('/'));
        QString tail = cut >= 0 ? s.mid(cut) : QString();
        QString head = cut >= 0 ? s.left(cut) : s;
        while (!head.isEmpty() && lay.width(head + dots + tail) > maxWidth) head.chop(1);
        if (!head.isEmpty() || lay.width(dots + tail) <= maxWidth) return head + dots + tail;
    }
    QString t = s;
    while (!t.isEmpty() && lay.width(t + dots) > maxWidth) t.chop(1);
    if (format & DT_WORD_ELLIPSIS) {
        qsizetype sp = t.lastIndexOf(QLatin1Char(' '));
        if (sp > 0 && t.size() < s.size() && s[t.size()] != QLatin1Char(' ')) t = t.left(sp);
    }
    return t + dots;
}

int drawText(HDC h, std::string_view bytes, RECT* rc, UINT format) {
    auto dc = findDC(h);
    if (!dc || !rc) return 0;
    const LOGFONT& lf = dc->st.font->lf;
    Measure m(*dc->st.font);
    TEXTMETRIC tm;
    GetTextMetrics(h, &tm);
    Layout lay(m, format, tm.tmAveCharWidth);

    QString text = decodeText(lf, bytes);
    qsizetype underline = -1;
    if (!(format & DT_NOPREFIX)) {
        text = stripPrefix(text, underline);
        if (format & DT_HIDEPREFIX) underline = -1;
    }
    const int boxWidth = rc->right - rc->left;
    std::vector<Line> lines = lay.lines(text, boxWidth);
    const int lineHeight = m.height() + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
    if (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS))
        for (auto& l : lines) l.text = elide(lay, l.text, boxWidth, format);
    // Like an edit control, a last line only partly visible is not shown.
    if ((format & DT_EDITCONTROL) && !(format & DT_CALCRECT) && !(format & DT_SINGLELINE)) {
        std::size_t fit = std::size_t(std::max(1, (rc->bottom - rc->top) / std::max(1, lineHeight)));
        if (lines.size() > fit) lines.resize(fit);
    }

    int widest = 0;
    for (const auto& l : lines) widest = std::max(widest, lay.width(l.text));
    const int total = int(lines.size()) * lineHeight;

    if (format & DT_CALCRECT) {
        if (!lines.empty() && !(lines.size() == 1 && lines[0].text.isEmpty()))
            rc->right = rc->left + widest;
        else
            rc->right = rc->left;
        rc->bottom = rc->top + total;
        return total;
    }

    int top = rc->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) top = rc->top + (rc->bottom - rc->top - lineHeight) / 2;
        else if (format & DT_BOTTOM) top = rc->bottom - lineHeight;
    }
    const bool opaque = dc->st.bkMode == OPAQUE;
    std::vector<std::pair<int, int>> placed;  // x, top per line
    for (std::size_t i = 0; i < lines.size(); ++i) {
        int w = lay.width(lines[i].text);
        int x = rc->left;
        if (format & DT_CENTER) x = rc->left + (boxWidth - w) / 2;
        else if (format & DT_RIGHT) x = rc->right - w;
        placed.emplace_back(x, top + int(i) * lineHeight);
    }
    bool ok = withPainter(*dc, [&](QPainter& p) {
        if (!(format & DT_NOCLIP)) p.setClipRect(qrect(*rc), Qt::IntersectClip);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto& l = lines[i];
            auto [x, y] = placed[i];
            int w = lay.width(l.text);
            if (opaque && w > 0) p.fillRect(QRect(x, y, w, m.height()), qcolor(dc->st.bkColor));
            lay.paint(p, *dc, x, y, l.text);
            if (underline >= l.start && underline < l.start + l.text.size()) {
                qsizetype at = underline - l.start;
                int ux = x + lay.width(l.text.left(at));
                int uw = m.width(l.text.mid(at, 1));
                int uy = y + m.ascent() + 1;
                p.fillRect(QRect(ux, uy, std::max(1, uw), 1), qcolor(dc->st.textColor));
            }
        }
    });
    if (ok) {
        QRect area(rc->left, top, boxWidth, total);
        if (!(format & DT_NOCLIP)) area = area.intersected(qrect(*rc));
        else area = area.united(QRect(rc->left, top, widest, total));
        touched(*dc, area.translated(dc->offset()));
    }
    if (dc->observer) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            DrawRecord r = baseRecord(*dc, DrawRecord::Kind::Text);
            auto [x, y] = placed[i];
            QPoint d = dc->toDevice(x, y);
            r.pos = POINT{d.x(), d.y()};
            r.box = rect(QRect(d, QSize(lay.width(lines[i].text), m.height())));
            r.utf8 = lines[i].text.toStdString();
            r.text = Utf8ToFontText(lf, r.utf8);
            r.align = TA_LEFT | TA_TOP;  // pos is the line's top-left corner
            r.flags = format;
            r.drawText = true;
            r.clip = rect(dc->toDevice(*rc));
            emitRecord(*dc, std::move(r));
        }
    }
    if ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM))) return top - rc->top + lineHeight;
    return total;
}

}  // namespace

BOOL TextOut(HDC dc, int x, int y, const char* bytes, int length) {
    if (!bytes || length < 0) return 0;
    return textOut(dc, x, y, 0, nullptr, std::string_view(bytes, std::size_t(length)), nullptr) ? 1 : 0;
}

BOOL TextOut(HDC dc, int x, int y, std::string_view bytes) {
    return textOut(dc, x, y, 0, nullptr, bytes, nullptr) ? 1 : 0;
}

BOOL TextOutInFont(HDC h, HFONT font, int bkMode, const COLORREF* color, int x, int y, std::string_view bytes) {
    DcObj* dc = dcOf(h);
    if (!dc) return 0;
    // the font selected for the text, as SelectObject would
    std::shared_ptr<FontObj> replaced;
    bool selected = false;
    if (const std::shared_ptr<Object>* f = font ? objectOf(font) : nullptr; f && (*f)->kind == Kind::Font) {
        if (dc->st.font.get() != f->get()) {
            replaced = std::exchange(dc->st.font, std::static_pointer_cast<FontObj>(*f));
            selected = true;
        }
    }
    if (bkMode == TRANSPARENT || bkMode == OPAQUE) dc->st.bkMode = bkMode;
    if (color) dc->st.textColor = *color;
    const UINT align = std::exchange(dc->st.textAlign, UINT(TA_LEFT | TA_TOP));
    const bool ok = textOut(h, x, y, 0, nullptr, bytes, nullptr);
    dc->st.textAlign = align;
    // Put back only when the font replaced had a handle (SelectObject gives
    // none for a font no longer in the table, and nothing is put back then).
    if (selected && handleOf(replaced.get()) != 0) dc->st.font = std::move(replaced);
    return ok ? 1 : 0;
}

BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const char* bytes, UINT length,
                const int* dx) {
    std::string_view s = bytes ? std::string_view(bytes, length) : std::string_view();
    return textOut(dc, x, y, options, rect, s, dx) ? 1 : 0;
}

int DrawText(HDC dc, const char* bytes, int length, RECT* rect, UINT format) {
    if (!bytes) return 0;
    std::size_t n = length < 0 ? std::char_traits<char>::length(bytes) : std::size_t(length);
    return drawText(dc, std::string_view(bytes, n), rect, format);
}

int DrawText(HDC dc, std::string_view bytes, RECT* rect, UINT format) {
    return drawText(dc, bytes, rect, format);
}

BOOL GetTextExtentPoint32(HDC h, const char* bytes, int length, SIZE* size) {
    DcObj* dc = dcOf(h);
    if (!dc || !size || length < 0 || (!bytes && length > 0)) return 0;
    Measure m(*dc->st.font);
    size->cx = m.width(std::string_view(bytes ? bytes : "", std::size_t(length)));
    size->cy = m.height();
    return 1;
}

BOOL GetTextExtentPoint(HDC dc, const char* bytes, int length, SIZE* size) {
    return GetTextExtentPoint32(dc, bytes, length, size);
}

SIZE GetTextExtent(HDC dc, std::string_view bytes) {
    SIZE s;
    GetTextExtentPoint32(dc, bytes.data(), int(bytes.size()), &s);
    return s;
}

BOOL GetTextExtentExPoint(HDC h, const char* bytes, int length, int maxExtent, int* fit,
                          int* prefixExtents, SIZE* size) {
    auto dc = findDC(h);
    if (!dc || length < 0 || (!bytes && length > 0)) return 0;
    Measure m(*dc->st.font);
    QString s = decodeText(dc->st.font->lf, std::string_view(bytes ? bytes : "", std::size_t(length)));
    int fitted = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        int w = m.width(s.left(i + 1));
        if (prefixExtents) prefixExtents[i] = w;
        if (w <= maxExtent) fitted = int(i + 1);
    }
    if (fit) *fit = fitted;
    if (size) *size = SIZE{m.width(s), m.height()};
    return 1;
}

namespace {

int averageCharWidth(FontObj& f) {
    if (f.aveCharWidth < 0) f.aveCharWidth = std::max(1, int(std::lround(averageWidth(f.qfont))));
    return f.aveCharWidth;
}

}  // namespace

BOOL GetTextMetrics(HDC h, TEXTMETRIC* tm) {
    auto dc = findDC(h);
    if (!dc || !tm) return 0;
    const LOGFONT& lf = dc->st.font->lf;
    const QFont& f = dc->st.font->qfont;
    QFontMetrics fm(f);
    *tm = TEXTMETRIC{};
    tm->tmAscent = fm.ascent();
    tm->tmDescent = fm.descent();
    tm->tmHeight = tm->tmAscent + tm->tmDescent;
    tm->tmInternalLeading = std::max(0, tm->tmHeight - f.pixelSize());
    tm->tmExternalLeading = std::max(0, fm.leading());
    tm->tmAveCharWidth = averageCharWidth(*dc->st.font);
    tm->tmMaxCharWidth = std::max(1, fm.maxWidth());
    tm->tmWeight = lf.lfWeight == 0 ? FW_NORMAL : lf.lfWeight;
    tm->tmItalic = lf.lfItalic;
    tm->tmUnderlined = lf.lfUnderline;
    tm->tmStruckOut = lf.lfStrikeOut;
    tm->tmCharSet = lf.lfCharSet;
    bool fixed = QFontInfo(f).fixedPitch();
    // The low bit set means a variable pitch, as on the platform.
    BYTE family = lf.lfPitchAndFamily & 0xF0;
    if (family == 0) family = fixed ? FF_MODERN : FF_SWISS;
    tm->tmPitchAndFamily = BYTE(family | (fixed ? 0 : 1) | 0x06);
    return 1;
}

int GetTextFace(HDC h, int count, char* face) {
    auto dc = findDC(h);
    if (!dc) return 0;
    const std::string& name = dc->st.font->lf.lfFaceName;
    if (!face) return int(name.size()) + 1;
    if (count <= 0) return 0;
    std::size_t n = std::min(name.size(), std::size_t(count - 1));
    name.copy(face, n);
    face[n] = '\0';
    return int(n);
}

}  // namespace ctb::kit
