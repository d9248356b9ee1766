// The routine call stack the error log reports.
//
// Routines that want to appear in the "Stack-List" and "Varlist" sections of
// the error log open a TraceFrame on entry; parameters and locals can be
// attached by reference so the log shows their value at the moment of the
// error.  Frames are strictly nested (RAII) on the one GUI thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "rt/value.h"

namespace ctb::core {

struct TraceVar {
    std::string name;
    std::function<Value()> read;   // current value
    bool secret = false;           // password fields: the log never shows the value
};

struct TraceFrameInfo {
    std::string name;
    int line = 0;
    std::vector<TraceVar> params;
    std::vector<TraceVar> locals;
};

class TraceFrame {
public:
    explicit TraceFrame(std::string name, int line = 0);
    ~TraceFrame();
    TraceFrame(const TraceFrame&) = delete;
    TraceFrame& operator=(const TraceFrame&) = delete;

    void setLine(int line);
    // Variables are read when the log is written; the referenced object must
    // outlive the frame.
    void param(std::string name, const Value& v, bool secret = false);
    void local(std::string name, const Value& v, bool secret = false);
    void paramFn(std::string name, std::function<Value()> read, bool secret = false);
    void localFn(std::string name, std::function<Value()> read, bool secret = false);

private:
    size_t index_;
};

// The active frames, innermost first (the one that raised the error first).
std::vector<TraceFrameInfo> activeFrames();

// True when the variable's name marks a password (PASS, PSW, PWD in it).
bool isSecretName(const std::string& name);

}  // namespace ctb::core
