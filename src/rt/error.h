// Run-time error objects and the one place that raises them.  The error
// handler of the window core plugs in with setErrorHandler; without one an
// error throws RuntimeError.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "rt/value.h"

namespace ctb {

// Generic error codes the program tests for.
namespace gencode {
inline constexpr int kArg = 1;          // argument error
inline constexpr int kBound = 2;        // index out of bounds
inline constexpr int kZeroDiv = 5;      // division by zero
inline constexpr int kNoFunc = 12;      // routine not found
inline constexpr int kNoMethod = 13;    // method not found
inline constexpr int kNoVar = 14;       // variable not found
inline constexpr int kCreate = 20;      // file creation
inline constexpr int kOpen = 21;        // file open
inline constexpr int kClose = 22;
inline constexpr int kRead = 23;
inline constexpr int kWrite = 24;
inline constexpr int kPrint = 25;
inline constexpr int kUnsupported = 30;
inline constexpr int kCorruption = 32;  // damaged file
inline constexpr int kDataType = 33;    // type mismatch
inline constexpr int kDataWidth = 34;
inline constexpr int kNoTable = 35;
inline constexpr int kNoOrder = 36;
inline constexpr int kShared = 37;      // needs exclusive use
inline constexpr int kUnlocked = 38;    // write without lock
inline constexpr int kReadOnly = 39;
inline constexpr int kAppendLock = 40;  // refused append lock
inline constexpr int kLock = 41;
}  // namespace gencode

// Operating-system codes the handler looks at.
namespace oscode {
inline constexpr int kAccessDenied = 5;
inline constexpr int kSharingViolation = 32;
}  // namespace oscode

struct ErrorObject {
    int genCode = 0;
    int osCode = 0;
    std::string subSystem;
    int subCode = 0;
    int severity = 2;          // above 1 is an error, 1 a warning
    std::string description;
    std::string operation;
    std::string fileName;
    std::vector<Value> args;
    bool canRetry = false;
    bool canDefault = false;
    int tries = 0;             // raised again after each Retry answer
};

enum class ErrorAnswer { Default, Retry };

class RuntimeError : public std::runtime_error {
public:
    explicit RuntimeError(ErrorObject e);
    const ErrorObject& error() const { return err_; }

private:
    ErrorObject err_;
};

using ErrorHandler = std::function<ErrorAnswer(ErrorObject&)>;

// For a division by zero (gencode::kZeroDiv) a Default answer means the
// result is 0.
// Hands the error to the installed handler and returns its answer (Default
// = let the operation fail, Retry = try it again; Retry on an error that
// cannot be retried counts as Default).  Without a handler the error is
// thrown as RuntimeError; a handler may throw too.  Each call increments
// `tries`.
ErrorAnswer raiseError(ErrorObject& e);
// Installs a handler; returns the previous one.  An empty handler removes it.
ErrorHandler setErrorHandler(ErrorHandler h);
bool hasErrorHandler();

// The text form of an error: "Error SUBSYS/code  description: file".
std::string errorMessage(const ErrorObject& e);

// The cause of a failed operation of the system (an errno), in Italian
// (UTF-8): never the system's own English text.
std::string osErrorText(int err);

// What a failed engine or system operation caught as an exception says to
// the user, in Italian: the engine's own description without its codes
// ("Error DBFCDX/..."); never empty.
std::string failureText(const std::exception& e);

// While it lives, an error of the engine is thrown (RuntimeError) to the
// domain call under way instead of going to the installed handler (the
// error dialog): an operation that takes back what it wrote and says why
// itself (a posting, the year-end closing) tells the user its cause in
// Italian, never the engine's code.
class EngineErrorsThrown {
public:
    EngineErrorsThrown() : saved_(setErrorHandler(nullptr)) {}
    ~EngineErrorsThrown() { setErrorHandler(std::move(saved_)); }
    EngineErrorsThrown(const EngineErrorsThrown&) = delete;
    EngineErrorsThrown& operator=(const EngineErrorsThrown&) = delete;

private:
    ErrorHandler saved_;
};

// The network-error flag: raised by a refused open or append lock, tested
// and cleared by the table helpers.
bool netErr();
void setNetErr(bool on);

}  // namespace ctb
