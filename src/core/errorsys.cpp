/*
 * Turns a runtime error into a written report and a choice. ERRORDIALOG first answers some errors
 * quietly; for the rest it collects the environment (collectErrorReportEnv), formats the report
 * (buildErrorLog), writes it (writeErrorLog) and asks the installed dialog function what to do.
 * All configuration lives in one State reached through st(). The set* seams and the SET* switches
 * fill it, and those that replace a value return the previous one. The handler records its own
 * progress in that State, so an error raised while reporting ends the program instead of
 * recursing. degradeBands supplies the colour steps of the dialog's gradient band.
 */
#include "core/errorsys.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/valtext.h"
#include "dbf/engine.h"
#include "rt/codepage.h"
#include "rt/globals.h"
#include "rt/paths.h"
#include "rt/prompt.h"
#include "rt/text.h"

namespace ctb::core {

namespace fs = std::filesystem;

namespace {

// Process-wide configuration and reentrance flags of the handler. An empty std::function member
// means the related part is skipped or gets a default where it is used.
struct State {
    ExitFn exitFn;
    ErrorDialogFn dialog;
    OpenFileFn openFile;
    std::string logFolder = ".\\";
    std::string supportFolder = ".\\";
    std::string iniFolder = ".\\";
    PostErrorAction postAction;
    int lang = 0;
    std::function<std::vector<OpenTableInfo>()> tables;
    std::function<std::vector<std::string>()> drivers;
    std::function<std::string()> mainTitle;
    std::function<bool()> loopRunning;
    std::function<std::vector<std::string>()> tasks;
    std::set<std::string> classes;
    std::string secret;       // the start password as stored (setLogSecret)
    bool inHandler = false;   // building the report or running the post action
    bool inDialog = false;    // the error dialog is on the call stack
    int handlerLine = 0;      // step of the handler, shown when it fails itself
    // Set when st() first builds the State, so the reported duration counts from the first call of
    // st().
    double startSeconds = ctb::seconds();
};

// A function-local static, built on first use, so the State exists before any setter runs whatever
// the static initialisation order across files.
State& st() {
    static State s;
    return s;
}

const char* kCrLf = "\r\n";

// Turns every backslash into a slash, so the Windows-style folders stored here (".\\" by default)
// become paths the file system accepts.
std::string localPath(std::string p) {
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

std::string dashes(size_t n) { return std::string(n, '-'); }

// TRANSFORM(n, "999,999,999 bytes")
std::string maskBytes(uintmax_t n) {
    // Walking the digits backwards, a comma goes in before every group of three; the text is then
    // reversed and left-padded to 11. 1234567 gives "  1,234,567 bytes". More than nine digits do
    // not fit the mask and show as 11 asterisks.
    std::string digits = std::to_string(n);
    if (digits.size() > 9) return std::string(11, '*') + " bytes";
    std::string out;
    int count = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (count && count % 3 == 0) out.push_back(',');
        out.push_back(*it);
        ++count;
    }
    std::reverse(out.begin(), out.end());
    if (out.size() < 11) out = std::string(11 - out.size(), ' ') + out;
    return out + " bytes";
}

std::string timeText(int64_t ms) {
    // Takes whole seconds, with hours wrapped at 24: 3723000 ms gives "01:02:03".
    int64_t s = ms / 1000;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", int(s / 3600 % 24), int(s / 60 % 60), int(s % 60));
    return buf;
}

// A value as the log may show it: never a password.
bool isSecretValue(const Value& v, const std::string& secret) {
    // Trailing spaces are ignored on both sides, so a padded field holding the password still
    // matches. With no secret set, or one made only of spaces, nothing is masked.
    if (secret.empty() || !v.isText()) return false;
    std::string t = v.asText();
    while (!t.empty() && t.back() == ' ') t.pop_back();
    std::string s = secret;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return !s.empty() && t == s;
}

const char* kMasked = "\"********\"";

// Writes one line per argument, numbered from 1 with its type letter; an argument equal to the
// stored password shows as eight asterisks instead of its value. With no arguments even the
// heading is left out.
std::string argLines(const ErrorObject& e, const std::string& secret, const char* eol) {
    std::string out;
    if (e.args.empty()) return out;
    out += "   Parameter   :";
    out += eol;
    for (size_t i = 0; i < e.args.size(); ++i) {
        const Value& a = e.args[i];
        out += "     [" + strN(long(i + 1), 4) + "] = " + std::string(1, valTypeLetter(a)) + "   ";
        out += isSecretValue(a, secret) ? std::string("********") : cValToChar(a);
        out += eol;
    }
    return out;
}

// Returns pointers into env.frames, valid only while env lives. Frames without a name are skipped
// and at most 72 are kept; the stack list and the variable list share this cut.
std::vector<const TraceFrameInfo*> namedFrames(const ErrorReportEnv& env) {
    std::vector<const TraceFrameInfo*> out;
    for (const auto& f : env.frames) {
        if (f.name.empty()) continue;
        out.push_back(&f);
        if (out.size() >= 72) break;
    }
    return out;
}

std::string calledByLines(const ErrorReportEnv& env, const char* eol) {
    std::string out;
    for (const auto* f : namedFrames(env))
        out += "   called by " + f->name + "(" + ntrim(f->line) + ")" + eol;
    return out;
}

std::string varText(const TraceVar& v, const std::string& secret) {
    Value val;
    // A reader that throws shows type U and no value, so one unreadable variable cannot stop the
    // report.
    try {
        if (v.read) val = v.read();
    } catch (...) {
        return std::string("U    ");
    }
    // The value is masked when the variable is flagged, when its name counts as secret, or when
    // its value equals the stored password.
    std::string letter(1, valTypeLetter(val));
    if (v.secret || isSecretName(v.name) || isSecretValue(val, secret))
        return letter + "    " + kMasked;
    return letter + "    " + cGetInfo(val);
}

}  // namespace

// ---- exit and seams ----------------------------------------------------------------

ExitFn setExitFunction(ExitFn fn) {
    // Each seam setter returns the previous function, so a caller can chain to it or put it back.
    auto old = std::move(st().exitFn);
    st().exitFn = std::move(fn);
    return old;
}

void programExit(int code) {
    // The hook runs first and may end the process itself; when it returns, tables are closed,
    // output is flushed and exit(code) ends the program.
    if (st().exitFn) st().exitFn(code);
    // The tables written and closed while the windows can still ask (a
    // lock another station holds); the exit would close them all the same.
    dbf::closeAll();
    std::fflush(nullptr);
    std::exit(code);
}

ErrorDialogFn setErrorDialog(ErrorDialogFn fn) {
    auto old = std::move(st().dialog);
    st().dialog = std::move(fn);
    return old;
}

OpenFileFn setOpenFileFunction(OpenFileFn fn) {
    auto old = std::move(st().openFile);
    st().openFile = std::move(fn);
    return old;
}

bool openWithDefaultProgram(const std::string& path) {
    // Returns false when no opener is installed; installErrorDialog installs openWithOutsideViewer
    // here.
    if (st().openFile) return st().openFile(path);
    return false;
}

void setOpenTablesProvider(std::function<std::vector<OpenTableInfo>()> fn) { st().tables = std::move(fn); }
void setDriversProvider(std::function<std::vector<std::string>()> fn) { st().drivers = std::move(fn); }
void setMainTitleProvider(std::function<std::string()> fn) { st().mainTitle = std::move(fn); }
void setLoopRunningProvider(std::function<bool()> fn) { st().loopRunning = std::move(fn); }
void setTasksProvider(std::function<std::vector<std::string>()> fn) { st().tasks = std::move(fn); }
void registerClassName(const std::string& name) { st().classes.insert(name); }
void setLogSecret(std::string stored) { st().secret = std::move(stored); }

// ---- setters -------------------------------------------------------------------------

std::string SETERRORPATH() { return st().logFolder; }
// Each SET* pair reads or replaces one State field, and the replacing form returns the old value.
std::string SETERRORPATH(const std::string& folder) {
    auto old = st().logFolder;
    st().logFolder = folder;
    return old;
}
std::string SETERRORFILENAME() { return kErrorLogName; }
std::string SETERRDEFAULTPATH() { return st().supportFolder; }
std::string SETERRDEFAULTPATH(const std::string& folder) {
    auto old = st().supportFolder;
    st().supportFolder = folder;
    return old;
}
std::string SETERRINIPATH() { return st().iniFolder; }
std::string SETERRINIPATH(const std::string& folder) {
    auto old = st().iniFolder;
    st().iniFolder = folder;
    return old;
}
PostErrorAction SETPOSTERRORACTION() { return st().postAction; }
PostErrorAction SETPOSTERRORACTION(PostErrorAction action) {
    auto old = st().postAction;
    // An empty action is ignored, so passing one only reads the current action.
    if (action) st().postAction = std::move(action);
    return old;
}
int SETERRORLANG(int lang) {
    int old = st().lang;
    st().lang = lang;
    return old;
}
void ERRORLINK() {}

std::string errorLogPath() {
    std::string folder = st().logFolder;
    // A separator is added only when missing, then localPath turns every separator into a slash:
    // the default ".\\" gives "./" followed by the log name. An empty folder leaves the bare name
    // for resolvePath.
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    return resolvePath(std::string_view(localPath(folder + kErrorLogName))).string();
}

namespace {
// An existing file is truncated first. The stream state is read after close, so a failed write or
// a failed final flush also returns false.
bool writeWhole(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    return bool(out);
}
}  // namespace

std::string errorLogFileBytes(const std::string& report) {
    // The report is built in the program's code page, Windows-1252, like
    // every text it holds (the title, the messages, the data; the names the
    // system gives, paths and computer, are turned into it when collected);
    // the file is UTF-8 throughout, as every editor of the desktop reads it
    // (the old end-of-file byte would only show as a stray character there).
    std::string r = report;
    while (!r.empty() && (r.back() == char(26) || r.back() == '\0')) r.pop_back();
    // The end-of-file byte that buildErrorLog appends, and any trailing NULs, are removed before
    // conversion.
    return cp1252ToUtf8(r);
}

// Tries the log folder first, then the state folder, which is created if needed. The note is set
// only in the fallback cases. An empty return means no file was written, and the dialog's log
// button then shows the report text itself.
std::string writeErrorLog(const std::string& reportCp850, std::string* note) {
    const std::string report = errorLogFileBytes(reportCp850);
    std::string first = errorLogPath();
    if (writeWhole(first, report)) return first;
    // The data folder cannot take it (read-only, full ...): the user's
    // state folder does.
    std::error_code ec;
    fs::path dir = stateDir();
    fs::create_directories(dir, ec);
    std::string second = (dir / kErrorLogName).string();
    if (writeWhole(second, report)) {
        if (note)
            *note = "Impossibile scrivere " + fileNameText(first) + ": il rapporto dell'errore e' in " +
                    fileNameText(second) + ".";
        return second;
    }
    if (note)
        *note = "Impossibile scrivere il rapporto dell'errore (" + fileNameText(first) + ", " + fileNameText(second) +
                "): eccolo com'e' stato preparato.";
    return std::string();
}

// ---- messages ------------------------------------------------------------------------

std::string ERRORMESSAGE(const ErrorObject& e) {
    // Severity above 1 makes an error. Otherwise an OS code of 0 makes a warning and any other
    // code shows as a DOS error. A file name takes precedence over the operation. Example:
    // severity 2, subsystem BASE, subcode 1081, description "Argument error", operation "+" gives
    // "Error BASE/1081  Argument error: +".
    std::string m;
    if (e.severity > 1)
        m = "Error ";
    else if (e.osCode == 0)
        m = "Warning ";
    else
        m = "(DOS Error " + ntrim(e.osCode) + ") ";
    m += e.subSystem.empty() ? std::string("???") : e.subSystem;
    m += "/" + ntrim(e.subCode);
    if (!e.description.empty()) m += "  " + e.description;
    if (!e.fileName.empty())
        m += ": " + e.fileName;
    else if (!e.operation.empty())
        m += ": " + e.operation;
    return m;
}

// Builds the short text of the dialog: the message, the arguments and the call stack, masked the
// same way as in the log.
std::string buildErrorDialogText(const ErrorObject& e, const ErrorReportEnv& env) {
    std::string t = ERRORMESSAGE(e) + kCrLf;
    t += argLines(e, env.secret, kCrLf);
    t += calledByLines(env, kCrLf);
    return t;
}

// Writes the sections in a fixed order, each line ending in CR LF, and closes with an end-of-file
// byte that errorLogFileBytes strips again before the text is written or shown.
std::string buildErrorLog(const ErrorObject& e, const ErrorReportEnv& env) {
    std::string r;
    auto line = [&r](const std::string& s) { r += s + kCrLf; };

    line(env.title);
    line(dashes(env.title.size() + 1));
    line(" Data e Orario  : " + env.when.date.toString() + ", " + timeText(env.when.msOfDay));
    line(" Path Programma : " + env.programPath);
    line(" File Size      : " + maskBytes(env.programSize));
    long long el = env.elapsedSeconds;
    line(" Durata         : " + ntrim(el / 3600) + " hours " + ntrim(el / 60 % 60) + " mins " +
         ntrim(el % 60) + " secs ");
    line(" Computer Name  : " + env.computerName);
    line(" User Name      : " + env.userName);
    line("");

    line("descrizione errore");
    line(dashes(std::string("descrizione errore").size()));
    line("   " + ERRORMESSAGE(e));
    r += argLines(e, env.secret, kCrLf);

    line("");
    line("Stack-List");
    line(dashes(10));
    r += calledByLines(env, kCrLf);
    line("");

    line("   Compiler Version: " + env.compilerVersion);
    r += "   Library  Version: " + env.libraryVersion + "\r\r\n";
    line("   Windows  Version: " + env.osMajor + "." + env.osMinor + ", Build " + env.osBuild + " " +
         env.osExtra);
    line("");
    line("   CPU type: " + env.cpuText + " " + env.cpuMhz + " Mhz");
    line("   Free System resources: 90 %");
    line("        GDI    resources: 90 %");
    line("        User   resources: 90 %");
    line("");

    line("");
    std::string heading = "running tasks: ";
    // The count goes on the heading line itself, and the rule under it is four characters longer
    // than the heading so that it covers the count.
    r += heading + strN(long(env.tasks.size()), 3);
    r += kCrLf;
    r += dashes(heading.size() + 4);
    r += kCrLf;
    // Sorts a copy, so the numbering follows alphabetical order and env stays unchanged.
    std::vector<std::string> tasks = env.tasks;
    std::sort(tasks.begin(), tasks.end());
    for (size_t i = 0; i < tasks.size(); ++i) line("    " + strN(long(i + 1), 3) + " " + tasks[i]);

    line("");
    line("Varlist");
    line(dashes(7));
    line("   Name          Type     Value");
    line(dashes(std::string("   Name          Type     Value").size()));
    // Uses the same named frames as the stack list: each frame's parameters, then its locals,
    // numbered from 1 within the frame.
    for (const auto* f : namedFrames(env)) {
        line("   " + f->name);
        for (size_t i = 0; i < f->params.size(); ++i)
            line("     Param " + strN(long(i + 1), 3) + ":    " + varText(f->params[i], env.secret));
        for (size_t i = 0; i < f->locals.size(); ++i)
            line("     Local " + strN(long(i + 1), 3) + ":    " + varText(f->locals[i], env.secret));
    }

    line("");
    line("RDD");
    line(dashes(3));
    for (const auto& d : env.drivers) line("   " + d);

    line("");
    line("Open DBF");
    line(dashes(8));
    for (const auto& t : env.tables) {
        line("");
        line(strN(t.area, 3) + ": " + (t.current ? "=> " : "   ") + padRight(t.alias, 15) +
             std::string(20, ' ') + "RddName: " + t.rdd);
        line("     ==============================");
        line("     RecNo    RecCount    BOF   EOF");
        line("    " + strN(t.recNo, 5) + std::string(6, ' ') + strN(t.recCount, 5) + std::string(6, ' ') +
             (t.bof ? ".T." : ".F.") + "   " + (t.eof ? ".T." : ".F."));
        line("");
        // Array tables get no index or relation section. For other tables at most 15 orders and 8
        // relations are listed; an order with an empty key is skipped but still counts toward the
        // 15.
        if (t.rdd != "ARRAYRDD") {
            line("Index files " + std::string(23, ' ') + "TagName");
            for (size_t i = 0; i < t.orders.size() && i < 15; ++i) {
                const auto& o = t.orders[i];
                if (o.key.empty()) continue;
                line(std::string(8, ' ') + (o.active ? "=> " : "   ") + padRight(o.key, 35) + o.tag);
            }
            r += kCrLf;
            r += "Relations";
            r += kCrLf;
            r += dashes(9);
            for (size_t i = 0; i < t.relations.size() && i < 8; ++i) {
                r += kCrLf;
                r += std::string(8, ' ') + strN(long(i + 1), 10) + ": " + "TO " + t.relations[i].expr +
                     " INTO " + t.relations[i].target;
            }
            r += kCrLf;
        }
    }

    // These headings carry their own CR LF before and after, so the line written next is only the
    // underline.
    r += "\r\ninternal classes\r\n";
    line("----------------");
    for (size_t i = 0; i < env.classes.size(); ++i) line("   " + strN(long(i + 1), 3) + " " + env.classes[i]);

    r += "\r\nMemory Analysis\r\n";
    line("===============");
    line("      " + ntrim(env.statics) + " Static variables");
    line("");
    line("   Dynamic memory consume:");
    line("      Actual  Value: " + strN(env.memoryNow, 10) + " bytes");
    line("      Highest Value: " + strN(env.memoryPeak, 10) + " bytes");
    r.push_back(char(26));
    return r;
}

ErrorReportEnv collectErrorReportEnv(const std::string& title) {
    ErrorReportEnv env;
    env.title = title;
    env.when = ctb::now();
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    // After a readlink failure the path stays empty and the size is not read. An error code left
    // set by either call zeroes the size, because file_size reports failure as (uintmax_t)-1.
    env.programPath = ec ? std::string() : fileNameText(exe.string());
    if (!env.programPath.empty()) env.programSize = fs::file_size(exe, ec);
    if (ec) env.programSize = 0;
    env.elapsedSeconds = static_cast<long long>(ctb::seconds() - st().startSeconds);
    char host[256] = {};
    // One byte is held back and the buffer starts zeroed, so the name stays NUL-terminated even
    // when truncated.
    if (gethostname(host, sizeof host - 1) == 0) env.computerName = fileNameText(host);
    const char* user = std::getenv("USER");
    // An unset or empty USER shows as "N/D".
    env.userName = (user && *user) ? fileNameText(user) : "N/D";
    env.frames = activeFrames();
#if defined(__clang__)
    env.compilerVersion = "Clang " __clang_version__;
#elif defined(__GNUC__)
    env.compilerVersion = "GCC " __VERSION__;
#endif
    env.libraryVersion = "Contabilita window core 1.0";
    struct utsname u {};
    // The kernel release is split at its first two dots: "6.5.0-14-generic" gives major 6, minor
    // 5, build "0-14-generic". A missing dot leaves "0" for each part after it.
    if (uname(&u) == 0) {
        std::string rel = u.release;
        auto p1 = rel.find('.');
        auto p2 = p1 == std::string::npos ? p1 : rel.find('.', p1 + 1);
        env.osMajor = rel.substr(0, p1);
        env.osMinor = p1 == std::string::npos ? "0" : rel.substr(p1 + 1, p2 - p1 - 1);
        env.osBuild = p2 == std::string::npos ? "0" : rel.substr(p2 + 1);
        env.osExtra = std::string(u.sysname) + " " + u.machine;
    }
    {
        std::ifstream cpu("/proc/cpuinfo");
        std::string l;
        while (std::getline(cpu, l)) {
            auto colon = l.find(':');
            if (colon == std::string::npos) continue;
            std::string key = l.substr(0, colon), val = l.substr(colon + 1);
            while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
            while (!val.empty() && val.front() == ' ') val.erase(0, 1);
            // Only the first processor's values are taken. The MHz keeps its integer part, so
            // "2400.000" gives "2400", and it is "0" when the file has no such line.
            if (key == "model name" && env.cpuText.empty()) env.cpuText = val;
            if (key == "cpu MHz" && env.cpuMhz.empty()) env.cpuMhz = val.substr(0, val.find('.'));
        }
        if (env.cpuMhz.empty()) env.cpuMhz = "0";
    }
    if (st().tasks) env.tasks = st().tasks();
    // Without a drivers provider the list holds the single DBFCDX driver, the one engineTables
    // reports for every area.
    if (st().drivers) env.drivers = st().drivers();
    else env.drivers = {"DBFCDX"};
    if (st().tables) env.tables = st().tables();
    // Copied from a std::set, so the class names come sorted and without duplicates.
    env.classes.assign(st().classes.begin(), st().classes.end());
    {
        std::ifstream status("/proc/self/status");
        std::string l;
        while (std::getline(status, l)) {
            // Called only on the lines matched below, which hold a colon; it turns the kB figure
            // into bytes. VmRSS is the resident size now and VmHWM its peak.
            auto kb = [&l] { return std::atoll(l.c_str() + l.find(':') + 1) * 1024; };
            if (l.rfind("VmRSS:", 0) == 0) env.memoryNow = kb();
            if (l.rfind("VmHWM:", 0) == 0) env.memoryPeak = kb();
        }
    }
    env.secret = st().secret;
    return env;
}

// ---- the handler -------------------------------------------------------------------------

namespace {
// The work areas of the table engine that hold a table, as the log lists them.
std::vector<OpenTableInfo> engineTables() {
    // Scans work areas 1 to 255 and keeps those with a table in use; the current area gets the
    // arrow in the log. Each entry reports DBFCDX, up to 15 orders and no relations.
    std::vector<OpenTableInfo> out;
    int current = dbf::current().number();
    for (int n = 1; n <= 255; ++n) {
        dbf::Area a = dbf::area(n);
        if (!a.used()) continue;
        OpenTableInfo t;
        t.area = n;
        t.current = n == current;
        t.alias = a.alias();
        t.rdd = "DBFCDX";
        t.recNo = long(a.recNo());
        t.recCount = long(a.recCount());
        t.bof = a.bof();
        t.eof = a.eof();
        for (int o = 1; o <= a.orderCount() && o <= 15; ++o)
            t.orders.push_back({a.orderKey(o), a.orderName(o), o == a.order()});
        out.push_back(std::move(t));
    }
    return out;
}
}  // namespace

void ERRORSYS() {
    // An open-tables provider installed earlier is kept, and only a missing one is replaced by
    // engineTables. The support folder is overwritten every time.
    if (!st().tables) st().tables = engineTables;
    st().supportFolder = ".\\supporto\\";
    setErrorHandler([](ErrorObject& e) { return ERRORDIALOG(e); });
}

namespace {

[[noreturn]] void endProgram() { programExit(1); }

// Sets a flag for the life of a scope and restores its earlier value on exit, also when an
// exception unwinds, so a reentrance flag cannot stay set after the handler leaves.
struct Flag {
    bool& f;
    bool old;
    explicit Flag(bool& flag) : f(flag), old(flag) { f = true; }
    ~Flag() { f = old; }
};

}  // namespace

// The quick cases return at once. Otherwise the handler builds and writes the report, asks the
// dialog and runs the post action, all inside the reentrance flags.
ErrorAnswer ERRORDIALOG(ErrorObject& e) {
    State& s = st();
    // An error inside the error dialog's own handling: stop at once.
    if (s.inDialog) endProgram();
    // An error while the report is built: say so and stop.
    if (s.inHandler) {
        // handlerLine tells which step failed: 1 collecting the environment, 2 building and
        // writing the log, 3 preparing the dialog request, 4 the post action.
        std::string msg = ERRORMESSAGE(e) + " from Errorsys, line:" + strN(s.handlerLine, 3);
        if (prompts().stop) prompts().stop(msg, "Stop");
        endProgram();
    }

    // Division by zero: the operation yields 0.
    if (e.genCode == 5) return ErrorAnswer::Default;
    // Refused open or append lock: fail quietly with the network-error flag.
    if (e.genCode == 21 && (e.osCode == 32 || e.osCode == 5) && e.canDefault) {
        // setNetErr marks the failure for the caller, and Default lets the operation return
        // without any dialog.
        setNetErr(true);
        return ErrorAnswer::Default;
    }
    if (e.genCode == 40 && e.canDefault) {
        setNetErr(true);
        return ErrorAnswer::Default;
    }

    ErrorChoice choice = ErrorChoice::None;
    std::string logPath;
    {
        Flag handling(s.inHandler);
        s.handlerLine = 1;
        // The title comes from the main window when the provider gives a non-empty one, otherwise
        // from a fixed heading.
        std::string title = s.mainTitle ? s.mainTitle() : std::string();
        if (title.empty()) title = "ERRORE PROGRAMMA";
        ErrorReportEnv env = collectErrorReportEnv(title);
        s.handlerLine = 2;
        std::string report = buildErrorLog(e, env);
        std::string note;
        // logPath is empty when neither folder took the file; the note then says so and carries on
        // to the dialog's log button.
        logPath = writeErrorLog(report, &note);
        s.handlerLine = 3;
        ErrorDialogRequest req{title, buildErrorDialogText(e, env), e.canRetry, e.canDefault, logPath, report, note};
        {
            Flag dialog(s.inDialog);
            // With no dialog installed, choice stays None, so the program ends once the log is
            // written and the post action has run.
            if (s.dialog) choice = s.dialog(req);
        }
        s.handlerLine = 4;
        if (s.postAction) s.postAction(logPath, e);
    }
    // None ends the program, and so does Retry when no message loop is running to retry in. Retry
    // on an error that cannot be retried falls through to Default, like the Default choice itself.
    bool loopRunning = s.loopRunning ? s.loopRunning() : false;
    if (choice == ErrorChoice::None || (choice == ErrorChoice::Retry && !loopRunning)) endProgram();
    if (choice == ErrorChoice::Retry && e.canRetry) return ErrorAnswer::Retry;
    return ErrorAnswer::Default;
}

// ---- the gradient band -----------------------------------------------------------------------

std::vector<uint32_t> degradeBands(int top, int bottom, uint32_t from, uint32_t to) {
    // Each channel in the three low bytes runs in 8.8 fixed point. The step is added before each
    // band is sampled, so the first band is already one step from `from` and the last lands on or
    // near `to`. For a channel going from 255 to 178 over 56 rows, the step is -352, the first
    // band is 253 and the last is 178. A height of zero or less still gives one band.
    int height = std::max(1, bottom - top);
    std::vector<uint32_t> out;
    out.reserve(size_t(height));
    int acc[3], step[3];
    for (int c = 0; c < 3; ++c) {
        int f = int((from >> (8 * c)) & 0xFF), t = int((to >> (8 * c)) & 0xFF);
        acc[c] = f * 256;
        step[c] = 256 * (t - f) / height;
    }
    for (int y = 0; y < height; ++y) {
        uint32_t colour = 0;
        for (int c = 0; c < 3; ++c) {
            acc[c] += step[c];
            int v = std::clamp(acc[c] / 256, 0, 255);
            colour |= uint32_t(v) << (8 * c);
        }
        out.push_back(colour);
    }
    return out;
}

}  // namespace ctb::core
