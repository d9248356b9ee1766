// The mounts of one shared folder a test runs on: CTB_SHARE_DIRS
// ("first:second:fresh"), set by tests/journal/glusterfs_share.sh; empty
// without it (the test is skipped).
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace ctb::testing {

inline std::vector<std::string> shareDirs() {
    std::vector<std::string> out;
    const char* s = std::getenv("CTB_SHARE_DIRS");
    if (!s) return out;
    std::stringstream in(s);
    for (std::string d; std::getline(in, d, ':');)
        if (!d.empty()) out.push_back(d);
    return out;
}

}  // namespace ctb::testing
