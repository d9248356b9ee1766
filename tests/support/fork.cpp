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

// Runs `body` where file permissions hold: as root in a child process that
// became the unprivileged user "nobody", else in a child as it is.  Answers
// what the body reported ("" when all went as expected).
std::string runUnprivileged(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string r;
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) r = "cannot become nobody";
        else r = body();
        if (!r.empty() && write(fds[1], r.data(), r.size()) < 0) _exit(3);
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += " (child ended badly)";
    return out;
}

std::vector<int> runChildren(int n, const std::function<int(int)>& fn) {
    std::vector<pid_t> kids;
    for (int i = 0; i < n; ++i) kids.push_back(spawn([&fn, i] { return fn(i); }));
    std::vector<int> codes;
    for (pid_t p : kids) codes.push_back(waitFor(p));
    return codes;
}

}  // namespace ctb::testing
