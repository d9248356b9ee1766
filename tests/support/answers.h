// The user of a call whose questions are callbacks of its options: every
// question gets the same answer, and the questions are kept in the order
// they were asked.  BusyAnswers does the same for the busy question of the
// lock waits (Retry/Cancel), the one process-wide hook, for a scope.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dbf/locks.h"

namespace ctb::testing {

struct Answers {
    explicit Answers(bool yes) : yes(yes) {}
    std::function<bool(const std::string&)> ask() {
        return [this](const std::string& question) {
            asked.push_back(question);
            return yes;
        };
    }

    bool yes;
    std::vector<std::string> asked;
};

struct BusyAnswers {
    struct Asked {
        std::string text, caption;
    };
    explicit BusyAnswers(bool retry) : retry(retry) {
        dbf::locks::setBusyQuestion([this](const std::string& text, const std::string& caption) {
            asked.push_back({text, caption});
            return this->retry;
        });
    }
    ~BusyAnswers() { dbf::locks::setBusyQuestion({}); }
    BusyAnswers(const BusyAnswers&) = delete;
    BusyAnswers& operator=(const BusyAnswers&) = delete;

    bool retry;   // true: Retry
    std::vector<Asked> asked;
};

}  // namespace ctb::testing
