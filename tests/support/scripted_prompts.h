// Window tests only: every message box and question of rt/prompt.h (and
// the lock waits' Retry/Cancel, dbf::locks::setBusyQuestion) recorded with
// the progress boxes, questions answered as told.  A domain test asserts
// results and passes its callbacks instead (support/answers.h); the layer
// check refuses this header there.
#pragma once

#include "dbf/locks.h"
#include "support/temp_company.h"

namespace ctb::testing {

class ScriptedPrompts : public ProgressBoxes {
public:
    ScriptedPrompts() {
        auto show = [this](const char* kind) {
            return [this, kind](const std::string& t, const std::string& c) {
                shown.push_back({kind, t, c});
            };
        };
        auto ask = [this](const char* kind) {
            return [this, kind](const std::string& t, const std::string& c) {
                shown.push_back({kind, t, c});
                return answer;
            };
        };
        Prompts& p = prompts();
        p.info = show("info");
        p.alert = show("alert");
        p.stop = show("stop");
        p.yesNo = ask("yesNo");
        p.noYes = ask("noYes");
        p.retryCancel = ask("retryCancel");
        dbf::locks::setBusyQuestion(ask("retryCancel"));
    }
    ~ScriptedPrompts() override { dbf::locks::setBusyQuestion({}); }

    bool answer = false;
};

}  // namespace ctb::testing
