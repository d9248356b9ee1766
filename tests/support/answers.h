// The user of a call whose questions are callbacks of its options: every
// question gets the same answer, and the questions are kept in the order
// they were asked.
#pragma once

#include <functional>
#include <string>
#include <vector>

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

}  // namespace ctb::testing
