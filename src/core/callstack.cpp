/*
 * Keeps one static vector of frames: each TraceFrame pushes its entry when built and cuts the
 * vector back to its own position when destroyed, and variables are kept as read functions called
 * only when the log reads them.
 */
#include "core/callstack.h"

#include <algorithm>
#include <cctype>
#include "rt/text.h"

namespace ctb::core {

namespace {
std::vector<TraceFrameInfo>& stack() {
    static std::vector<TraceFrameInfo> s;
    return s;
}
}  // namespace

TraceFrame::TraceFrame(std::string name, int line) : index_(stack().size()) {
    stack().push_back(TraceFrameInfo{std::move(name), line, {}, {}});
}

TraceFrame::~TraceFrame() {
    // Resizing to index_ drops this frame and any still above it; a vector already that short is
    // left alone.
    if (stack().size() > index_) stack().resize(index_);
}

void TraceFrame::setLine(int line) {
    if (index_ < stack().size()) stack()[index_].line = line;
}

void TraceFrame::param(std::string name, const Value& v, bool secret) {
    // The lambda holds v by reference, so a later read sees its current value.
    paramFn(std::move(name), [&v] { return v; }, secret);
}
void TraceFrame::local(std::string name, const Value& v, bool secret) {
    localFn(std::move(name), [&v] { return v; }, secret);
}
void TraceFrame::paramFn(std::string name, std::function<Value()> read, bool secret) {
    if (index_ < stack().size())
        stack()[index_].params.push_back(TraceVar{std::move(name), std::move(read), secret});
}
void TraceFrame::localFn(std::string name, std::function<Value()> read, bool secret) {
    if (index_ < stack().size())
        stack()[index_].locals.push_back(TraceVar{std::move(name), std::move(read), secret});
}

std::vector<TraceFrameInfo> activeFrames() {
    // Reverse iterators give innermost first; the copies carry read functions, not values.
    std::vector<TraceFrameInfo> out(stack().rbegin(), stack().rend());
    return out;
}

bool isSecretName(const std::string& name) {
    // Upper-casing first lets "password" match PASS.
    const std::string up = upper(name);
    for (const char* k : {"PASS", "PSW", "PWD", "PSWD"})
        if (up.find(k) != std::string::npos) return true;
    return false;
}

}  // namespace ctb::core
