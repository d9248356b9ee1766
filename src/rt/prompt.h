// The small interface through which code without windows asks the user.
// The kit installs real message boxes; tests install scripted answers.
// Texts and captions are byte strings in the Windows code page (1252).
#pragma once

#include <functional>
#include <string>

namespace ctb {

struct Prompts {
    using Show = std::function<void(const std::string& text, const std::string& caption)>;
    using Ask = std::function<bool(const std::string& text, const std::string& caption)>;

    Show info;          // information box
    Show alert;         // warning box
    Show stop;          // error box
    Ask yesNo;          // Yes/No, Yes preselected; true = Yes
    Ask noYes;          // Yes/No, No preselected; true = Yes
    Ask retryCancel;    // true = Retry
    Show waitShow;      // a wait box with the text stays on screen ...
    std::function<void()> waitHide;   // ... until this
    Show meterShow;     // a progress box: the text over a meter 0..100 ...
    std::function<void(int percent)> meterSet;   // ... moved on ...
    std::function<void()> meterHide;             // ... and closed

    // The defaults (no GUI): write the text to stderr, answer No / Cancel.
    static Prompts defaults();
};

// The process-wide prompts; fields left empty fall back to the defaults.
Prompts& prompts();

// Convenience calls that go through prompts() with the defaults as fallback.
void msgInfo(const std::string& text, const std::string& caption = {});
void msgAlert(const std::string& text, const std::string& caption = {});
void msgStop(const std::string& text, const std::string& caption = {});
bool msgYesNo(const std::string& text, const std::string& caption = {});
bool msgNoYes(const std::string& text, const std::string& caption = {});
bool msgRetryCancel(const std::string& text, const std::string& caption = {});
void waitOn(const std::string& text, const std::string& caption = {});
void waitOff();
// The progress box of long work done without windows (nothing when no box
// is installed).  Percentages outside 0..100 are brought into it.
void meterOn(const std::string& text, const std::string& caption = {});
void meterTo(int percent);
void meterOff();

}  // namespace ctb
