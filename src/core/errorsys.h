// The program's error handler: every run-time error raised through
// ctb::raiseError reaches ERRORDIALOG once ERRORSYS has installed it.
//
//  - a division by zero yields 0 silently;
//  - a refused open (sharing violation, access denied) or append lock that
//    may default raises the network-error flag and fails, without log or
//    dialog;
//  - every other error rewrites "Errore.log" in the log folder and shows the
//    error dialog: "TERMINA" (or closing it) ends the program with exit
//    code 1, "DEFAULT" lets the operation fail, "RIPROVA" retries it.
//
// The dialog is reached through a seam (setErrorDialog) so that tests answer
// it by script; the program exit goes through setExitFunction for the same
// reason.  The log never shows the value of a password variable, nor any
// value equal to the start password.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/callstack.h"
#include "rt/clock.h"
#include "rt/error.h"

namespace ctb::core {

// ---- the program's end --------------------------------------------------------

// Ends the process with the exit code (never returns).  Tests install a
// function that throws ProgramExit instead.
using ExitFn = std::function<void(int)>;
ExitFn setExitFunction(ExitFn fn);   // returns the previous one
[[noreturn]] void programExit(int code);

struct ProgramExit {
    int code;
};

// ---- the error dialog seam -------------------------------------------------------

enum class ErrorChoice { None, Retry, Default };   // None = "TERMINA" or closed

struct ErrorDialogRequest {
    std::string title;     // caption: the main window's title, else "ERRORE PROGRAMMA"
    std::string text;      // message, parameter lines and "called by" lines
    bool canRetry = false; // "RIPROVA" enabled
    bool canDefault = false;  // "DEFAULT" enabled
    std::string logPath;   // the file "Mostra ERRORE.LOG" opens; empty when none could be written
    std::string report;    // the report itself (shown when no file holds it)
    std::string logNote;   // where the log went, when not in its usual folder
};
using ErrorDialogFn = std::function<ErrorChoice(const ErrorDialogRequest&)>;
ErrorDialogFn setErrorDialog(ErrorDialogFn fn);   // returns the previous one

// Opens a file with the desktop's default program (argument vector, no shell).
using OpenFileFn = std::function<bool(const std::string& path)>;
OpenFileFn setOpenFileFunction(OpenFileFn fn);
bool openWithDefaultProgram(const std::string& path);

// ---- what the report shows of the rest of the program -------------------------------

struct OpenTableInfo {
    int area = 0;
    bool current = false;
    std::string alias;
    std::string rdd;
    long recNo = 0, recCount = 0;
    bool bof = false, eof = false;
    struct Order { std::string key, tag; bool active = false; };
    std::vector<Order> orders;      // up to 15
    struct Relation { std::string expr, target; };
    std::vector<Relation> relations;   // up to 8
};

struct ErrorReportEnv {
    std::string title;
    Timestamp when;
    std::string programPath;
    uintmax_t programSize = 0;
    long long elapsedSeconds = 0;
    std::string computerName;
    std::string userName;
    std::vector<TraceFrameInfo> frames;   // innermost first
    std::string compilerVersion;
    std::string libraryVersion;
    std::string osMajor, osMinor, osBuild, osExtra;
    std::string cpuText, cpuMhz;
    std::vector<std::string> tasks;       // "title, program path"
    std::vector<std::string> drivers;
    std::vector<OpenTableInfo> tables;
    std::vector<std::string> classes;
    long statics = 0;
    long long memoryNow = 0, memoryPeak = 0;
    std::string secret;                   // a value never to be shown (start password)
};

// Providers filled by the layers that know them (tables by the table engine,
// the main window title and loop state by the window core).
void setOpenTablesProvider(std::function<std::vector<OpenTableInfo>()> fn);
void setDriversProvider(std::function<std::vector<std::string>()> fn);
void setMainTitleProvider(std::function<std::string()> fn);
void setLoopRunningProvider(std::function<bool()> fn);
void setTasksProvider(std::function<std::vector<std::string>()> fn);
void registerClassName(const std::string& name);   // "internal classes"
// The start password as the configuration stores it: the report never shows
// it (kept here, under no name the expressions or the trace could list).
void setLogSecret(std::string stored);

// ---- the handler ---------------------------------------------------------------

// Installs ERRORDIALOG as the runtime's error handler; sets the support folder.
void ERRORSYS();
ErrorAnswer ERRORDIALOG(ErrorObject& e);

std::string ERRORMESSAGE(const ErrorObject& e);

// The report written to "Errore.log" (code page 850 bytes, "\r\n" lines, one
// byte 26 at the end).
std::string buildErrorLog(const ErrorObject& e, const ErrorReportEnv& env);
// The text of the dialog's read-only box.
std::string buildErrorDialogText(const ErrorObject& e, const ErrorReportEnv& env);
// Gathers the environment of the running program.
ErrorReportEnv collectErrorReportEnv(const std::string& title);

// The file name of the log, one spelling everywhere.
inline constexpr const char* kErrorLogName = "Errore.log";
// Log folder + "Errore.log" as a local path.
std::string errorLogPath();
// The log file's bytes (UTF-8) of a report built in code page 850.
std::string errorLogFileBytes(const std::string& report);
// Writes the report to errorLogPath(), else to "Errore.log" in the user's
// state folder (rt/paths.h stateDir); answers the file written, empty when
// neither could be, and in `note` (when given) what went where.
std::string writeErrorLog(const std::string& report, std::string* note = nullptr);

// Setters: each returns the previous value.
std::string SETERRORPATH();
std::string SETERRORPATH(const std::string& folder);
std::string SETERRORFILENAME();
std::string SETERRDEFAULTPATH();
std::string SETERRDEFAULTPATH(const std::string& folder);
std::string SETERRINIPATH();
std::string SETERRINIPATH(const std::string& folder);
using PostErrorAction = std::function<void(const std::string& logPath, const ErrorObject&)>;
PostErrorAction SETPOSTERRORACTION();
PostErrorAction SETPOSTERRORACTION(PostErrorAction action);
int SETERRORLANG(int lang = 0);
void ERRORLINK();

// ---- the gradient band ------------------------------------------------------------

// Colours of the one-pixel bands DEGRADE paints from top to bottom.
std::vector<uint32_t> degradeBands(int top, int bottom, uint32_t from, uint32_t to);
inline constexpr uint32_t kDegradeDefaultTo = 250 + 250 * 256 + 250 * 65536;

// Texts of the dialog (code page 850 bytes).
inline constexpr const char* kErrorHeading =
    "SI E' VERIFICATO UN ERRORE DURANTE L'ESECUZIONE DEL PROGRAMMA !";
inline constexpr const char* kBtnShowLog = "Mostra ERRORE.LOG";
inline constexpr const char* kBtnRetry = "RIPROVA";
inline constexpr const char* kBtnDefault = "DEFAULT";
inline constexpr const char* kBtnQuit = "TERMINA";

}  // namespace ctb::core
