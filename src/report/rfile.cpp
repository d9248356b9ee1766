// The text-file device of a report.
#include "report/rfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

#include "rt/codepage.h"

namespace ctb::report {

namespace {

// Code page 437, bytes 0x80 to 0xFF.
constexpr char32_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// The box-drawing byte of the line parts through a cell.
char boxChar(uint8_t parts) {
    // Same bit values as the class's kLeft ... kDouble, so Cell::lines is passed here unchanged.
    enum : uint8_t { L = 1, R = 2, U = 4, D = 8, DBL = 16 };
    const bool h = parts & (L | R), v = parts & (U | D), dbl = parts & DBL;
    // With no horizontal part the double flag is ignored: any vertical part gives the one vertical
    // byte, and no part at all gives a space.
    if (!h) return v ? char(0xB3) : ' ';
    // A horizontal line alone gives the double or the single rule byte, whichever ends it has.
    if (!v) return dbl ? char(0xCD) : char(0xC4);
    // Ends of the horizontal: both, right only, left only; of the vertical:
    // both, down only, up only.
    const int hk = (parts & L) && (parts & R) ? 0 : (parts & R) ? 1 : 2;
    // Both tables are indexed [hk][vk]: a horizontal reaching right only and a vertical reaching
    // down only (R|D) gives hk 1 and vk 1.
    const int vk = (parts & U) && (parts & D) ? 0 : (parts & D) ? 1 : 2;
    static constexpr unsigned char single[3][3] = {{0xC5, 0xC2, 0xC1}, {0xC3, 0xDA, 0xC0}, {0xB4, 0xBF, 0xD9}};
    static constexpr unsigned char twin[3][3] = {{0xD8, 0xD1, 0xCF}, {0xC6, 0xD5, 0xD4}, {0xB5, 0xB8, 0xBE}};
    return char(dbl ? twin[hk][vk] : single[hk][vk]);
}

// The folder for the temporary file: "/tmp/a.txt" gives "/tmp", "a.txt" gives "." and "/a.txt"
// gives "/".
std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Loops over short writes and retries a write interrupted by a signal; a write of zero bytes or
// any other error returns false, leaving errno as the write set it.
bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

// ASCII maps to itself; other characters are found by linear search in the table, whose index i
// stands for byte 0x80 + i.
char toCp437(char32_t c) {
    if (c < 0x80) return char(c);
    for (int i = 0; i < 128; ++i)
        if (kCp437High[i] == c) return char(0x80 + i);
    switch (c) {
    // Only the accented capitals listed here fall back to a plain letter.
    case 0x00C0: case 0x00C1: return 'A';
    case 0x00C8: case 0x00CA: return 'E';
    case 0x00CC: case 0x00CD: return 'I';
    case 0x00D2: case 0x00D3: return 'O';
    case 0x00D9: case 0x00DA: return 'U';
    default: return '?';
    }
}

std::shared_ptr<TRFile> TRFile::New(const std::string& file) {
    auto f = std::make_shared<TRFile>();
    f->cFile = file;
    return f;
}

std::pair<double, double> TRFile::GetPhySize() const {
    return lLandscape_ ? std::pair{297.0, 210.0} : std::pair{210.0, 297.0};
}

// Null when no page is open or the cell is outside the grid; Say and Line skip such cells, so text
// and lines are clipped at the page edge.
TRFile::Cell* TRFile::at(int line, int col) {
    if (!lOpen_ || line < 0 || col < 0 || line >= int(page_.size()) || col >= Columns()) return nullptr;
    return &page_[size_t(line)][size_t(col)];
}

void TRFile::StartPage() {
    // A page that is still open is ended first, so its content is kept.
    if (lOpen_) EndPage();
    // The grid is sized by the orientation in force now.
    page_.assign(size_t(Lines()), std::vector<Cell>(size_t(Columns())));
    lOpen_ = true;
}

void TRFile::EndPage() {
    if (!lOpen_) return;
    // The page is rendered to text at once; later drawing can't reach it.
    pages_.push_back(pageText());
    page_.clear();
    lOpen_ = false;
}

void TRFile::Say(int row, int col, const std::string& text, int width, int pad, bool cp850) {
    std::string t;
    t.reserve(text.size());
    // Bytes above 0x7F go through Unicode into code page 437, one byte per character, so cell
    // positions match TextWidth.
    for (unsigned char b : text)
        t += b < 0x80 ? char(b) : toCp437(cp850 ? cp850ToUnicode(b) : cp1252ToUnicode(b));
    int first = col / kUnitsPerChar;
    if (width > 0) {
        const int cells = width / kUnitsPerChar;
        // The text is cut to whole cells: width 10 holds 5 cells, so "abcdefg" keeps "abcde".
        if (int(t.size()) > cells) t.resize(size_t(std::max(cells, 0)));
        // Right alignment shifts by the free cells and centring by half of them, rounded down: 4
        // characters in 10 cells start 3 cells in.
        if (pad == 1) first += cells - int(t.size());
        else if (pad == 2) first += (cells - int(t.size())) / 2;
    }
    const int line = row / kUnitsPerLine;
    for (size_t i = 0; i < t.size(); ++i)
        if (Cell* c = at(line, first + int(i))) c->ch = t[i];
}

void TRFile::Line(int top, int left, int bottom, int right) {
    // Only an exact horizontal or vertical line draws; a zero-length line counts as horizontal.
    if (top == bottom) {
        if (right < left) std::swap(left, right);
        const int line = top / kUnitsPerLine, sub = top % kUnitsPerLine;
        // Cells from the one holding the start to the one before the end; a
        // line starting or ending inside a cell covers half of it.
        const int c0 = left / kUnitsPerChar, c1 = (right + kUnitsPerChar - 1) / kUnitsPerChar - 1;
        // For left 3 and right 8, c0 is 1 and c1 is 3: cell 1 gets only its right half, and cells
        // 2 and 3 get both halves.
        for (int c = c0; c <= c1; ++c) {
            Cell* cell = at(line, c);
            if (!cell) continue;
            uint8_t parts = 0;
            if (c > c0 || left % kUnitsPerChar == 0) parts |= kLeft;
            if (c < c1 || right % kUnitsPerChar == 0) parts |= kRight;
            // A line starting and ending inside one cell (left 3, right 3) would get no part, so
            // it draws both halves.
            if (parts == 0) parts = kLeft | kRight;
            cell->lines |= parts;
            if (cell->hAt < 0) cell->hAt = int8_t(sub);
            else if (cell->hAt != sub) cell->lines |= kDouble;
        }
    } else if (left == right) {
        if (bottom < top) std::swap(top, bottom);
        const int col = left / kUnitsPerChar;
        const int l0 = top / kUnitsPerLine, l1 = (bottom + kUnitsPerLine - 1) / kUnitsPerLine - 1;
        for (int l = l0; l <= l1; ++l) {
            Cell* cell = at(l, col);
            if (!cell) continue;
            uint8_t parts = 0;
            if (l > l0 || top % kUnitsPerLine == 0) parts |= kUp;
            if (l < l1 || bottom % kUnitsPerLine == 0) parts |= kDown;
            if (parts == 0) parts = kUp | kDown;
            cell->lines |= parts;
        }
    }
}

std::string TRFile::pageText() const {
    std::vector<std::string> lines;
    for (const auto& row : page_) {
        std::string s;
        // A text character hides any line parts in its cell.
        for (const auto& c : row) s += c.ch ? c.ch : boxChar(c.lines);
        // A row of only spaces becomes empty, because npos + 1 wraps to 0.
        s.erase(s.find_last_not_of(' ') + 1);
        lines.push_back(std::move(s));
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

std::string TRFile::Text() const {
    std::string out;
    for (size_t i = 0; i < pages_.size(); ++i) out += (i ? "\f" : "") + pages_[i];
    // An open page is rendered without being closed.
    if (lOpen_) out += (pages_.empty() ? "" : "\f") + pageText();
    return out;
}

Status TRFile::End() {
    // A second End writes nothing and succeeds, even when the first one failed.
    if (ended_) return Status::done();
    ended_ = true;
    EndPage();
    const std::string text = Text();
    const std::string name = textFileName(cFile);
    const std::string shown = fileNameText(name);
    // The message adds a cause for a full disk or quota, denied permission, a missing folder or a
    // read-only disk; other errors get none.
    auto failed = [&](int err) {
        std::string cause = err == ENOSPC || err == EDQUOT ? " (il disco è pieno)"
                            : err == EACCES || err == EPERM ? " (permesso negato)"
                            : err == ENOENT                 ? " (la cartella non esiste)"
                            : err == EROFS                  ? " (il disco è in sola lettura)"
                                                            : "";
        return Status::failed(Fail::Io, "Impossibile scrivere il file di testo " + shown + cp1252(cause) + ".");
    };
    // Checked after the page is closed, so Text() still holds the pages.
    if (name.empty()) return Status::failed(Fail::Invalid, "Nome del file di testo mancante");
    static std::mt19937_64 rng{std::random_device{}()};
    const std::string base = name.substr(name.rfind('/') + 1);
    std::string tmp;
    int fd = -1;
    // O_EXCL never opens an existing file: a taken name is retried with a new suffix, up to 100
    // times, and any other error stops at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08llx", static_cast<unsigned long long>(rng() & 0xFFFFFFFFull));
        // The hidden name sits beside the target, such as "dir/.out.txt.<eight hex digits>.tmp",
        // so the rename stays in one folder.
        tmp = folderOf(name) + "/." + base + "." + suffix + ".tmp";
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return failed(errno);
    }
    if (fd < 0) return failed(EEXIST);
    int err = 0;
    // A write of zero bytes may leave errno at 0, and EIO is reported then.
    if (!writeAll(fd, text)) err = errno ? errno : EIO;
    // The data reaches the disk before the rename shows it under the name.
    if (!err && ::fsync(fd) != 0) err = errno;
    // Close runs on every path; its error counts only when nothing failed earlier.
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(tmp.c_str(), name.c_str()) != 0) err = errno;
    // On any failure the temporary file is removed and the target keeps its old content.
    if (err) {
        ::unlink(tmp.c_str());
        return failed(err);
    }
    return Status::done();
}

}  // namespace ctb::report
