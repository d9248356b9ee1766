#include "support/fork.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "rt/error.h"

namespace ctb::testing {

pid_t spawn(const std::function<int()>& fn) {
    pid_t pid = fork();
    if (pid == 0) {
        setErrorHandler([](ErrorObject& e) -> ErrorAnswer {
            std::fprintf(stderr, "child error: %s\n", e.description.c_str());
            _exit(kChildRuntimeError);
        });
        int rc = kChildException;
        try {
            rc = fn();
        } catch (...) {
            rc = kChildException;
        }
        _exit(rc);
    }
    return pid;
}

int waitFor(pid_t pid) {
    if (pid <= 0) return kChildKilled;
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return kChildKilled;
    return WIFEXITED(st) ? WEXITSTATUS(st) : kChildKilled;
}

std::vector<int> runChildren(int n, const std::function<int(int)>& fn) {
    std::vector<pid_t> kids;
    for (int i = 0; i < n; ++i) kids.push_back(spawn([&fn, i] { return fn(i); }));
    std::vector<int> codes;
    for (pid_t p : kids) codes.push_back(waitFor(p));
    return codes;
}

}  // namespace ctb::testing
