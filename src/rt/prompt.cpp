/*
 * Routes each message, question, wait box and meter call through the process-wide prompts(), using
 * the matching default for any field left empty. The defaults print kind, caption and text to
 * stderr and answer false (No or Cancel); the wait and meter defaults do nothing.
 */
#include "rt/prompt.h"

#include <cstdio>

#include "rt/codepage.h"

namespace ctb {

namespace {
void toStderr(const char* kind, const std::string& text, const std::string& caption) {
    // Both texts are cp1252 and are converted to UTF-8 before printing; an empty caption drops the
    // ": " separator, giving "[info] text".
    std::string t = cp1252ToUtf8(text);
    std::string c = cp1252ToUtf8(caption);
    std::fprintf(stderr, "[%s] %s%s%s\n", kind, c.c_str(), c.empty() ? "" : ": ", t.c_str());
}
}  // namespace

Prompts Prompts::defaults() {
    Prompts p;
    p.info = [](const std::string& t, const std::string& c) { toStderr("info", t, c); };
    p.alert = [](const std::string& t, const std::string& c) { toStderr("avviso", t, c); };
    p.stop = [](const std::string& t, const std::string& c) { toStderr("errore", t, c); };
    p.yesNo = [](const std::string& t, const std::string& c) { toStderr("domanda (No)", t, c); return false; };
    // noYes shares yesNo's default, so both print "domanda (No)" and answer No.
    p.noYes = p.yesNo;
    p.retryCancel = [](const std::string& t, const std::string& c) { toStderr("riprova (Annulla)", t, c); return false; };
    p.waitShow = [](const std::string&, const std::string&) {};
    p.waitHide = [] {};
    p.meterShow = [](const std::string&, const std::string&) {};
    p.meterSet = [](int) {};
    p.meterHide = [] {};
    return p;
}

Prompts& prompts() {
    // Starts as a full copy of the defaults; an installer may overwrite or empty any field.
    static Prompts p = Prompts::defaults();
    return p;
}

namespace {
// A separate constant copy, so a field emptied in prompts() still has a function to call.
const Prompts& fallback() {
    static const Prompts d = Prompts::defaults();
    return d;
}
template <class F>
const F& pick(const F& set, const F& def) { return set ? set : def; }
}  // namespace

void msgInfo(const std::string& t, const std::string& c) { pick(prompts().info, fallback().info)(t, c); }
void msgAlert(const std::string& t, const std::string& c) { pick(prompts().alert, fallback().alert)(t, c); }
void msgStop(const std::string& t, const std::string& c) { pick(prompts().stop, fallback().stop)(t, c); }
bool msgYesNo(const std::string& t, const std::string& c) { return pick(prompts().yesNo, fallback().yesNo)(t, c); }
bool msgNoYes(const std::string& t, const std::string& c) { return pick(prompts().noYes, fallback().noYes)(t, c); }
bool msgRetryCancel(const std::string& t, const std::string& c) {
    return pick(prompts().retryCancel, fallback().retryCancel)(t, c);
}
void waitOn(const std::string& t, const std::string& c) { pick(prompts().waitShow, fallback().waitShow)(t, c); }
void waitOff() { pick(prompts().waitHide, fallback().waitHide)(); }
void meterOn(const std::string& t, const std::string& c) { pick(prompts().meterShow, fallback().meterShow)(t, c); }
void meterTo(int percent) {
    // Clamped to 0..100: -5 sends 0 and 130 sends 100.
    pick(prompts().meterSet, fallback().meterSet)(percent < 0 ? 0 : percent > 100 ? 100 : percent);
}
void meterOff() { pick(prompts().meterHide, fallback().meterHide)(); }

}  // namespace ctb
