// The grid's exports: spreadsheet workbooks (ToExcel, ToCalc), a new table
// (ToDbf) and a printed report (Report).  See xbrwexport.h.
#include "grid/xbrwexport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "core/resources.h"
#include "core/window.h"
#include "grid/xbrowse.h"
#include "grid/xbrwsrcx.h"
#include "kit/bitmap.h"
#include "kit/gdi.h"
#include "kit/msgbox.h"
#include "kit/numfmt.h"
#include "kit/shell.h"
#include "print/printer.h"
#include "report/rptcmds.h"
#include "report/xreport.h"
#include "rt/codepage.h"
#include "rt/error.h"
#include "rt/picture.h"
#include "rt/settings.h"
#include "rt/text.h"
#include "rt/valhelp.h"

namespace ctb::grid {

namespace fs = std::filesystem;

// ---- module state -------------------------------------------------------------------------------

XbrwExportState& xbrwExportState() {
    // A function-local static gives one export state for the whole program, built on the first
    // call and shared by ToExcel, ToCalc and SETEXCELLANGUAGE.
    static XbrwExportState s;
    return s;
}

// Assigning a default-built state drops every cached finding (lExcel, lCalc, the language and its
// words), so the next export probes the desktop and the locale again.
void resetXbrwExport() { xbrwExportState() = XbrwExportState{}; }

namespace {

// The xlsx MIME type: xdg-mime is asked which desktop program handles it.
constexpr const char* kXlsxMime = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// A program's standard output (at most 4 KB), empty when it cannot run.
std::string outputOf(const std::vector<std::string>& argv) {
    // A command not found on the PATH returns "" before any fork, so nothing is spawned for a
    // program that is not there.
    if (argv.empty() || kit::FindProgram(argv[0]).empty()) return "";
    int fds[2];
    if (pipe(fds) != 0) return "";
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return "";
    }
    // In the child, standard output goes into the pipe, while standard input and error go to
    // /dev/null. The program cannot wait for terminal input, and its error text never mixes with
    // the captured output.
    if (pid == 0) {
        dup2(fds[1], 1);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 2);
        }
        // Both pipe ends are closed after dup2, so fd 1 alone holds the write end and the parent's
        // read sees end of file when the child exits.
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execvp searches the PATH for argv[0]. When it fails, _exit(127) ends the child without
        // running the parent's exit handlers or flushing its copied stdio buffers.
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent must close its write end; otherwise read would never return 0 and the loop below
    // would block.
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    // Reading goes on after the kept text reaches its cap and throws the surplus away, so the
    // child never blocks on a full pipe before it exits.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        if (out.size() < 4096) out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    // The child is always reaped, with waitpid retried when a signal interrupts it; the exit
    // status is ignored and only the captured text counts.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return out;
}

// The first of "soffice" and "libreoffice" found on the PATH, or "" when neither is.
std::string sofficeProgram() {
    for (const char* p : {"soffice", "libreoffice"})
        if (!kit::FindProgram(p).empty()) return p;
    return "";
}

}  // namespace

// The hooks that reach the real desktop. sheetPrograms() keeps them, and any one of them can be
// swapped through the reference it returns. tell is left empty here, so showSheet and
// hasRowsAndCols fall back to message boxes.
SheetPrograms realSheetPrograms() {
    SheetPrograms p;
    // A spreadsheet program counts as present only when xdg-open exists and xdg-mime names a
    // default handler for xlsx, meaning its trimmed output is not blank.
    p.excelPresent = [] {
        if (kit::FindProgram("xdg-open").empty()) return false;
        return !alltrim(outputOf({"xdg-mime", "query", "default", kXlsxMime})).empty();
    };
    p.calcPresent = [] { return !sofficeProgram().empty(); };
    // start reports only whether RunProgram returned Ok. run passes true and a code pointer, and
    // gives the stored code on Ok and -1 on any other result.
    p.start = [](const std::vector<std::string>& argv) { return kit::RunProgram(argv) == kit::ShellResult::Ok; };
    // The headless LibreOffice that converts files has no windows and no
    // desktop entry: only a program the desktop names opens the sheet.
    p.opener = [](const std::string& file) { return !kit::DesktopHandler(file).empty(); };
    p.run = [](const std::vector<std::string>& argv) {
        int code = 0;
        auto r = kit::RunProgram(argv, true, &code);
        return r == kit::ShellResult::Ok ? code : -1;
    };
    return p;
}

SheetPrograms& sheetPrograms() {
    // Built once on the first call; callers get a mutable reference, so a replaced hook stays in
    // effect for every later export.
    static SheetPrograms p = realSheetPrograms();
    return p;
}

namespace {
// The folder set through setXbrwExportDir; empty means the default one under the temporary
// directory.
std::string& exportDirSetting() {
    static std::string d;
    return d;
}
}  // namespace

// With the temporary directory at /tmp and uid 1000, this yields "/tmp/contabilita-fogli-1000".
// The uid keeps each user's sheets apart, and /tmp is used when the temporary directory cannot be
// found.
std::string xbrwExportDir() {
    if (!exportDirSetting().empty()) return exportDirSetting();
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    return (base / ("contabilita-fogli-" + std::to_string(getuid()))).string();
}

// Setting "" brings back the default folder computed by xbrwExportDir.
void setXbrwExportDir(const std::string& dir) { exportDirSetting() = dir; }

// ---- languages and formats -----------------------------------------------------------------------

int languageIdOfLocale(const std::string& locale) {
    // The codeset and modifier are cut off at the first '.' or '@' and the rest is lower-cased:
    // "it_IT.UTF-8@euro" becomes "it_it". A name with neither mark is taken whole.
    std::string l = lower(locale.substr(0, locale.find_first_of(".@")));
    static const std::map<std::string, int> exact = {
        {"en_us", 1033}, {"en_gb", 2057}, {"en_ca", 4105}, {"en_au", 3081}, {"es_es", 3082}, {"es_mx", 2058},
        {"it_it", 1040}, {"it_ch", 2064}, {"de_de", 1031}, {"de_at", 3079}, {"de_ch", 2055}, {"fr_fr", 1036},
        {"fr_be", 2060}, {"fr_ca", 3084}, {"fr_ch", 4108}, {"pt_br", 1046}, {"pt_pt", 2070}};
    // An exact language_territory match wins over the language alone.
    if (auto it = exact.find(l); it != exact.end()) return it->second;
    static const std::map<std::string, int> byLang = {{"en", 1033}, {"es", 3082}, {"it", 1040},
                                                      {"de", 1031}, {"fr", 1036}, {"pt", 2070}};
    // Otherwise the first two letters decide: "it_SM" falls to "it" and yields 1040. "POSIX" gives
    // "po", which is not listed, so the result is 0.
    if (auto it = byLang.find(l.substr(0, 2)); it != byLang.end()) return it->second;
    return 0;
}

// Runs its lookup only while nExcelLanguage is nil. After the first call, and while ToCalc holds
// the value at 0, a call changes nothing.
void SETEXCELLANGUAGE(std::optional<int> languageId) {
    auto& st = xbrwExportState();
    if (!st.nExcelLanguage.isNil()) return;
    int id = 0;
    if (languageId) {
        id = *languageId;
    } else {
        // The first variable that is set and not empty decides, even when its locale maps to 0;
        // later variables are not consulted.
        for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* v = std::getenv(var);
            if (v && *v) {
                id = languageIdOfLocale(v);
                break;
            }
        }
    }
    // The id is stored before the lookup, so even 0 marks the language as chosen and stops later
    // calls.
    st.nExcelLanguage = Value(int64_t(id));
    struct Lang {
        std::vector<int> ids;
        const char *t, *f, *sum;
        bool english;
    };
    // Each entry gives the numeric ids it covers, the words for true and false, and how a sum
    // function opens with its argument separator.
    static const std::vector<Lang> langs = {
        {{1033, 2057, 10249, 4105, 9225, 14345, 6153, 8201, 5129, 13321, 7177, 11273, 12297}, "TRUE", "FALSE",
         "SUBTOTAL(9,", true},
        {{3082, 1034, 11274, 16394, 13322, 9226, 5130, 7178, 12298, 17418, 4106, 18442, 58378, 2058, 19466, 6154,
          15370, 10250, 20490, 21514, 14346, 8202},
         "VERDADERO", "FALSO", "SUBTOTALES(9;", false},
        {{1040, 2064}, "VERO", "FALSO", "SOMMA(", false},
        {{1031, 3079, 5127, 4103, 2055}, "WAHR", "FALSCH", "SUMME(", false},
        {{1036, 2060, 11276, 3084, 9228, 12300, 15372, 5132, 13324, 6156, 14348, 58380, 8204, 10252, 4108, 7180},
         "VRAI", "FAUX", "SOMME(", false},
        {{2070, 1046}, "VERDADEIRO", "FALSO", "SOMA(", false},
    };
    for (const auto& l : langs) {
        if (std::find(l.ids.begin(), l.ids.end(), id) == l.ids.end()) continue;
        st.cTrue = l.t;
        st.cFalse = l.f;
        st.cSumText = l.sum;
        // lEnglish is only ever switched on here, never off, so an earlier English choice survives
        // a later non-English id.
        st.lEnglish = st.lEnglish || l.english;
        return;
    }
    // No entry lists the id (0 included): the booleans become formulas comparing numbers, and the
    // sum text is empty.
    st.cTrue = "=(1=1)";
    st.cFalse = "=(1=0)";
    st.cSumText.clear();
}

// Example: with english, "@E 999,999.99" skips the "@E" word and turns "999,999.99" into
// "#,##0.00"; "999.99 kg" gives `#,##0.00 "kg"`. Without english and without locale grouping,
// "9999.99" gives "0,00".
std::string CLP2XLNUMPIC(const std::string& picture, std::optional<bool> englishIn) {
    const bool english = englishIn.value_or(xbrwExportState().lEnglish);
    const bool kitGroups = kit::GetNumberFormat().thousands;
    // An empty picture gives a plain integer format, grouped in English or when the locale's
    // number format groups thousands.
    if (picture.empty()) return english ? "#,##0" : kitGroups ? "#.##0" : "0";
    std::string pic = picture;
    // '#' is read as '9', so both digit marks give the same format.
    std::replace(pic.begin(), pic.end(), '#', '9');
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < pic.size()) {
        while (i < pic.size() && pic[i] == ' ') ++i;
        size_t j = pic.find(' ', i);
        if (j == std::string::npos) j = pic.size();
        std::string w = pic.substr(i, j - i);
        i = j;
        // Words that are empty or start with '@' (picture functions) produce no part.
        if (w.empty() || w[0] == '@') continue;
        if (w.find('9') != std::string::npos) {
            std::string f = w[0] == '$' ? "$" : "";
            // Grouping is always on in English; otherwise it needs the locale setting or a ",9"
            // inside the word.
            const bool groups = english ? true : (kitGroups || w.find(",9") != std::string::npos);
            f += english ? "#,##0" : groups ? "#.##0" : "0";
            size_t dot = w.find(".9");
            if (dot != std::string::npos) {
                f += english ? "." : ",";
                // One '0' per '9' after the first ".9", stopping at the first character that is
                // not '9'.
                for (size_t k = dot + 1; k < w.size() && w[k] == '9'; ++k) f += '0';
            }
            parts.push_back(f);
        } else {
            // A word with no digit is kept as quoted literal text, such as a unit.
            parts.push_back("\"" + w + "\"");
        }
    }
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : " ") + p;
    return alltrim(out);
}

// Always grouped. Example: "999.99 kg" gives dot 3, zeros "00", end 6, rest "kg", and the result
// `#,##0.00 "kg"`. A picture with no dot gives plain "#,##0", and text after the digits is not
// looked at.
std::string calcNumberFormat(const std::string& picture) {
    std::string f = "#,##0";
    size_t dot = picture.find('.');
    if (dot != std::string::npos) {
        std::string zeros;
        for (size_t k = dot + 1; k < picture.size() && (picture[k] == '9' || picture[k] == '#'); ++k) zeros += '0';
        if (!zeros.empty()) f += "." + zeros;
        // Anything after the digits (a blank and a unit) is a quoted literal.
        size_t end = dot + 1 + zeros.size();
        std::string rest = alltrim(picture.substr(std::min(end, picture.size())));
        if (!rest.empty()) f += " \"" + rest + "\"";
    }
    return f;
}

// ---- the workbook -------------------------------------------------------------------------------

namespace {

// The two flavours differ in borders, number formats, text alignment, header row height and the
// functions of the sum row.
enum class Flavour { Excel, Calc };

// The xlsx row limit per sheet and the character limit per cell.
constexpr long kMaxSheetRows = 1048576;
constexpr size_t kMaxCellText = 32767;

// Program text (the code page it is shown in) to the file's UTF-8; bytes the
// file format cannot hold (controls other than Tab and line feed) are left
// out, CR LF becomes a line feed.
std::string fileText(std::string_view bytes, bool oem) {
    std::string clean;
    clean.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // A CR directly before LF is dropped and the LF is copied on the next pass; a lone CR
        // becomes LF. So "a\r\nb\rc" turns into "a\nb\nc".
        if (c == '\r') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
            clean += '\n';
        } else if (c >= 0x20 || c == '\t' || c == '\n') {
            clean += char(c);
        }
    }
    // The cut happens before conversion, on single-byte code-page text, so it falls on a character
    // boundary and the limit counts characters.
    if (clean.size() > kMaxCellText) clean.resize(kMaxCellText);
    return oem ? cp850ToUtf8(clean) : cp1252ToUtf8(clean);
}

// A font with the OEM character set means its text is in code page 850, not 1252.
bool isOem(const std::shared_ptr<core::TFont>& f) { return f && f->nCharSet == kit::OEM_CHARSET; }

// Characters a number takes shown with grouping.
size_t numberChars(const Decimal& d, int decimals) {
    // Example: 1234567.5 with 2 decimals gives "1234567.50" (10 characters) with 7 integer digits,
    // so 2 separators and 12 in all; "-1234" gives 5 + 1 = 6.
    std::string s = d.toString(std::max(0, decimals));
    size_t digits = 0;
    for (char c : s) {
        if (c == '.') break;
        if (c >= '0' && c <= '9') ++digits;
    }
    return s.size() + (digits > 0 ? (digits - 1) / 3 : 0);
}

int pictureDecimals(const std::string& picture, const Decimal& d) {
    size_t dot = picture.find('.');
    // "999.99" gives 2 and "9999" gives 0; only an empty picture lets the number's own scale
    // decide.
    if (dot == std::string::npos) return picture.empty() ? d.scale() : 0;
    int n = 0;
    for (size_t k = dot + 1; k < picture.size() && (picture[k] == '9' || picture[k] == '#'); ++k) ++n;
    return n;
}

// Per exported column: its three formats, the width seen so far, and the running figures behind
// the stored results of the sum and subtotal formulas.
struct SheetCol {
    ColPtr col;
    char type = 'C';
    bool oem = false;
    lxw_format* data = nullptr;
    lxw_format* sum = nullptr;
    lxw_format* sumLabel = nullptr;
    double chars = 0;            // widest text seen
    // The grid width in pixels over 7.5 gives a width in characters: 150 px gives 20.
    double fixedWidth = 0;       // image and memo columns: the grid's width
    // Totals of the rows written (for the formulas' stored results).
    Decimal total, gTotal, minV, maxV;
    long count = 0, gCount = 0;
    double sumSq = 0;
    bool any = false;
};

// Only the CR of a CR LF pair is removed, so multi-line headers split on LF alone; a lone CR
// stays.
std::string headerText(const TXBrwColumn& c) {
    std::string h = c.cHeader;
    std::string out;
    for (size_t i = 0; i < h.size(); ++i) {
        if (h[i] == '\r' && i + 1 < h.size() && h[i + 1] == '\n') continue;
        out += h[i];
    }
    return out;
}

// The exported columns: the visible ones, or those named (creation number
// or header).
std::vector<ColPtr> exportCols(TXBrowse& b, const std::vector<Value>& aCols) {
    // Without names the visible columns go out. A name oCol does not find is skipped, so fewer
    // columns than named, or none, may result.
    if (aCols.empty()) return b.GetVisibleCols();
    std::vector<ColPtr> out;
    for (const auto& id : aCols)
        if (auto c = b.oCol(id)) out.push_back(c);
    return out;
}

// Writes one xlsx sheet through libxlsxwriter. write() runs formats, header, rows and widths in
// that order on a hidden file beside the target, then renames it into place. Each row is read from
// wherever the grid is positioned when writeRow runs.
class Workbook {
public:
    // The column's type is the first letter of cDataType, 'C' when it is empty; oem follows the
    // data font.
    Workbook(TXBrowse& brw, Flavour fl, std::vector<ColPtr> cols, int groupBy, TXBrowse::ExportProgressFn progress)
        : b_(brw), fl_(fl), progress_(std::move(progress)), groupBy_(groupBy) {
        for (auto& c : cols) {
            SheetCol s;
            s.col = c;
            s.type = c->cDataType.empty() ? 'C' : c->cDataType[0];
            s.oem = isOem(c->oDataFont);
            cols_.push_back(std::move(s));
        }
    }
    // wb_ is still set only when write() stopped before its own close, for example when an
    // exception left rows(). Closing flushes the library's buffers, then the partial file is
    // deleted. The temporary bitmaps go in every case.
    ~Workbook() {
        if (wb_) {
            // Abandoned: the library writes at close; the partial file goes.
            workbook_close(wb_);
            std::error_code ec;
            fs::remove(tmp_, ec);
        }
        std::error_code ec;
        for (const auto& f : images_) fs::remove(f, ec);
    }

    // Writes the file; "" and the reason in error() when it failed.
    std::string write(const std::string& file);
    const std::string& error() const { return error_; }

private:
    void formats();
    void header();
    void rows();
    void writeRow(long r);
    void writeCell(long r, int j, SheetCol& s);
    void writeImage(long r, int j, SheetCol& s);
    void rowHeight(long r, int level);
    void groupBreak(long r, bool final);
    void sumRow(long r);
    void widths();
    // With no callback the export always continues; a callback returning false stops the rows.
    bool report(long n, long total) { return !progress_ || progress_(n, total); }

    TXBrowse& b_;
    Flavour fl_;
    TXBrowse::ExportProgressFn progress_;
    int groupBy_ = 0;   // 1-based exported column, 0 none
    std::vector<SheetCol> cols_;
    lxw_workbook* wb_ = nullptr;
    lxw_worksheet* ws_ = nullptr;
    lxw_format *hdr_ = nullptr, *vcenter_ = nullptr, *groupLabel_ = nullptr, *textDate_ = nullptr;
    std::string tmp_, error_;
    // Row 0 holds the headers, so data starts at 1.
    long nextRow_ = 1;        // sheet row of the next data row (0-based)
    // The first sheet row of the open group, which is where its SUBTOTAL range begins.
    long groupStart_ = 1;
    std::string groupKey_;
    bool inGroup_ = false, anyTotal_ = false;
    // In points. It stays at the library's default height unless a picture, file or memo column
    // takes the grid's row height.
    double rowPt_ = LXW_DEF_ROW_HEIGHT;   // the grid's row height when pictures or memos are exported
    std::vector<std::string> images_;     // pictures written for the sheet, removed once it is closed
    // Set when the rows stop at the sheet's row limit.
    bool full_ = false;
};

std::string Workbook::write(const std::string& file) {
    std::error_code ec;
    fs::path target(file);
    fs::create_directories(target.parent_path(), ec);
    // The hidden name sits in the target's folder, so the final rename stays on one filesystem:
    // "/x/Foglio.xlsx" is built as "/x/.~Foglio.xlsx". A leftover from an earlier try is removed
    // first.
    tmp_ = (target.parent_path() / (".~" + target.filename().string())).string();
    fs::remove(tmp_, ec);
    std::string tmpdir = target.parent_path().string();
    lxw_workbook_options opt{};
    // In constant-memory mode the library writes each row as it comes and spills to tmpdir, so
    // cells must arrive row by row in increasing order. rows() keeps that order.
    opt.constant_memory = 1;
    opt.tmpdir = tmpdir.data();
    wb_ = workbook_new_opt(tmp_.c_str(), &opt);
    if (!wb_) {
        error_ = "impossibile creare il file";
        return "";
    }
    ws_ = workbook_add_worksheet(wb_, nullptr);
    // anyTotal_ must be known before formats(), which gives the sum formats their closing bottom
    // line only when some column totals.
    for (auto& s : cols_) anyTotal_ = anyTotal_ || s.col->lTotal;
    // A group column beyond the exported ones, or no totalled column at all, turns grouping off,
    // so a plain sum row closes the sheet.
    if (groupBy_ > int(cols_.size())) groupBy_ = 0;
    if (!anyTotal_) groupBy_ = 0;
    formats();
    header();
    rows();
    widths();
    // The header row stays in view while scrolling.
    worksheet_freeze_panes(ws_, 1, 0);
    // Closing is what writes the file. wb_ is cleared at once so the destructor does not close it
    // a second time.
    lxw_error err = workbook_close(wb_);
    wb_ = nullptr;
    if (err != LXW_NO_ERROR) {
        error_ = lxw_strerror(err);
        fs::remove(tmp_, ec);
        return "";
    }
    // The library reads the pictures only when it closes, so their bitmap files can go only now.
    for (const auto& f : images_) fs::remove(f, ec);
    images_.clear();
    // The rename is the last step: the target name appears only once the file is complete.
    fs::rename(tmp_, target, ec);
    if (ec) {
        error_ = ec.message();
        fs::remove(tmp_, ec);
        return "";
    }
    return target.string();
}

void Workbook::formats() {
    const bool excel = fl_ == Flavour::Excel;
    const bool array = (b_.nDataType & kArray) != 0;
    (void)array;   // array grids get their column formats too
    vcenter_ = workbook_add_format(wb_);
    format_set_align(vcenter_, LXW_ALIGN_VERTICAL_CENTER);
    // A date a column shows as its text ("dd-mm-yyyy") is a date cell all
    // the same: the spreadsheet sorts and computes with it.
    textDate_ = workbook_add_format(wb_);
    // The program's date format, lower-cased as a number format: "DD-MM-YYYY" becomes
    // "dd-mm-yyyy".
    format_set_num_format(textDate_, lower(runtimeSettings().dateFormat).c_str());
    format_set_align(textDate_, LXW_ALIGN_RIGHT);
    format_set_align(textDate_, LXW_ALIGN_VERTICAL_CENTER);
    hdr_ = workbook_add_format(wb_);
    format_set_bold(hdr_);
    format_set_bottom(hdr_, excel ? LXW_BORDER_MEDIUM : LXW_BORDER_THIN);
    format_set_align(hdr_, LXW_ALIGN_VERTICAL_CENTER);
    format_set_text_wrap(hdr_);
    groupLabel_ = workbook_add_format(wb_);
    format_set_bold(groupLabel_);
    format_set_align(groupLabel_, LXW_ALIGN_VERTICAL_CENTER);
    const std::string dateFmt = lower(runtimeSettings().dateFormat);
    for (auto& s : cols_) {
        TXBrwColumn& c = *s.col;
        // setNum is applied to the data, sum and label formats alike, so a column's totals show
        // with the same number format as its cells.
        auto setNum = [&](lxw_format* f) {
            switch (s.type) {
            case 'N':
                // The Excel flavour converts the picture with English separators forced; the Calc
                // flavour always groups and keeps the picture's decimals.
                format_set_num_format(f, excel ? CLP2XLNUMPIC(c.cEditPicture, true).c_str()
                                               : calcNumberFormat(c.cEditPicture).c_str());
                format_set_align(f, LXW_ALIGN_RIGHT);
                break;
            case 'D':
            case 'T': {
                std::string pic = c.cEditPicture;
                // A picture starting with '@' is a function, not a date form, so the program's
                // date format is used instead; 'T' columns add the time.
                std::string f1 = !pic.empty() && pic[0] != '@' ? lower(pic) : dateFmt;
                if (s.type == 'T') f1 += " hh:mm:ss";
                format_set_num_format(f, f1.c_str());
                format_set_align(f, LXW_ALIGN_RIGHT);
                break;
            }
            // Logical, picture and file columns take only the vertical centering below.
            case 'L':
            case 'P':
            case 'F':
                break;
            case 'M':
                format_set_text_wrap(f);
                break;
            default:
                // The "@" format keeps a text cell from being read as a number. Alignment 2
                // centres and 1 right-aligns, in the Excel flavour only.
                format_set_num_format(f, "@");
                if (excel && c.nDataStrAlign == 2) format_set_align(f, LXW_ALIGN_CENTER);
                else if (excel && c.nDataStrAlign == 1) format_set_align(f, LXW_ALIGN_RIGHT);
                break;
            }
            format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        };
        s.data = workbook_add_format(wb_);
        setNum(s.data);
        s.sum = workbook_add_format(wb_);
        setNum(s.sum);
        format_set_bold(s.sum);
        format_set_top(s.sum, excel ? LXW_BORDER_MEDIUM : LXW_BORDER_DOUBLE);
        // A row of totals closes the sheet with a line of its own.
        if (anyTotal_) format_set_bottom(s.sum, excel ? LXW_BORDER_THICK : LXW_BORDER_DOUBLE);
        s.sumLabel = workbook_add_format(wb_);
        setNum(s.sumLabel);
        format_set_bold(s.sumLabel);
        // Example: 40 px of grid row gives 30 pt for every data row once any picture, file or memo
        // column is exported.
        if (s.type == 'P' || s.type == 'F' || s.type == 'M') {
            s.fixedWidth = std::max(1, c.nWidth) / 7.5;
            if (b_.nRowHeight > 0) rowPt_ = b_.nRowHeight * 0.75;
        }
    }
}

void Workbook::header() {
    if (fl_ == Flavour::Calc) worksheet_set_row(ws_, 0, 21.26, nullptr);   // 7.5 mm
    for (size_t j = 0; j < cols_.size(); ++j) {
        auto& s = cols_[j];
        std::string h = headerText(*s.col);
        // The header's code page comes from its own font, which can differ from the data font.
        worksheet_write_string(ws_, 0, lxw_col_t(j), fileText(h, isOem(s.col->oHeaderFont)).c_str(), hdr_);
        // The width counts the longest header line: "Totale\nannuo" counts 6.
        size_t line = 0, widest = 0;
        for (char ch : h) {
            if (ch == '\n') {
                widest = std::max(widest, line);
                line = 0;
            } else {
                ++line;
            }
        }
        s.chars = double(std::max(widest, line));
    }
}

namespace {
// Exactly "dd-mm-yyyy" (the program's date form): digits and two dashes.
bool looksLikeDate(const std::string& t) {
    // Only the shape is tested; Date::parse then decides whether the digits make a real date.
    if (t.size() != 10 || t[2] != '-' || t[5] != '-') return false;
    for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (t[i] < '0' || t[i] > '9') return false;
    return true;
}
}  // namespace

void Workbook::writeCell(long r, int j, SheetCol& s) {
    TXBrwColumn& c = *s.col;
    const lxw_row_t row = lxw_row_t(r);
    const lxw_col_t col = lxw_col_t(j);
    // Picture and file columns never write their value as text; writeImage places the image
    // instead.
    if (s.type == 'P' || s.type == 'F') {
        writeImage(r, j, s);
        return;
    }
    // A column with a negative nEditType gets an empty cell and its value is never read.
    if (c.nEditType < 0) {
        worksheet_write_blank(ws_, row, col, s.data);
        return;
    }
    Value v = c.VarGet();
    // A number is written as a double, while the running sums stay Decimal, so the stored totals
    // do not pick up rounding from each cell.
    if (v.isNumber()) {
        const Decimal& d = v.asDecimal();
        worksheet_write_number(ws_, row, col, d.toDouble(), s.data);
        s.chars = std::max(s.chars, double(numberChars(d, pictureDecimals(c.cEditPicture, d))));
        // The first number sets both min and max; any later one widens them.
        if (!s.any || d < s.minV) s.minV = d;
        if (!s.any || d > s.maxV) s.maxV = d;
        s.any = true;
        s.total = s.total + d;
        s.gTotal = s.gTotal + d;
        ++s.count;
        ++s.gCount;
        // The sum of squares feeds the standard deviations of sumRow.
        s.sumSq += d.toDouble() * d.toDouble();
        return;
    }
    if (v.isDate() || v.isTimestamp()) {
        Date d = v.isDate() ? v.asDate() : v.asTimestamp().date;
        // An empty date gives an empty cell, not a zero date.
        if (d.empty()) {
            worksheet_write_blank(ws_, row, col, s.data);
            return;
        }
        if (d.year() < 1900) {
            // Spreadsheets have no dates before 1900: the date's text.
            std::string t = alltrim(c.CellText());
            worksheet_write_string(ws_, row, col, fileText(t, s.oem).c_str(), nullptr);
            s.chars = std::max(s.chars, double(t.size()));
            return;
        }
        lxw_datetime dt{};
        dt.year = d.year();
        dt.month = d.month();
        dt.day = d.day();
        if (v.isTimestamp()) {
            // Milliseconds of the day are split into parts: 45296789 gives 12 h, 34 min and 56.789
            // s.
            int64_t ms = v.asTimestamp().msOfDay;
            dt.hour = int(ms / 3600000);
            dt.min = int(ms / 60000 % 60);
            dt.sec = double(ms % 60000) / 1000.0;
        }
        worksheet_write_datetime(ws_, row, col, &dt, s.data);
        // Widths of 19 and 10 characters fit a date with time and a date alone.
        s.chars = std::max(s.chars, v.isTimestamp() ? 19.0 : 10.0);
        return;
    }
    if (v.isLogical()) {
        worksheet_write_boolean(ws_, row, col, v.asBool() ? 1 : 0, s.data);
        s.chars = std::max(s.chars, 5.0);
        return;
    }
    if (v.isNil()) {
        worksheet_write_blank(ws_, row, col, s.data);
        return;
    }
    // Values that are not text are turned into text by CVALTOCHAR, then trimmed; a blank result
    // gives an empty cell.
    std::string t = v.isText() ? v.asText() : CVALTOCHAR(v);
    t = alltrim(t);
    if (t.empty()) {
        worksheet_write_blank(ws_, row, col, s.data);
        return;
    }
    // Memo text is never turned into a date.
    if (s.type != 'M' && looksLikeDate(t)) {
        auto d = Date::parse(t);
        // Text that fails to parse, parses as empty, or falls before 1900 stays a text cell.
        if (d && !d->empty() && d->year() >= 1900) {
            lxw_datetime dt{};
            dt.year = d->year();
            dt.month = d->month();
            dt.day = d->day();
            worksheet_write_datetime(ws_, row, col, &dt, textDate_);
            s.chars = std::max(s.chars, 10.0);
            return;
        }
    }
    // Otherwise a text cell: a text starting with "=" is not a formula.
    worksheet_write_string(ws_, row, col, fileText(t, s.oem).c_str(), s.data);
    // The width is the longest line of the text; CR characters are not counted.
    size_t line = 0, widest = 0;
    for (char ch : t) {
        if (ch == '\n') {
            widest = std::max(widest, line);
            line = 0;
        } else if (ch != '\r') {
            ++line;
        }
    }
    s.chars = std::max(s.chars, double(std::max(widest, line)));
}

// A picture cell: the image (a file named by the value, or the value's
// bytes) scaled down to the column's width and the row's height, placed
// on the cell.  Nothing goes through the clipboard.
void Workbook::writeImage(long r, int j, SheetCol& s) {
    const lxw_row_t row = lxw_row_t(r);
    const lxw_col_t col = lxw_col_t(j);
    // The empty cell is written first, with the column's format, so the cell exists even when no
    // picture loads.
    worksheet_write_blank(ws_, row, col, s.data);
    Value v = s.col->VarGet();
    // A value that is not text, or is blank, leaves the cell empty.
    if (!v.isText() || alltrim(v.asText()).empty()) return;
    std::string bytes;
    if (s.type == 'F') {
        std::string path = alltrim(v.asText());
        // Backslashes become slashes, so paths written in the Windows form still open here.
        std::replace(path.begin(), path.end(), '\\', '/');
        std::ifstream in(path, std::ios::binary);
        if (!in) return;
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    } else {
        bytes = v.asText();
    }
    kit::HBITMAP bm = kit::LoadBitmapBytes(bytes);
    if (!bm) return;
    const kit::SIZE sz = kit::BitmapSize(bm);
    // The box is the column's pixel width less 2, and the row's height turned back into pixels
    // (points / 0.75) less 2: 30 pt gives 38 px.
    const int w = std::max(1, s.col->nWidth - 2), h = std::max(1, int(rowPt_ / 0.75) - 2);
    // The scale never exceeds 1, so small images keep their size. A 200x100 image in a 98x38 box
    // takes min(1, 0.49, 0.38) = 0.38 and becomes 76x38.
    const double scale = std::min({1.0, double(w) / std::max(1, int(sz.cx)), double(h) / std::max(1, int(sz.cy))});
    kit::HBITMAP scaled = kit::ScaleBitmap(bm, std::max(1, int(sz.cx * scale)), std::max(1, int(sz.cy * scale)));
    // The numbered bitmap sits beside the hidden workbook: ".~name.xlsx-1.bmp", "-2.bmp" and so
    // on. Its name is remembered so it can be removed after close.
    std::string file = tmp_ + "-" + std::to_string(images_.size() + 1) + ".bmp";
    if (scaled && kit::SaveBitmapFile(scaled, file)) {
        images_.push_back(file);
        lxw_image_options opt{};
        opt.x_offset = 1;
        opt.y_offset = 1;
        worksheet_insert_image_opt(ws_, row, col, file.c_str(), &opt);
    }
    // Both bitmaps are released whether or not the file was saved.
    if (scaled) kit::DeleteObject(scaled);
    kit::DeleteObject(bm);
}

// Level 0 at the default height needs no call. Otherwise the row gets rowPt_ and its outline
// level: data rows are at 2 under grouping, and subtotals at 1.
void Workbook::rowHeight(long r, int level) {
    if (level == 0 && rowPt_ == LXW_DEF_ROW_HEIGHT) return;
    lxw_row_col_options lvl{0, uint8_t(level), 0};
    worksheet_set_row_opt(ws_, lxw_row_t(r), rowPt_, nullptr, &lvl);
}

// j and the rows are 0-based, and MAKECOLALPHABET takes a 1-based column: j 2, rows 1 to 9 give
// "C2:C10".
std::string cellRange(int j, long first, long last) {
    std::string l = MAKECOLALPHABET(j + 1);
    return l + std::to_string(first + 1) + ":" + l + std::to_string(last + 1);
}

// Group subtotal row before row r (0-based sheet row); final adds the
// grand total too.
void Workbook::groupBreak(long r, bool final) {
    (void)r;
    // Only a group that is open gets its subtotal row, written at nextRow_ and not at r.
    if (inGroup_) {
        const long row = nextRow_;
        lxw_row_col_options lvl{0, 1, 0};
        worksheet_set_row_opt(ws_, lxw_row_t(row), LXW_DEF_ROW_HEIGHT, nullptr, &lvl);
        const int g = groupBy_ - 1;
        worksheet_write_string(ws_, lxw_row_t(row), lxw_col_t(g),
                               fileText("Totale " + groupKey_, cols_[size_t(g)].oem).c_str(), groupLabel_);
        for (size_t j = 0; j < cols_.size(); ++j) {
            auto& s = cols_[j];
            if (!s.col->lTotal) continue;
            // SUBTOTAL with code 9 sums the range but leaves out other SUBTOTAL cells, so a grand
            // total over rows that include subtotals counts each value once.
            std::string f = "=SUBTOTAL(9," + cellRange(int(j), groupStart_, row - 1) + ")";
            // The stored result is the group's Decimal total, so a viewer shows the figure before
            // recalculating; the group figures then restart at zero.
            worksheet_write_formula_num(ws_, lxw_row_t(row), lxw_col_t(j), f.c_str(), s.sumLabel, s.gTotal.toDouble());
            s.gTotal = Decimal(0);
            s.gCount = 0;
        }
        // The next group begins on the row after its predecessor's subtotal.
        ++nextRow_;
        groupStart_ = nextRow_;
        inGroup_ = false;
    }
    if (!final) return;
    const long row = nextRow_;
    const int g = groupBy_ - 1;
    worksheet_write_string(ws_, lxw_row_t(row), lxw_col_t(g), "Totale complessivo", groupLabel_);
    for (size_t j = 0; j < cols_.size(); ++j) {
        auto& s = cols_[j];
        if (!s.col->lTotal) continue;
        // The grand total spans every row from the first data row, subtotal rows included, which
        // SUBTOTAL skips.
        std::string f = "=SUBTOTAL(9," + cellRange(int(j), 1, row - 1) + ")";
        worksheet_write_formula_num(ws_, lxw_row_t(row), lxw_col_t(j), f.c_str(), s.sum, s.total.toDouble());
    }
    ++nextRow_;
}

// Only neighbouring rows with equal trimmed keys share a group: keys A, A, B, A make three groups,
// with a subtotal at each change.
void Workbook::writeRow(long) {
    if (groupBy_ > 0) {
        auto& gc = cols_[size_t(groupBy_ - 1)];
        Value v = gc.col->VarGet();
        std::string key = alltrim(v.isText() ? v.asText() : CVALTOCHAR(v));
        if (inGroup_ && key != groupKey_) groupBreak(nextRow_, false);
        if (!inGroup_) {
            groupKey_ = key;
            groupStart_ = nextRow_;
            inGroup_ = true;
        }
    }
    // Under grouping every data row is set to outline level 2 before its cells, keeping the row
    // order the constant-memory mode needs.
    rowHeight(nextRow_, groupBy_ > 0 ? 2 : 0);
    for (size_t j = 0; j < cols_.size(); ++j) writeCell(nextRow_, int(j), cols_[j]);
    ++nextRow_;
}

void Workbook::rows() {
    // A selection counts only when more than one row is selected in a multi-select grid; a single
    // selected row exports the whole list.
    const bool selection = b_.aSelected.size() > 1 && b_.MultiSelect();
    const long total = selection ? long(b_.aSelected.size()) : b_.KeyCount();
    // Progress is reported about every 1% of the rows, with a step between 1 and 100: 50 rows give
    // 1, 5000 give 50, 10^6 give 100.
    const long step = std::max(1L, std::min(100L, total / 100));
    // Leave room for the subtotal rows and the sum row.
    const long limit = kMaxSheetRows - 2;
    // A refusal before the first row leaves the header alone; write() still closes and renames the
    // file.
    if (!report(0, total)) return;
    long n = 0;
    if (selection) {
        for (const auto& bm : b_.aSelected) {
            if (nextRow_ >= limit) {
                full_ = true;
                break;
            }
            // Each bookmark moves the grid to a selected row before writeRow reads its columns.
            b_.BookMark(bm);
            writeRow(++n);
            if (n % step == 0 && !report(n, total)) break;
        }
    } else if (total > 0) {
        if (b_.bGoTop) b_.bGoTop();
        while (true) {
            if (nextRow_ >= limit) {
                full_ = true;
                break;
            }
            writeRow(++n);
            if (n % step == 0 && !report(n, total)) break;
            // The loop stops after the counted rows even if Skip could go on, and also when Skip
            // moves by 0, the end of the data.
            if (n >= total) break;
            if (b_.Skip(1) == 0) break;
        }
    }
    (void)report(n, total);
    // Grouping ends with the last subtotal and the grand total, then outlines that are visible
    // with summary rows below and right. Without grouping a single sum row ends the sheet.
    if (groupBy_ > 0) {
        groupBreak(nextRow_, true);
        worksheet_outline_settings(ws_, 1, 1, 1, 0);
    } else {
        sumRow(nextRow_);
    }
}

void Workbook::sumRow(long row) {
    const bool excel = fl_ == Flavour::Excel;
    bool any = false;
    for (size_t j = 0; j < cols_.size(); ++j) {
        auto& s = cols_[j];
        const bool total = s.col->lTotal;
        // Columns without totals still get the sum format, so the row's border lines run across
        // the whole sheet.
        if (!total) {
            worksheet_write_blank(ws_, lxw_row_t(row), lxw_col_t(j), s.sum);
            continue;
        }
        // The Excel flavour uses SUBTOTAL(9, and the Calc flavour plain SUM(.
        std::string fn = excel ? "SUBTOTAL(9," : "SUM(";
        double result = s.total.toDouble();
        // Footer types above 1 choose another function, in the Excel flavour only; the stored
        // result is computed here from the running figures.
        if (excel && s.col->nFooterType > 1) {
            const long cnt = s.count;
            const double mean = cnt ? s.total.toDouble() / double(cnt) : 0;
            // ss = Σx² − n·mean². For 2, 4 and 6: 56 − 3·16 = 8, so STDEV = √(8/2) = 2 and STDEVP
            // = √(8/3) ≈ 1.633.
            const double ss = s.sumSq - double(cnt) * mean * mean;
            switch (s.col->nFooterType) {
            case kMax: fn = "MAX("; result = s.any ? s.maxV.toDouble() : 0; break;
            case kMin: fn = "MIN("; result = s.any ? s.minV.toDouble() : 0; break;
            case kCount: fn = "COUNT("; result = double(cnt); break;
            case kAverage: fn = "AVERAGE("; result = mean; break;
            // max(0, …) keeps the root defined when floating-point rounding leaves ss slightly
            // below zero.
            case kStdDev: fn = "STDEV("; result = cnt > 1 ? std::sqrt(std::max(0.0, ss / double(cnt - 1))) : 0; break;
            case kStdDevP: fn = "STDEVP("; result = cnt > 0 ? std::sqrt(std::max(0.0, ss / double(cnt))) : 0; break;
            default: fn = "SUM("; break;
            }
        }
        // The range runs from the first data row to the row above: a sum at sheet row 5 gives
        // "A2:A5" for the first column.
        std::string f = "=" + fn + (row > 1 ? cellRange(int(j), 1, row - 1) : cellRange(int(j), 1, 1)) + ")";
        worksheet_write_formula_num(ws_, lxw_row_t(row), lxw_col_t(j), f.c_str(), s.sum, result);
        any = true;
    }
    (void)any;
}

void Workbook::widths() {
    for (size_t j = 0; j < cols_.size(); ++j) {
        auto& s = cols_[j];
        // Widest text plus 2, kept between 4 and 80 characters; picture and memo columns keep the
        // grid's width. A 12-character widest value gives 14.
        double w = s.fixedWidth > 0 ? s.fixedWidth : std::min(80.0, std::max(4.0, s.chars + 2.0));
        worksheet_set_column(ws_, lxw_col_t(j), lxw_col_t(j), w, nullptr);
    }
}

// A file name for the workbook: the owner's title, the time, a number when
// that name is taken.
std::string workbookName(TXBrowse& b) {
    // The owner window's title makes the name: letters, digits, '-' and '_' stay, blanks become
    // '_', and any other byte is pushed as 0 then popped at once. "Conti Cassa/Banca" gives
    // "Conti_CassaBanca".
    std::string title = b.oWnd ? alltrim(b.oWnd->cTitle()) : "";
    std::string base;
    for (char ch : title) {
        unsigned char c = static_cast<unsigned char>(ch);
        base += (std::isalnum(c) || c == '-' || c == '_') ? char(c) : (c == ' ' ? '_' : char(0));
        if (!base.empty() && base.back() == 0) base.pop_back();
    }
    if (base.empty()) base = "Foglio";
    // "Foglio" stands in for an empty result, and the name is cut to 40 characters.
    if (base.size() > 40) base.resize(40);
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    // A local-time stamp in the form year-month-day, dash, hours-minutes-seconds keeps successive
    // exports apart.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    fs::path dir(xbrwExportDir());
    std::string name = base + "-" + stamp;
    fs::path p = dir / (name + ".xlsx");
    // When the name is taken, "-2", "-3" and so on are added until it is free.
    for (int n = 2; fs::exists(p); ++n) p = dir / (name + "-" + std::to_string(n) + ".xlsx");
    return p.string();
}

// Progress shows in the owner's message bar as the label, then "n/total"; it never stops the
// export. Without a bar no callback is made.
TXBrowse::ExportProgressFn defaultProgress(TXBrowse& b, const std::string& label) {
    core::TWindow* w = b.oWnd;
    if (!w || !w->oMsgBar) return {};
    return [w, label](long n, long total) {
        w->SetMsg(label + std::to_string(n) + "/" + std::to_string(total));
        return true;
    };
}

// Writes the grid's rows; the file name, or "" (the user was told why).
std::string exportWorkbook(TXBrowse& b, Flavour fl, TXBrowse::ExportProgressFn progress, const Value& nGroupBy,
                           const std::vector<ColPtr>& cols) {
    if (!progress) progress = defaultProgress(b, fl == Flavour::Excel ? "To Excel : " : "To Calc  : ");
    // A numeric value names the group column, 1-based; anything else means no grouping.
    const int groupBy = nGroupBy.isNumber() ? int(nGroupBy.asDecimal().toInt64()) : 0;
    // Writing moves the grid row by row, so its position is saved and put back afterwards.
    Value keep = b.BookMark();
    Workbook wb(b, fl, cols, groupBy, progress);
    std::string file = workbookName(b);
    std::string done = wb.write(file);
    b.BookMark(keep);
    // Refresh and focus only when the grid has a window.
    if (b.hWnd) {
        b.Refresh();
        b.SetFocus();
    }
    if (done.empty())
        kit::MsgStop(utf8ToCp1252("Impossibile scrivere il foglio di calcolo " + file + ": " + wb.error()),
                     utf8ToCp1252("Esportazione"));
    return done;
}

// Only an explicit false means missing; nil means not probed yet, and true means found.
bool isMissing(const Value& known) { return known.isLogical() && !known.asBool(); }

// A list with no rows (a filter that keeps none) or no columns to write is
// never exported as an empty file: the user is told there is nothing.
bool hasRowsAndCols(TXBrowse& b, const std::vector<ColPtr>& cols) {
    // Either no columns or no rows stops the export before any file exists.
    if (!cols.empty() && b.KeyCount() > 0) return true;
    const std::string text = "Nessun dato da esportare.";
    // The tell hook, when set, gets the text with false, meaning not an alert.
    if (auto& prog = sheetPrograms(); prog.tell) prog.tell(text, false);
    else kit::MsgInfo(text, utf8ToCp1252("Esportazione"));
    return false;
}

}  // namespace

// ---- ToExcel / ToCalc ---------------------------------------------------------------------------

namespace {
// The sheet written, handed to the desktop: the user is told its name and
// folder, and when nothing opens it, says so.
void showSheet(const std::string& file, const std::vector<std::string>& program) {
    auto& prog = sheetPrograms();
    auto tell = [&](const std::string& text, bool alert) {
        if (prog.tell) return prog.tell(text, alert);
        if (alert) kit::MsgAlert(text, utf8ToCp1252("Esportazione"));
        else kit::MsgInfo(text, utf8ToCp1252("Esportazione"));
    };
    const std::string place = utf8ToCp1252("Il foglio di calcolo ") + kit::FilePlaceText(file);
    // Without an opener hook, or when it finds no desktop program, the user gets an alert with the
    // file's place and nothing is started.
    if (!prog.opener || !prog.opener(file)) {
        tell(place + utf8ToCp1252("\r\n\r\nNessun programma del desktop apre i fogli di calcolo: "
                                  "aprilo dalla cartella con il programma adatto."),
             true);
        return;
    }
    tell(place + utf8ToCp1252("\r\n\r\nOra si apre con il programma del desktop."), false);
    // xdg-open is used by default, and the file is always the last argument.
    std::vector<std::string> argv = program.empty() ? std::vector<std::string>{"xdg-open"} : program;
    argv.push_back(file);
    // A start that fails, or no start hook at all, gives an alert naming the program.
    if (!prog.start || !prog.start(argv))
        tell(place + utf8ToCp1252("\r\n\r\nIl programma che lo apre (") + fileNameText(argv[0]) +
                 utf8ToCp1252(") non parte."),
             true);
}
}  // namespace

std::string TXBrowse::ToExcel(ExportProgressFn bProgress, const Value& nGroupBy, const std::vector<Value>& aCols) {
    auto& st = xbrwExportState();
    auto& prog = sheetPrograms();
    // Excel missing: Calc takes over, unless it is known missing too; then
    // every attempt says so, not only the first.
    auto toCalc = [&] {
        if (isMissing(st.lCalc)) {
            kit::MsgAlert("Excel not installed");
            return std::string();
        }
        return ToCalc(bProgress, nGroupBy, 1, {}, aCols);
    };
    // When a past probe found none, the export goes straight to Calc without probing again.
    if (isMissing(st.lExcel)) return toCalc();
    auto cols = exportCols(*this, aCols);
    if (!hasRowsAndCols(*this, cols)) return "";
    // The probe's result is cached in lExcel, so later calls skip it. Each side records false
    // before handing over to the other, so the ToExcel and ToCalc hand-offs end after one hop each
    // way.
    if (!prog.excelPresent || !prog.excelPresent()) {
        st.lExcel = Value(false);
        return toCalc();
    }
    st.lExcel = Value(true);
    SETEXCELLANGUAGE();
    std::string file = exportWorkbook(*this, Flavour::Excel, bProgress, nGroupBy, cols);
    if (!file.empty()) showSheet(file, {});
    return file;
}

std::string TXBrowse::ToCalc(ExportProgressFn bProgress, const Value& nGroupBy, int nPasteMode,
                             const std::vector<std::pair<std::string, std::string>>& aSaveAs,
                             const std::vector<Value>& aCols) {
    (void)nPasteMode;   // both modes write typed cells here
    auto& st = xbrwExportState();
    auto& prog = sheetPrograms();
    // Calc is known missing and Excel is not: the Excel path handles the export.
    if (isMissing(st.lCalc) && !isMissing(st.lExcel))
        return ToExcel(bProgress, nGroupBy, aCols);
    // nExcelLanguage stays 0 for the whole call, so SETEXCELLANGUAGE changes nothing meanwhile.
    // The Restore destructor sets it back to nil on every return, including the hand-off to
    // ToExcel.
    st.nExcelLanguage = Value(int64_t(0));
    struct Restore {
        XbrwExportState& st;
        ~Restore() { st.nExcelLanguage = Value(); }
    } restore{st};
    auto cols = exportCols(*this, aCols);
    if (!hasRowsAndCols(*this, cols)) return "";
    if (!prog.calcPresent || !prog.calcPresent()) {
        st.lCalc = Value(false);
        if (isMissing(st.lExcel)) {
            kit::MsgAlert("No spreadsheet software installed");
            return "";
        }
        return ToExcel(bProgress, nGroupBy, aCols);
    }
    st.lCalc = Value(true);
    // lEnglish stays true after this call and affects later CLP2XLNUMPIC defaults.
    st.lEnglish = true;
    std::string file = exportWorkbook(*this, Flavour::Calc, bProgress, nGroupBy, cols);
    if (file.empty()) return "";
    // "soffice" is used even when neither program was found, so the conversions below are still
    // attempted.
    const std::string office = sofficeProgram().empty() ? "soffice" : sofficeProgram();
    for (const auto& [formatIn, pathIn] : aSaveAs) {
        // The format is matched in upper case ("pdf" and "PDF" alike); unknown formats are skipped
        // without a message.
        std::string format = upper(formatIn);
        static const std::map<std::string, std::pair<const char*, const char*>> filters = {
            {"PDF", {"pdf", "calc_pdf_Export"}}, {"XLS", {"xls", "MS Excel 97"}}, {"HTML", {"html", "XHTML Calc File"}}};
        auto it = filters.find(format);
        if (it == filters.end()) continue;
        std::string path = pathIn;
        std::replace(path.begin(), path.end(), '\\', '/');
        // The extension is the upper-cased format, so "c:\out\conti" with "pdf" becomes
        // "c:/out/conti.PDF", made absolute.
        fs::path target = fs::absolute(fs::path(path + "." + format));
        std::error_code ec;
        // A folder per process keeps simultaneous conversions apart, since the converter names its
        // output after the input.
        fs::path outDir = fs::path(xbrwExportDir()) / ("conv-" + std::to_string(getpid()));
        fs::create_directories(outDir, ec);
        // A separate profile folder under the export folder is given to the headless converter
        // instead of the user's own.
        fs::path profile = fs::path(xbrwExportDir()) / "profilo-office";
        std::vector<std::string> argv = {office,
                                         "-env:UserInstallation=file://" + profile.string(),
                                         "--headless",
                                         "--convert-to",
                                         std::string(it->second.first) + ":" + it->second.second,
                                         "--outdir",
                                         outDir.string(),
                                         file};
        const int code = prog.run ? prog.run(argv) : -1;
        // The converter writes the input's stem with the new extension into outDir; it counts as
        // done only with exit code 0 and that file present.
        fs::path produced = outDir / (fs::path(file).stem().string() + "." + it->second.first);
        bool ok = code == 0 && fs::exists(produced);
        if (ok) {
            // A rename can fail across filesystems, so the file is copied over the target and then
            // removed.
            fs::rename(produced, target, ec);
            if (ec) {
                ec.clear();
                fs::copy_file(produced, target, fs::copy_options::overwrite_existing, ec);
                ok = !ec;
                fs::remove(produced, ec);
            }
        }
        // The conversion folder is removed whatever the outcome.
        fs::remove_all(outDir, ec);
        if (!ok)
            kit::MsgAlert(utf8ToCp1252("Il foglio non è stato salvato come " + format + " in " +
                                       target.string()),
                          utf8ToCp1252("Esportazione"));
    }
    // LibreOffice with its windows opens it (the headless one that converts
    // has no window: then the desktop's program, or the box with the path).
    showSheet(file, std::vector<std::string>{office, "--calc"});
    return file;
}

// ---- ToDbf ----------------------------------------------------------------------------------------

namespace {

// A field name from a column header: upper case, letters of the alphabet
// for accented ones, "_" for what a field name cannot hold, at most 10
// characters; "COL" and the creation number when nothing is left.
std::string fieldNameOf(const TXBrwColumn& c, bool oem) {
    // Example: "Data reg." gives "DATA_REG_", and the trailing '_' is dropped to leave "DATA_REG".
    // For "Città" the 'à' folds to 'A', giving "CITTA".
    std::string h = upper(headerText(c));
    std::string utf = oem ? cp850ToUtf8(h) : cp1252ToUtf8(h);
    std::string out;
    for (size_t i = 0; i < utf.size() && out.size() < 10;) {
        unsigned char ch = static_cast<unsigned char>(utf[i]);
        if (ch < 0x80) {
            out += std::isalnum(ch) ? char(std::toupper(ch)) : '_';
            ++i;
            continue;
        }
        // Two-byte Latin-1 letters: À-Å A, È-Ë E, Ì-Ï I, Ò-Ö O, Ù-Ü U, Ç C, Ñ N.
        size_t len = (ch & 0xE0) == 0xC0 ? 2 : (ch & 0xF0) == 0xE0 ? 3 : 4;
        char base = '_';
        if (len == 2 && i + 1 < utf.size()) {
            unsigned cp = ((ch & 0x1Fu) << 6) | (static_cast<unsigned char>(utf[i + 1]) & 0x3Fu);
            // Lower-case Latin-1 letters (0xE0 to 0xFF) are folded to upper case by subtracting
            // 0x20 before the ranges are tested.
            unsigned u = cp >= 0xE0 && cp <= 0xFF ? cp - 0x20 : cp;
            if (u >= 0xC0 && u <= 0xC5) base = 'A';
            else if (u >= 0xC8 && u <= 0xCB) base = 'E';
            else if (u >= 0xCC && u <= 0xCF) base = 'I';
            else if (u >= 0xD2 && u <= 0xD6) base = 'O';
            else if (u >= 0xD9 && u <= 0xDC) base = 'U';
            else if (u == 0xC7) base = 'C';
            else if (u == 0xD1) base = 'N';
        }
        out += base;
        i += len;
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    while (!out.empty() && out.front() == '_') out.erase(0, 1);
    // An empty name, or one starting with a digit, becomes "COL" with the creation number mod 100
    // in two digits: 7 gives "COL07" and 123 gives "COL23".
    if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0]))) {
        char n[8];
        std::snprintf(n, sizeof n, "%02d", c.nCreationOrder % 100);
        out = "COL" + std::string(n);
    }
    return out.substr(0, 10);
}

// The structure of the new table, one field per column.
std::vector<dbf::FieldInfo> dbfStructure(const std::vector<ColPtr>& cols, bool table) {
    std::vector<dbf::FieldInfo> fields;
    for (const auto& c : cols) {
        dbf::FieldInfo f;
        std::string name = fieldNameOf(*c, isOem(c->oHeaderFont));
        // Two columns of one name: a number at the end of the second.
        for (int n = 2;; ++n) {
            bool taken = false;
            for (const auto& g : fields) taken = taken || g.name == name;
            if (!taken) break;
            std::string suffix = std::to_string(n);
            name = name.substr(0, std::min(name.size(), 10 - suffix.size())) + suffix;
        }
        f.name = name;
        char t = c->cDataType.empty() ? 'C' : c->cDataType[0];
        // Types other than D, L, M, N and T are decided by the value at the grid's current row,
        // which ToDbf sets to the first before calling.
        if (t != 'D' && t != 'L' && t != 'M' && t != 'N' && t != 'T') {
            Value v = c->VarGet();
            t = v.isNumber() ? 'N' : v.isDate() ? 'D' : v.isLogical() ? 'L' : v.isTimestamp() ? 'T' : 'C';
        }
        // A table's columns have their field's width; other sources only a
        // width of display, so they take the defaults (texts at least 40).
        int width = table ? c->nDataLen : 0;
        // Dates, times, logicals and memos always take default widths: C 40, D and T 8, L 1, N 14,
        // and 10 for the rest (memo included).
        if (width <= 0 || t == 'D' || t == 'T' || t == 'L' || t == 'M')
            width = t == 'C' ? 40 : t == 'D' || t == 'T' ? 8 : t == 'L' ? 1 : t == 'N' ? 14 : 10;
        // Text columns from other sources take at least 40, widened to nDataLen up to 254.
        if (!table && t == 'C') width = std::max(width, std::min(254, c->nDataLen));
        int dec = 0;
        if (t == 'N') {
            dec = c->nDataDec;
            if (dec <= 0) {
                size_t dot = c->cEditPicture.find('.');
                if (dot != std::string::npos)
                    for (size_t k = dot + 1; k < c->cEditPicture.size() && c->cEditPicture[k] == '9'; ++k) ++dec;
            }
            // A numeric width must hold the decimals, the point and one digit: 4 decimals in a
            // width of 3 gives 6.
            if (dec > 0 && width < dec + 2) width = dec + 2;
        }
        // The engine writes timestamps as their text.
        if (t == 'T') {
            // A timestamp becomes a 19-character text field, with no decimals.
            t = 'C';
            width = 19;
        }
        f.type = t;
        f.len = width;
        f.dec = dec;
        fields.push_back(f);
    }
    return fields;
}

// A value in the form of a field; nil when it does not fit.
Value fitField(const dbf::FieldInfo& f, const Value& v) {
    if (v.isNil()) return v;
    if (f.type == 'C' || f.type == 'M') {
        std::string t = v.isText() ? v.asText() : CVALTOCHAR(v);
        t = rtrim(t);
        // Trailing blanks are trimmed first. Text still longer than a C field gives nil, so the
        // field stays blank rather than cut.
        if (f.type == 'C' && t.size() > size_t(f.len)) return Value();
        return Value(t);
    }
    // Text going into a typed field is trimmed and read by its look through valueByLook.
    Value x = v.isText() ? valueByLook(alltrim(v.asText())) : v;
    switch (f.type) {
    case 'N': {
        if (!x.isNumber()) return Value();
        // Rescaled to the field's decimals; when its text at that scale is longer than the field,
        // it is refused. 1234.5 in N(6,2) gives "1234.50", 7 characters, so nil.
        Decimal d = x.asDecimal().withScale(f.dec);
        if (d.toString(f.dec).size() > size_t(f.len)) return Value();
        return Value(d);
    }
    // A timestamp goes into a date field as its date part.
    case 'D': return x.isDate() ? x : x.isTimestamp() ? Value(x.asTimestamp().date) : Value();
    case 'L': return x.isLogical() ? x : Value();
    default: return Value();
    }
}

}  // namespace

DbfPrompts& dbfPrompts() {
    // Both prompts are set by default and can be replaced or emptied through the returned
    // reference.
    static DbfPrompts p{.editStructure = editDbfStructure, .viewTable = viewDbfTable};
    return p;
}

bool TXBrowse::ToDbf(const std::string& cFile, ExportProgressFn bProgress, const std::vector<Value>& aCols,
                     bool lPrompt) {
    auto cols = exportCols(*this, aCols);
    if (!hasRowsAndCols(*this, cols)) return false;
    if (!bProgress) bProgress = defaultProgress(*this, "To DBF : ");
    // Key number, screen row and bookmark are kept, so back() can put the grid where the user left
    // it.
    const long ordinal = KeyNo();
    const int screenRow = nRowSel;
    const Value keep = BookMark();
    // The grid goes to the top before the structure is built, so types that must be guessed come
    // from the first row.
    if (bGoTop) bGoTop();
    auto fields = dbfStructure(cols, (nDataType & kTable) != 0);
    const std::string file = dbf::resolveFile(cFile, ".dbf");
    std::error_code ec;
    // back() is called on every exit below, so the grid is restored after a failure as well as
    // after success.
    auto back = [&] {
        BookMark(keep);
        if (ordinal > 0 && bKeyNo) KeyGoTo(ordinal);
        nRowSel = screenRow;
        if (hWnd) {
            Refresh();
            SetFocus();
        }
    };
    if (fs::exists(file, ec)) {
        // An existing table is never overwritten.
        kit::MsgStop(utf8ToCp1252("Il file " + file + " esiste già"), utf8ToCp1252("Esportazione"));
        back();
        return false;
    }
    // The prompt may edit the fields; a cancel leaves nothing created.
    if (lPrompt && dbfPrompts().editStructure && !dbfPrompts().editStructure(file + ":STRUCTURE", fields)) {
        back();
        return false;
    }
    // Values are put by column index, so the edited structure must still have one field per
    // exported column.
    if (fields.size() != cols.size()) {
        kit::MsgStop(utf8ToCp1252("La struttura deve avere un campo per ogni colonna esportata"),
                     utf8ToCp1252("Esportazione"));
        back();
        return false;
    }
    // Whatever changed the structure, only a sound one makes a table.
    if (Status sound = checkDbfStructure(fields); !sound) {
        kit::MsgStop(sound.message, utf8ToCp1252("Esportazione"));
        back();
        return false;
    }
    // nLen is only the progress total; the loop ends on Skip, or on the count for arrays.
    const long rows = nLen;
    long written = 0;
    bool ok = false;
    try {
        if (!dbf::createTable(file, fields)) throw std::runtime_error("la tabella non si crea");
        dbf::Area out = dbf::open(file, dbf::OpenOptions{.mode = dbf::OpenMode::Exclusive, .alias = "XBRTODBF"});
        if (!out.used()) throw std::runtime_error("la tabella non si apre");
        if (bProgress) (void)bProgress(0, rows);   // the start is only shown
        bool go = true;
        // One record per grid row: append, fill, report, then Skip. The loop stops when Skip moves
        // by 0, when progress returns false, or for arrays after nLen rows.
        while (go) {
            if (!out.append()) throw std::runtime_error("la riga non si aggiunge");
            ++written;
            for (size_t j = 0; j < cols.size(); ++j) {
                Value v = cols[j]->VarGet();
                // Empty values are skipped, and the field keeps its blank default.
                if (v.isEmpty()) continue;
                Value f = fitField(fields[j], v);
                if (!f.isNil()) (void)out.put(int(j), f);   // a refused value leaves the field blank
            }
            if (bProgress && !bProgress(written, rows)) break;
            if (written >= rows && (nDataType & kArray)) break;
            go = Skip(1) != 0;
        }
        if (bProgress) (void)bProgress(written, written);   // the end is only shown
        // Only a successful commit makes the export count as done.
        ok = out.commit();
        out.close();
    } catch (const std::exception& e) {
        // After any failure the table is looked up by its alias and closed if it was left open.
        dbf::Area a = dbf::area("XBRTODBF");
        if (a.used()) a.close();
        kit::MsgStop(utf8ToCp1252("Esportazione in " + file + " non riuscita: ") + e.what(),
                     utf8ToCp1252("Esportazione"));
        ok = false;
    }
    back();
    // After a successful export with prompting, the user may open the new table.
    if (ok && lPrompt && dbfPrompts().viewTable && kit::MsgYesNo("View " + file + "?"))
        dbfPrompts().viewTable(file);
    return ok;
}

// ---- Report ---------------------------------------------------------------------------------------

bool TXBrowse::Report(const std::string& cTitleIn, bool lPreview, bool lModal,
                      std::function<bool(report::TReport&, TXBrowse&, int)> bSetUp,
                      const std::vector<Value>& xGroupBy) {
    (void)lModal;   // the preview is a window of its own
    // A title given wins; otherwise the owner's title is used, or a TPANEL owner's own owner's
    // title.
    std::string title = cTitleIn;
    if (title.empty() && oWnd) {
        core::TWindow* w = oWnd;
        if (w->isKindOf("TPANEL") && w->oWnd) w = w->oWnd;
        title = w->cTitle();
    }
    auto visible = GetVisibleCols();
    // No rows or no visible columns: nothing prints, and the result is still true.
    if (KeyCount() == 0 || visible.empty()) return true;

    // Group columns named in xGroupBy are removed from the printed columns; they appear only in
    // group headers.
    std::vector<ColPtr> groups;
    for (const auto& g : xGroupBy)
        if (auto c = oCol(g)) groups.push_back(c);
    std::vector<ColPtr> cols;
    for (const auto& c : visible)
        if (std::find(groups.begin(), groups.end(), c) == groups.end()) cols.push_back(c);

    // The rows are read before the report runs: the preview may run it
    // again (an export from its bar) when the grid has moved on.
    struct Rows {
        std::vector<std::vector<Value>> cells;
        std::vector<std::vector<std::string>> keys;
        size_t at = 0;
    };
    // Shared so the report's blocks keep the rows alive after Report returns, while the preview
    // reprints.
    auto data = std::make_shared<Rows>();
    const Value keep = BookMark();
    const bool multi = aSelected.size() > 1 && MultiSelect();

    // A tree prints its leaves, every branch opened; the items above the
    // leaves make one group per level (their slots).  What the user had
    // opened, the selected items and the current one are put back after.
    const bool tree = (nDataType & kTree) && oTree;
    // The current item is kept so the grid can return to it after the branches are closed again.
    TXTreeItem* keepItem = oTreeItem;
    std::vector<TXTreeItem*> chosen;
    std::vector<std::pair<TXTreeItem*, bool>> branches;
    int levels = 0;
    if (tree) {
        // The selected rows are turned into items before any branch opens, and are found again
        // later through ItemNo.
        if (multi)
            for (const auto& bm : aSelected) {
                BookMark(bm);
                if (oTreeItem) chosen.push_back(oTreeItem);
            }
        // Each branch is recorded with its previous open state, then opened; levels ends as the
        // deepest nLevel seen.
        std::function<void(TXTreeItem&)> open = [&](TXTreeItem& it) {
            for (auto& child : it.aItems) {
                levels = std::max(levels, child->nLevel);
                if (child->HasChildren()) {
                    branches.emplace_back(child.get(), child->lOpened);
                    child->lOpened = true;
                    open(*child);
                }
            }
        };
        open(oTree->oRoot);
        // nLen is recounted, since the opened branches show more rows.
        nLen = KeyCount();
    }
    // Levels above the leaves become group slots: a deepest level of 3 gives 2 slots.
    const int slots = std::max(0, levels - 1);
    auto readRow = [&] {
        if (tree && oTreeItem && oTreeItem->HasChildren()) return;   // a branch: only its slot
        std::vector<Value> row;
        for (const auto& c : cols) {
            // Raw values are read for columns with bEditValue or a mapped array column; other
            // columns give their displayed text.
            Value v = c->bEditValue || (aArrayData && c->nArrayCol > 0) ? c->VarGet() : Value(c->CellText());
            if (v.isText()) v = Value(rtrim(v.asText()));
            row.push_back(v);
        }
        // One key per tree slot, filled with the prompt of the ancestor at that level (the root
        // left out), then one key per group column as "header value".
        std::vector<std::string> keys(static_cast<size_t>(slots));
        if (tree && oTreeItem)
            for (TXTreeItem* up = oTreeItem->oParent; up && up->nLevel >= 1; up = up->oParent)
                if (up->nLevel <= slots && up != &oTree->oRoot) keys[size_t(up->nLevel - 1)] = up->cPrompt;
        for (const auto& g : groups) keys.push_back(headerText(*g) + " " + alltrim(g->CellText()));
        data->cells.push_back(std::move(row));
        data->keys.push_back(std::move(keys));
    };
    if (tree && multi) {
        for (TXTreeItem* it : chosen) {
            // Each chosen item's row number becomes the bookmark that moves the grid to it.
            BookMark(Value(oTree->ItemNo(it)));
            readRow();
        }
    } else if (multi) {
        for (const auto& bm : aSelected) {
            BookMark(bm);
            readRow();
        }
    } else {
        if (bGoTop) bGoTop();
        // The read is capped at nLen rows and stops early when Skip moves by 0.
        for (long n = 1;; ++n) {
            readRow();
            if (n >= nLen || Skip(1) == 0) break;
        }
    }
    // Branches regain the open state they had before, nLen is recounted, and the grid returns to
    // the kept item.
    if (tree) {
        for (auto& [item, wasOpen] : branches) item->lOpened = wasOpen;
        nLen = KeyCount();
        BookMark(Value(oTree->ItemNo(keepItem)));
    } else {
        BookMark(keep);
    }

    // Grid texts are in the Windows code page: the report's fonts say so.
    auto normal = core::TFont::New("TAHOMA", 0, -8, false, false, false, false, kit::ANSI_CHARSET);
    auto bold = core::TFont::New("TAHOMA", 0, -8, true, false, false, false, kit::ANSI_CHARSET);
    auto rep = report::RPTBEGIN({.aTitle = {[title] { return Value(title.empty() ? std::string(" ") : title); }},
                                 .aFont = {normal, bold},
                                 .lPrinter = !lPreview,
                                 .lScreen = lPreview,
                                 .cName = title.empty() ? std::string("Griglia") : title});
    // In phase 1 the setup callback may build the columns itself; true skips the default layout
    // below.
    bool built = bSetUp && bSetUp(*rep, *this, 1);
    if (!built) {
        for (size_t i = 0; i < cols.size(); ++i) {
            const auto& c = cols[i];
            std::vector<report::Block> heads;
            std::string h = headerText(*c);
            size_t from = 0;
            while (true) {
                size_t nl = h.find('\n', from);
                // Each header line becomes its own title line, with a blank for an empty one.
                std::string line = h.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
                heads.push_back([line] { return Value(line.empty() ? std::string(" ") : line); });
                if (nl == std::string::npos) break;
                from = nl + 1;
            }
            const bool number = c->cDataType == "N";
            report::RPTADDCOLUMN(
                {.aTitle = heads,
                 .aData = {[data, i] {
                     return data->at < data->cells.size() ? data->cells[data->at][i] : Value(std::string());
                 }},
                 .nSize = c->cEditPicture.empty() || !number ? std::max(1, c->nWidthChr()) : 0,
                 .aPicture = {number ? c->cEditPicture : std::string()},
                 .lTotal = c->lTotal,
                 .cAlign = c->nDataStrAlign == 1 ? "RIGHT" : c->nDataStrAlign == 2 ? "CENTER" : "LEFT",
                 .oMedia = {.lMemo = c->cDataType == "M"}});
        }
        // Tree slots come first, then the group columns, so g indexes the keys in the order
        // readRow built them.
        for (size_t g = 0; g < size_t(slots) + groups.size(); ++g) {
            auto key = [data, g] {
                return Value(data->at < data->keys.size() ? data->keys[data->at][g] : std::string());
            };
            // A group's footer prints once the next row is read: its key is
            // the row before's (before the first row, the first row's).
            auto ended = [data, g] {
                // Example: at 3 gives the keys of row 2, and at 0 gives row 0's keys.
                const size_t at = data->at > 0 ? data->at - 1 : 0;
                return Value(at < data->keys.size() ? data->keys[at][g] : std::string());
            };
            // Groups print in font 2, the second of aFont.
            report::RPTADDGROUP({.bGroup = key, .bHeader = key, .bFooter = ended, .bFont = [] { return 2; }});
        }
    }
    report::RPTEND();
    // Phase 2 runs after the definition is complete, whether or not phase 1 built it.
    if (bSetUp) (void)bSetUp(*rep, *this, 2);   // the definition has ended
    // A report that was not created releases its device and both fonts and returns false.
    if (!rep->lCreated) {
        if (rep->oDevice) rep->oDevice->End();
        normal->End();
        bold->End();
        return false;
    }
    // The cursor is reset before each run, so every print or reprint starts from the first row.
    rep->bPreInit = [data](report::TReport&) { data->at = 0; };
    // Skipping moves the cursor by one and reports 1 while a row remains, 0 at the end.
    rep->bSkip = [data](long) -> long {
        ++data->at;
        return data->at < data->cells.size() ? 1 : 0;
    };
    rep->bWhile = [data] { return data->at < data->cells.size(); };
    rep->Activate();
    // Both fonts are released after Activate has run the report.
    normal->End();
    bold->End();
    if (hWnd) {
        Refresh();
        SetFocus();
    }
    return true;
}

}  // namespace ctb::grid
