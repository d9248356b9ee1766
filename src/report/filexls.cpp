/*
 * Writes a spreadsheet file as BIFF records through TFileXLS, with fonts and number formats
 * collected beforehand in static registries. New opens a uniquely named temporary file beside the
 * target and writes the header, font and format records. The cell writers then append records to a
 * buffer, which flush writes out once it passes 64 KiB. End writes the breaks, protection and
 * closing record, syncs and closes the file, and renames the temporary onto the final name. A
 * write failure sets failed_, after which records are dropped; End or the destructor then removes
 * the temporary.
 */
#include "report/filexls.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "report/biff.h"
#include "rt/codepage.h"
#include "rt/error.h"
#include "rt/paths.h"

namespace ctb::report {

namespace {

// The registries are function statics, so they exist before first use. Their 1-based positions are
// the handles that XLSFONT and XLSFORMAT return.
std::vector<XlsFontEntry>& fontRegistry() {
    static std::vector<XlsFontEntry> fonts;
    return fonts;
}
std::vector<std::string>& formatRegistry() {
    static std::vector<std::string> formats;
    return formats;
}

using biff::putByte;
using biff::putDouble;
using biff::putWord;

constexpr size_t kFlushAt = 1 << 16;
constexpr size_t kMaxText = 255;        // LABEL, FORMAT, HEADER, FOOTER: one length byte
constexpr size_t kMaxNote = 2048;       // one NOTE record
constexpr int kMaxFormats = 63;         // format numbers are 6 bits, 0 is "General"
constexpr int kFileCodePage = 1252;

struct ErrorText {
    const char* description;
    int severity;
    int genCode;
};

// Maps a module code to its description, severity and general code. An unknown code gives a null
// description, which XLSGENERROR answers with Default without raising anything. Severity below 3
// allows a default answer, and only the create failure allows a retry.
ErrorText errorText(int code) {
    switch (code) {
    case kXlsNoFunction: return {"Non defined XLS function", 3, 0};
    case kXlsSyntax: return {"Formula syntactic error", 3, 0};
    case kXlsType: return {"Data type XLS no support", 1, 0};
    case kXlsTooManyFormats: return {"Troppi formati numerici: un file XLS ne contiene al massimo 63", 3, 0};
    case kXlsNoValue: return {"Valore non definito nella formula XLS", 3, 0};
    case kXlsCreate: return {"Impossibile creare il file XLS", 3, gencode::kCreate};
    case kXlsWrite: return {"Errore di scrittura del file XLS", 3, gencode::kWrite};
    case kXlsFormulaLength: return {"Formula XLS troppo lunga", 3, 0};
    case kXlsOutOfSheet: return {"Cella fuori dai limiti del foglio XLS", 1, 0};
    default: return {nullptr, 0, 0};
    }
}

// "/a/b.xls" gives "/a", "/b.xls" gives "/", and "b.xls" gives ".".
std::string directoryOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string tempDirectory() {
    for (const char* v : {"TEMP", "TMP", "TMPDIR"})
        if (const char* d = std::getenv(v); d && *d) return d;
    return "/tmp";
}

}  // namespace

ErrorAnswer XLSGENERROR(int code, const std::string& operation, const std::string& fileName, int osCode) {
    ErrorText t = errorText(code);
    if (!t.description) return ErrorAnswer::Default;
    ErrorObject e;
    e.genCode = t.genCode;
    e.osCode = osCode;
    e.subSystem = "FileXLS";
    e.subCode = code;
    e.description = t.description;
    e.severity = t.severity;
    e.canDefault = t.severity < 3;
    e.canRetry = code == kXlsCreate;
    e.operation = operation;
    e.fileName = fileName;
    return raiseError(e);
}

// Heights are kept in twentieths of a point, so 10 points becomes 200. An identical entry returns
// its existing number, so repeated requests never grow the registry. New writes only the first
// three entries.
int XLSFONT(const std::string& face, int points, bool bold, bool italic, bool underline, bool strikeOut) {
    XlsFontEntry e{points * 20, bold, italic, underline, strikeOut, face};
    auto& r = fontRegistry();
    auto it = std::find(r.begin(), r.end(), e);
    if (it != r.end()) return static_cast<int>(it - r.begin()) + 1;
    r.push_back(e);
    return static_cast<int>(r.size());
}

// An identical format returns its existing 1-based number instead of being added again.
int XLSFORMAT(const std::string& format) {
    auto& r = formatRegistry();
    auto it = std::find(r.begin(), r.end(), format);
    if (it != r.end()) return static_cast<int>(it - r.begin()) + 1;
    r.push_back(format);
    return static_cast<int>(r.size());
}

void XLSCLSFONT() { fontRegistry().clear(); }
void XLSCLSFORMAT() { formatRegistry().clear(); }
const std::vector<XlsFontEntry>& xlsFonts() { return fontRegistry(); }
const std::vector<std::string>& xlsFormats() { return formatRegistry(); }

// A file never ended is closed and its temporary removed on destruction.
TFileXLS::~TFileXLS() { abandon(); }

// fd_ and tmpName_ are reset, so closing and unlinking happen at most once. Unflushed records are
// discarded.
void TFileXLS::abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tmpName_.empty()) {
        ::unlink(tmpName_.c_str());
        tmpName_.clear();
    }
    buf_.clear();
}

bool TFileXLS::New(const std::string& given, bool autoCalc, int iterations, bool protect, bool autoexec,
                   kit::HWND owner) {
    // A name without a folder is a file of the data folder (the open
    // company's), as every file the program names; never the process's own.
    const std::string name = given.empty() || given[0] == '/' ? given : absolutePath(given).string();
    abandon();
    failed_ = false;
    lProtect = protect;
    lAutoexec = autoexec;
    oWnd = owner;
    aHBreaks.clear();
    aVBreaks.clear();
    // More than kMaxFormats registered formats refuse the file before anything is created.
    if (static_cast<int>(formatRegistry().size()) > kMaxFormats) {
        failed_ = true;
        XLSGENERROR(kXlsTooManyFormats, "\r\nFormati: " + std::to_string(formatRegistry().size()), name);
        return false;
    }

    static std::mt19937_64 rng{std::random_device{}()};
    std::string dir;
    if (name.empty()) {
        dir = tempDirectory();
    } else {
        dir = directoryOf(name);
    }
    for (;;) {
        int err = 0;
        // Up to 100 random 48-bit suffixes are tried with O_EXCL, so an existing file is never
        // reused. Any error other than EEXIST ends the round at once. After a failed round the
        // user may retry the whole round or give up.
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, "%012llx", static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
            std::string base = name.empty() ? std::string("xls") + suffix : name.substr(name.rfind('/') + 1);
            // The temporary is a hidden file in the target's folder, so "/data/out.xls" with
            // suffix s becomes "/data/.out.xls.s.tmp" and the final rename stays within one
            // folder.
            std::string tmp = dir + "/." + base + "." + suffix + ".tmp";
            int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                fd_ = fd;
                tmpName_ = tmp;
                // Without a name, the output is "xls", then the suffix, then ".xls", in the
                // temporary folder.
                cName = name.empty() ? dir + "/" + base + ".xls" : name;
                break;
            }
            err = errno;
            if (err != EEXIST) break;
        }
        if (fd_ >= 0) break;
        if (XLSGENERROR(kXlsCreate, "\r\nFile: " + name, name, err) != ErrorAnswer::Retry) {
            failed_ = true;
            return false;
        }
    }

    std::string d;
    record(0x0009, std::string("\x05\x00\x10\x00", 4));   // BOF
    d.clear();
    putWord(d, kFileCodePage);
    record(0x0042, d);                                     // CODEPAGE
    d.clear();
    putWord(d, autoCalc ? 1 : 0);
    record(0x000D, d);                                     // CALCMODE
    d.clear();
    // An iteration count of 0 writes a count of 1 and turns iteration off.
    putWord(d, iterations != 0 ? iterations : 1);
    record(0x000C, d);                                     // CALCCOUNT
    d.clear();
    putWord(d, 1);
    record(0x000F, d);                                     // REFMODE
    d.clear();
    putWord(d, iterations != 0 ? 1 : 0);
    record(0x0011, d);                                     // ITERATION
    d.clear();
    putDouble(d, 0.001);
    record(0x0010, d);                                     // DELTA
    d.clear();
    putWord(d, 1);
    record(0x000E, d);                                     // PRECISION
    d.clear();
    putWord(d, 0);
    record(0x0022, d);                                     // DATEMODE: 1900
    d.clear();
    putWord(d, 0x80FF);
    record(0x0025, d);                                     // DEFAULTROWHEIGHT

    // The default font comes first, followed by three more font records: registered fonts 1 to 3
    // in order, padded with the default when fewer are registered.
    std::string font0;
    putWord(font0, 200);
    putWord(font0, 0);
    putByte(font0, 5);
    font0 += "Arial";
    record(0x0031, font0);
    const auto& fonts = fontRegistry();
    for (size_t i = 0; i < 3; ++i) {
        if (i >= fonts.size()) {
            record(0x0031, font0);
            continue;
        }
        const auto& f = fonts[i];
        std::string face = fileText(f.face);
        d.clear();
        putWord(d, static_cast<unsigned>(f.height));
        // Style bits: bold 1, italic 2, underline 4, strike-out 8.
        putByte(d, (f.bold ? 1 : 0) | (f.italic ? 2 : 0) | (f.underline ? 4 : 0) | (f.strikeOut ? 8 : 0));
        putByte(d, 0);
        putByte(d, static_cast<unsigned>(face.size()));
        d += face;
        record(0x0031, d);
    }
    d.clear();
    putWord(d, 0);
    record(0x0040, d);                                     // BACKUP
    d.clear();
    putWord(d, 1);
    record(0x001F, d);                                     // BUILTINFMTCOUNT
    // One built-in format, "General", is written first, so registered format n is format n in the
    // file.
    record(0x001E, std::string("\x07General", 8));         // FORMAT 0
    for (const auto& f : formatRegistry()) {
        std::string text = fileText(f);
        d.clear();
        putByte(d, static_cast<unsigned>(text.size()));
        d += text;
        record(0x001E, d);
    }
    flush();
    return !failed_;
}

// Text in code page 850 is converted to ANSI first. Any text is cut to 255 bytes because its
// length takes one byte.
std::string TFileXLS::fileText(std::string_view text) const {
    std::string t = nCodePage == 850 ? oemToAnsi(text) : std::string(text);
    if (t.size() > kMaxText) t.resize(kMaxText);
    return t;
}

// Each record is its type word, then its length word, then its data. Nothing is buffered once the
// file is closed or failed.
void TFileXLS::record(uint16_t type, std::string_view data) {
    if (fd_ < 0 || failed_) return;
    putWord(buf_, type);
    putWord(buf_, static_cast<unsigned>(data.size()));
    buf_.append(data);
    if (buf_.size() >= kFlushAt) flush();
}

// Writes the whole buffer, retrying after EINTR and continuing after partial writes. A write of
// zero bytes is reported as ENOSPC.
void TFileXLS::flush() {
    if (fd_ < 0 || failed_) {
        buf_.clear();
        return;
    }
    size_t done = 0;
    while (done < buf_.size()) {
        ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int err = n < 0 ? errno : ENOSPC;
            failed_ = true;
            buf_.clear();
            XLSGENERROR(kXlsWrite, "\r\nFile: " + cName, cName, err);
            return;
        }
        done += static_cast<size_t>(n);
    }
    buf_.clear();
}

// Rows 1 to 65536 and columns 1 to 256 are accepted; outside them the error is raised and the cell
// skipped. A closed or failed file rejects every cell without a message.
bool TFileXLS::cellInRange(int row, int col) {
    if (fd_ < 0 || failed_) return false;
    if (row >= 1 && row <= 65536 && col >= 1 && col <= 256) return true;
    XLSGENERROR(kXlsOutOfSheet, "\r\nCella: " + std::to_string(row) + ", " + std::to_string(col), cName);
    return false;
}

// Coordinates are stored 0-based, so cell (1,1) becomes the words 0 and 0.
std::string TFileXLS::PutCoors(int row, int col) const {
    std::string o;
    putWord(o, static_cast<unsigned>(row - 1));
    putWord(o, static_cast<unsigned>(col - 1));
    return o;
}

// Three attribute bytes. The first holds the hidden and locked flags plus extra. The second holds
// the font slot in its top two bits and the format in its low six. The third holds shading, border
// and alignment. Any font number above 2 maps to slot 3.
std::string TFileXLS::PutAttributes(const XlsAttr& a, int extra) const {
    std::string o;
    putByte(o, (a.hidden ? 128 : 0) + (a.locked ? 64 : 0) + extra);
    int font = a.font == 0 ? 0 : a.font == 1 ? 64 : a.font == 2 ? 128 : 192;
    putByte(o, font + (a.format & 0x3F));
    putByte(o, (a.shaded ? 128 : 0) + (a.border & 0x78) + (a.align & 0x07));
    return o;
}

void TFileXLS::Say(int row, int col, const Value& value, const XlsAttr& attr) {
    // A callable value is called first, and its result is written.
    Value v = value.isCallable() ? value() : value;
    switch (v.type()) {
    case ValueType::Number: Number(row, col, v.asDecimal(), attr); break;
    case ValueType::Text: String(row, col, v.asText(), attr); break;
    case ValueType::Date: _Date(row, col, v.asDate(), attr); break;
    case ValueType::Logical: Boolean(row, col, v.asBool(), attr); break;
    case ValueType::Nil: Blank(row, col, attr); break;
    default: XLSGENERROR(kXlsType, std::string("\r\nType: ") + v.typeLetter(), cName); break;
    }
}

void TFileXLS::Blank(int row, int col, const XlsAttr& attr) {
    if (!cellInRange(row, col)) return;
    record(0x0001, PutCoors(row, col) + PutAttributes(attr));
}

void TFileXLS::Number(int row, int col, const Decimal& value, const XlsAttr& attr) {
    if (!cellInRange(row, col)) return;
    // Non-negative whole decimals up to 65535 take the short integer record; 12.00 normalizes to
    // scale 0 and qualifies. All other values pass to the double overload.
    if (value.sign() >= 0 && value.normalized().scale() == 0 && value <= Decimal(65535)) {
        std::string d = PutCoors(row, col) + PutAttributes(attr);
        putWord(d, static_cast<unsigned>(value.toInt64()));
        record(0x0002, d);
        return;
    }
    Number(row, col, value.toDouble(), attr);
}

void TFileXLS::Number(int row, int col, double value, const XlsAttr& attr) {
    if (!cellInRange(row, col)) return;
    std::string d = PutCoors(row, col) + PutAttributes(attr);
    // 3.0 takes the integer record; 3.5 or -1 take the 8-byte number record.
    if (value >= 0 && value <= 65535 && value == std::floor(value)) {
        putWord(d, static_cast<unsigned>(value));
        record(0x0002, d);
    } else {
        putDouble(d, value);
        record(0x0003, d);
    }
}

void TFileXLS::String(int row, int col, std::string_view text, const XlsAttr& attr) {
    if (!cellInRange(row, col)) return;
    std::string t = fileText(text);
    std::string d = PutCoors(row, col) + PutAttributes(attr);
    putByte(d, static_cast<unsigned>(t.size()));
    d += t;
    record(0x0004, d);
}

void TFileXLS::_Date(int row, int col, Date date, const XlsAttr& attr) {
    if (!cellInRange(row, col)) return;
    if (date.empty()) {
        Blank(row, col, attr);
        return;
    }
    // Days since 30 December 1899 (1 January 1900 is day 2).
    int day = date - Date::fromYmd(1900, 1, 1) + 2;
    std::string d = PutCoors(row, col) + PutAttributes(attr, 0);
    if (day >= 0 && day <= 65535) {
        putWord(d, static_cast<unsigned>(day));
        record(0x0002, d);
    } else {
        putDouble(d, day);   // beyond the day-number cell: the same day as a number
        record(0x0003, d);
    }
}

void TFileXLS::Boolean(int row, int col, bool value, const XlsAttr& attr) {
    if (!cellInRange(row, col)) return;
    std::string d = PutCoors(row, col) + PutAttributes(attr);
    putByte(d, value ? 1 : 0);
    putByte(d, 0);
    record(0x0005, d);
}

void TFileXLS::Error(int row, int col, int code, const XlsAttr& attr) {
    if (!cellInRange(row, col)) return;
    std::string d = PutCoors(row, col) + PutAttributes(attr);
    putByte(d, static_cast<unsigned>(code));
    // The second byte, 1, marks the value as an error code rather than a boolean.
    putByte(d, 1);
    record(0x0005, d);
}

void TFileXLS::Formula(int row, int col, double current, bool recalc, std::string_view text, const XlsAttr& attr) {
    if (!cellInRange(row, col)) return;
    std::string tokens;
    try {
        // A formula the compiler refuses writes no cell. Token lists longer than 255 bytes raise
        // the length error instead.
        tokens = compileXlsFormula(text, oValues);
    } catch (const XlsFormulaRefused&) {
        return;
    }
    if (tokens.size() > 255) {
        XLSGENERROR(kXlsFormulaLength, "\r\n" + std::string(text), cName);
        return;
    }
    std::string d = PutCoors(row, col) + PutAttributes(attr);
    putDouble(d, current);
    putByte(d, recalc ? 2 : 0);
    putByte(d, static_cast<unsigned>(tokens.size()));
    d += tokens;
    record(0x0006, d);
}

void TFileXLS::Note(int row, int col, std::string_view text) {
    if (!cellInRange(row, col)) return;
    // Notes are converted like cell text but may reach 2048 bytes, since their length takes a
    // whole word.
    std::string t = nCodePage == 850 ? oemToAnsi(text) : std::string(text);
    if (t.size() > kMaxNote) t.resize(kMaxNote);
    std::string d = PutCoors(row, col);
    putWord(d, static_cast<unsigned>(t.size()));
    d += t;
    record(0x001C, d);
}

void TFileXLS::_Row(int row, double height) {
    if (!cellInRange(row, 1)) return;
    std::string d;
    putWord(d, static_cast<unsigned>(row - 1));
    putWord(d, 0);
    putWord(d, 0);
    // Height in twentieths of a point, so 12.75 becomes 255.
    putWord(d, static_cast<unsigned>(std::lround(height * 20)));
    putWord(d, 0);
    putByte(d, 0);
    putWord(d, 0);
    d.append(3, '\0');
    record(0x0008, d);
}

void TFileXLS::_Col(int first, int last, double width, bool hidden) {
    // last 0 means a single column, and both ends must lie within the sheet.
    if (last == 0) last = first;
    if (!cellInRange(1, first) || !cellInRange(1, last)) return;
    std::string d;
    putByte(d, static_cast<unsigned>(first - 1));
    putByte(d, static_cast<unsigned>(last - 1));
    // Width in 1/256 of a character after adding 0.72, so 10 becomes lround(10.72*256) = 2744.
    // Hidden columns get 0, and the result is clamped to a word.
    long w = hidden ? 0 : std::lround((width + 0.72) * 256);
    putWord(d, static_cast<unsigned>(std::clamp(w, 0L, 65535L)));
    record(0x0024, d);
}

void TFileXLS::SetDisplay(int top, int left, int bottom, int right, bool hidden, bool showFormulas, bool showGrid,
                          bool showHeadings, bool hideZeros) {
    std::string d;
    // Position and size are the given values times 20, with the size counting both edges, so left
    // 0 and right 9 give a width of 200.
    putWord(d, static_cast<unsigned>(left * 20));
    putWord(d, static_cast<unsigned>(top * 20));
    putWord(d, static_cast<unsigned>((right - left + 1) * 20));
    putWord(d, static_cast<unsigned>((bottom - top + 1) * 20));
    putByte(d, hidden ? 1 : 0);
    record(0x003D, d);   // WINDOW1
    d.clear();
    putByte(d, showFormulas ? 1 : 0);
    putByte(d, showGrid ? 1 : 0);
    putByte(d, showHeadings ? 1 : 0);
    putByte(d, 0);
    // The flag written is the opposite of hideZeros.
    putByte(d, hideZeros ? 0 : 1);
    putWord(d, 0);
    putWord(d, 0);
    putByte(d, 1);
    d.append(4, '\0');
    record(0x003E, d);   // WINDOW2
}

void TFileXLS::SetPrinter(std::string_view header, std::string_view footer, double left, double right, double top,
                          double bottom, bool printHeadings, bool printGrid) {
    auto text = [&](uint16_t type, std::string_view s) {
        std::string d;
        // An empty text writes the record with no data at all, not with a zero length byte.
        if (!s.empty()) {
            std::string t = fileText(s);
            putByte(d, static_cast<unsigned>(t.size()));
            d += t;
        }
        record(type, d);
    };
    text(0x0014, header);
    text(0x0015, footer);
    // The left, right, top and bottom margins go to four consecutive record types starting at
    // 0x0026.
    uint16_t type = 0x0026;
    for (double m : {left, right, top, bottom}) {
        std::string d;
        putDouble(d, m);
        record(type++, d);
    }
    std::string d;
    putWord(d, printHeadings ? 1 : 0);
    record(0x002A, d);
    d.clear();
    putWord(d, printGrid ? 1 : 0);
    record(0x002B, d);
}

// Only "HORIZONTAL" and "VERTICAL" are known; any other kind is ignored. Numbers are kept sorted
// without duplicates, and End writes them 0-based.
void TFileXLS::AddBreak(std::string_view kind, std::span<const int> numbers) {
    std::vector<int>* list = kind == "HORIZONTAL" ? &aHBreaks : kind == "VERTICAL" ? &aVBreaks : nullptr;
    if (!list) return;
    for (int n : numbers)
        if (std::find(list->begin(), list->end(), n) == list->end()) list->push_back(n);
    std::sort(list->begin(), list->end());
}

bool TFileXLS::End() {
    // Returns false when the file was never opened or has already been ended.
    if (fd_ < 0) return false;
    auto breaks = [&](uint16_t type, const std::vector<int>& list) {
        std::string d;
        putWord(d, static_cast<unsigned>(list.size()));
        for (int n : list) putWord(d, static_cast<unsigned>(n - 1));
        record(type, d);
    };
    breaks(0x001B, aHBreaks);
    breaks(0x001A, aVBreaks);
    std::string d;
    putWord(d, lProtect ? 1 : 0);
    record(0x0012, d);
    record(0x000A, {});
    flush();
    // The data is synced before the rename, so the final name is given only after every byte has
    // been written and synced.
    if (!failed_ && ::fsync(fd_) != 0) {
        failed_ = true;
        XLSGENERROR(kXlsWrite, "\r\nFile: " + cName, cName, errno);
    }
    int fd = fd_;
    fd_ = -1;
    // fd_ is reset before close, so a later abandon never closes it again, whether or not close
    // fails.
    if (::close(fd) != 0 && !failed_) {
        failed_ = true;
        XLSGENERROR(kXlsWrite, "\r\nFile: " + cName, cName, errno);
    }
    if (!failed_ && ::rename(tmpName_.c_str(), cName.c_str()) != 0) {
        failed_ = true;
        XLSGENERROR(kXlsWrite, "\r\nFile: " + cName, cName, errno);
    }
    // Any failure along the way removes the temporary and leaves the final name untouched.
    if (failed_) {
        abandon();
        return false;
    }
    // After the rename the temporary name no longer exists, so clearing it leaves abandon nothing
    // to unlink.
    tmpName_.clear();
    // With autoexec set, the finished file is opened through the shell and its result kept in
    // nShellResult.
    if (lAutoexec) nShellResult = kit::ShellOpen(cName);
    return true;
}

}  // namespace ctb::report
