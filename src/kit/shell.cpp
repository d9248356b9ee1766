// Outside programs, started with argument vectors through QProcess (no shell).
#include "kit/shell.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QSysInfo>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <unistd.h>

#include "kit/msgbox.h"
#include "kit/window.h"
#include "rt/codepage.h"
#include "rt/text.h"

namespace ctb::kit {

namespace {
// Set by setProgramRunner; while it holds a function, RunProgram and DesktopHandler call it
// instead of starting any process or reading any desktop file.
ProgramRunner g_runner;

// Converts file-system bytes through the local 8-bit codec, so Qt passes the same bytes on to the
// program; it is used for the path and for every argument.
QString fsArg(const std::string& s) {
    return QString::fromLocal8Bit(s.data(), qsizetype(s.size()));
}
}  // namespace

std::string FindProgram(const std::string& name) {
    return QStandardPaths::findExecutable(QString::fromStdString(name)).toStdString();
}

// An empty argv fails at once. With a test runner, its exit code is stored, -1 becomes Missing,
// and any other code, non-zero included, is Ok.
ShellResult RunProgram(const std::vector<std::string>& argv, bool wait, int* exitCode) {
    if (argv.empty()) return ShellResult::Failed;
    if (g_runner) {
        int rc = g_runner(argv);
        if (exitCode) *exitCode = rc;
        return rc == -1 ? ShellResult::Missing : ShellResult::Ok;
    }
    // A name with a slash is taken as a path as it is; any other name is looked up on PATH.
    std::string path = argv[0].find('/') != std::string::npos ? argv[0] : FindProgram(argv[0]);
    // Checking the execute bit first reports a missing or non-executable program as Missing
    // instead of a failed start.
    if (path.empty() || access(path.c_str(), X_OK) != 0) return ShellResult::Missing;
    QStringList args;
    for (size_t i = 1; i < argv.size(); ++i) args << fsArg(argv[i]);
    // Detached: Ok only says the process started, and exitCode is left unwritten.
    if (!wait) return QProcess::startDetached(fsArg(path), args) ? ShellResult::Ok : ShellResult::Failed;
    QProcess p;
    p.start(fsArg(path), args);
    if (!p.waitForStarted()) return ShellResult::Failed;
    // Waits with no time limit. A crash stores -1 as the exit code, but the result is still Ok,
    // whatever the program's exit code.
    p.waitForFinished(-1);
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return ShellResult::Ok;
}

ShellResult ShellOpen(const std::string& target) {
    return RunProgram({"xdg-open", target});
}

namespace {

// The extension is lowered, so "Report.PDF" gives ".pdf" and then application/pdf; a file with no
// extension, or an unknown one, gives "".
std::string mimeOf(const std::string& path) {
    std::string ext = lower(std::filesystem::path(path).extension().string());
    static const std::pair<const char*, const char*> kinds[] = {
        {".pdf", "application/pdf"},
        {".xls", "application/vnd.ms-excel"},
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {".ods", "application/vnd.oasis.opendocument.spreadsheet"},
        {".fods", "application/vnd.oasis.opendocument.spreadsheet"},
        {".odt", "application/vnd.oasis.opendocument.text"},
        {".fodt", "application/vnd.oasis.opendocument.text"},
        {".csv", "text/csv"},
        {".txt", "text/plain"},
        {".log", "text/plain"},
        {".htm", "text/html"},
        {".html", "text/html"},
        {".chm", "application/vnd.ms-htmlhelp"},
        {".jpg", "image/jpeg"},
        {".png", "image/png"},
    };
    for (const auto& [e, m] : kinds)
        if (ext == e) return m;
    return "";
}

// The first line a program writes (xdg-mime's answer), empty on failure.
std::string firstLineOf(const std::vector<std::string>& argv) {
    std::string path = FindProgram(argv[0]);
    if (path.empty()) return "";
    QStringList args;
    for (size_t i = 1; i < argv.size(); ++i) args << fsArg(argv[i]);
    QProcess p;
    p.start(fsArg(path), args);
    // Gives up after five seconds: a program that does not start or does not finish in time yields
    // "".
    if (!p.waitForStarted() || !p.waitForFinished(5000)) return "";
    std::string out = p.readAllStandardOutput().toStdString();
    // With no newline, find gives npos and substr keeps the whole output.
    out = out.substr(0, out.find('\n'));
    return trimSpaces(out);
}

// The desktop entry file of that name in the desktop's folders.
std::string desktopEntryText(const std::string& name) {
    // The user's data folder (XDG_DATA_HOME, else HOME/.local/share) comes first, so a user's
    // entry shadows a system entry of the same name.
    std::vector<std::string> dirs;
    const char* home = std::getenv("XDG_DATA_HOME");
    if (home && *home) dirs.push_back(home);
    else if (const char* h = std::getenv("HOME")) dirs.push_back(std::string(h) + "/.local/share");
    const char* sys = std::getenv("XDG_DATA_DIRS");
    std::string list = sys && *sys ? sys : "/usr/local/share:/usr/share";
    // b may equal size so that the last entry is taken; empty entries ("/a::/b") are skipped by e
    // > b. Example "/a:/b": "/a" at b=0 e=2, then "/b" at b=3 e=5, then b=6 ends the loop.
    for (size_t b = 0; b <= list.size();) {
        size_t e = list.find(':', b);
        if (e == std::string::npos) e = list.size();
        if (e > b) dirs.push_back(list.substr(b, e - b));
        b = e + 1;
    }
    // The first folder with a readable file of that name wins.
    for (const auto& d : dirs) {
        std::ifstream in(d + "/applications/" + name);
        if (in) return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return "";
}

}  // namespace

std::string DocumentsFolder() {
    namespace fs = std::filesystem;
    // The error_code overload of is_directory reports problems through ec instead of throwing, so
    // an unreadable folder counts as no folder.
    std::error_code ec;
    const std::string docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
    if (!docs.empty() && fs::is_directory(docs, ec)) return docs;
    const std::string home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation).toStdString();
    if (!home.empty() && fs::is_directory(home, ec)) return home;
    // Empty when neither the documents folder nor the home folder is an existing directory.
    return {};
}

std::string FilePlaceText(const std::string& path) {
    // absolute resolves a relative path against the current directory, so a bare file name still
    // gets a folder part.
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path));
    return cp1252("è nel file\r\n\r\n    ") + fileNameText(p.filename().string()) +
           cp1252("\r\n\r\nnella cartella\r\n\r\n    ") + fileNameText(p.parent_path().string());
}

std::string DesktopHandler(const std::string& path) {
    const std::string mime = mimeOf(path);
    if (mime.empty()) return "";
    // Under a test runner, exit 0 plays "a handler exists" and gives a fixed entry name; the
    // desktop files and the terminal check are skipped.
    if (g_runner) return g_runner({"xdg-mime", "query", "default", mime}) == 0 ? "test.desktop" : "";
    // Without xdg-open, nothing can hand the file over, whatever xdg-mime would answer.
    if (FindProgram("xdg-open").empty()) return "";
    std::string entry = firstLineOf({"xdg-mime", "query", "default", mime});
    if (entry.empty()) return "";
    // An entry named but not installed opens nothing; a program of the
    // terminal (vim for text) shows nothing without one.
    const std::string text = desktopEntryText(entry);
    if (text.empty()) return "";
    if (text.find("\nTerminal=true") != std::string::npos && FindProgram("x-terminal-emulator").empty()) return "";
    return entry;
}

bool HandToDesktop(const std::string& path, const std::string& what, const std::string& caption,
                   const std::vector<std::string>& program) {
    const std::string place = what + " " + FilePlaceText(path);
    // A program the caller names skips the desktop-handler check entirely.
    bool canOpen = !program.empty() ? true : !DesktopHandler(path).empty();
    if (!canOpen) {
        MsgAlert(place + cp1252("\r\n\r\nNessun programma del desktop apre questo tipo di file: "
                                "aprilo dalla cartella con il programma adatto."),
                 caption);
        return false;
    }
    MsgInfo(place + cp1252("\r\n\r\nOra si apre con il programma del desktop."), caption);
    // The caller's program gets the path appended: {"libreoffice","--calc"} becomes
    // {"libreoffice","--calc",path}.
    std::vector<std::string> argv = program.empty() ? std::vector<std::string>{"xdg-open", path} : program;
    if (!program.empty()) argv.push_back(path);
    ShellResult r = RunProgram(argv);
    if (r == ShellResult::Ok) return true;
    // The alert names argv[0], which is xdg-open in the desktop case.
    MsgAlert(place + cp1252("\r\n\r\nIl programma che dovrebbe aprirlo (") + fileNameText(argv[0]) +
                 (r == ShellResult::Missing ? cp1252(") non è installato.") : cp1252(") non parte.")),
             caption);
    return false;
}

ShellResult OpenHelp(const std::string& helpFile) {
    return RunProgram({"xdg-open", helpFile});
}

// Options come before the addresses. Subject and body are converted from cp1252 to UTF-8 to match
// --utf8, and empty fields are left out. Attachments go unconverted as file-system bytes.
ShellResult SendMail(const MailMessage& mail) {
    std::vector<std::string> argv{"xdg-email", "--utf8"};
    if (!mail.subject.empty()) {
        argv.push_back("--subject");
        argv.push_back(cp1252ToUtf8(mail.subject));
    }
    if (!mail.body.empty()) {
        argv.push_back("--body");
        argv.push_back(cp1252ToUtf8(mail.body));
    }
    for (const auto& a : mail.attachments) {
        argv.push_back("--attach");
        argv.push_back(a);
    }
    for (const auto& t : mail.to) {
        // an address never passes for an option
        if (!t.empty() && t[0] == '-') continue;
        // An empty address is still passed, as an empty argument.
        argv.push_back(t);
    }
    return RunProgram(argv);
}

void setProgramRunner(ProgramRunner runner) {
    // An empty function restores real process starts.
    g_runner = std::move(runner);
}

SystemInfo GetSystemInfo() {
    SystemInfo si;
    si.osName = QSysInfo::prettyProductName().toStdString();
    si.kernel = (QSysInfo::kernelType() + " " + QSysInfo::kernelVersion()).toStdString();
    si.hostName = QSysInfo::machineHostName().toStdString();
    // The login name of the account, also when USER is not set (a service,
    // a container, a desktop that does not export it).
    if (const char* u = std::getenv("USER"); u && *u) si.userName = u;
    else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name) si.userName = pw->pw_name;
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // Falls back to 1 when sysconf cannot tell.
    si.cpuCount = n > 0 ? int(n) : 1;
    si.qtVersion = qVersion();
    SIZE s = GetScreenSize();
    si.screenWidth = s.cx;
    si.screenHeight = s.cy;
    return si;
}

}  // namespace ctb::kit
