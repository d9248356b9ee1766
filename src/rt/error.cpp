#include "rt/error.h"

namespace ctb {

namespace {
ErrorHandler& handler() {
    static ErrorHandler h;
    return h;
}
bool gNetErr = false;
}  // namespace

RuntimeError::RuntimeError(ErrorObject e) : std::runtime_error(errorMessage(e)), err_(std::move(e)) {}

ErrorAnswer raiseError(ErrorObject& e) {
    ++e.tries;
    ErrorHandler& h = handler();
    if (!h) throw RuntimeError(e);
    ErrorAnswer a = h(e);
    if (a == ErrorAnswer::Retry && !e.canRetry) a = ErrorAnswer::Default;
    return a;
}

ErrorHandler setErrorHandler(ErrorHandler h) {
    ErrorHandler old = std::move(handler());
    handler() = std::move(h);
    return old;
}

bool hasErrorHandler() { return static_cast<bool>(handler()); }

std::string errorMessage(const ErrorObject& e) {
    std::string s;
    if (e.severity > 1) s = "Error ";
    else if (e.osCode == 0) s = "Warning ";
    else s = "(DOS Error " + std::to_string(e.osCode) + ") ";
    s += e.subSystem.empty() ? "???" : e.subSystem;
    s += e.subCode != 0 ? "/" + std::to_string(e.subCode) : "/???";
    if (!e.description.empty()) s += "  " + e.description;
    if (!e.fileName.empty()) s += ": " + e.fileName;
    else if (!e.operation.empty()) s += ": " + e.operation;
    return s;
}

bool netErr() { return gNetErr; }
void setNetErr(bool on) { gNetErr = on; }

}  // namespace ctb
