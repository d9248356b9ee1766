// Several processes at once, for the tests of locks and numbering: a child
// runs a function and exits with its result.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace ctb::testing {

// Exit codes a child gives besides its function's result.
constexpr int kChildRuntimeError = 99;   // a run-time error reached the handler
constexpr int kChildException = 98;      // an exception escaped the function
constexpr int kChildKilled = 200;        // waitFor: the child did not exit normally

// Runs fn in a child process and returns its id; the child's exit code is
// fn's result.  The child never returns into the test program.
pid_t spawn(const std::function<int()>& fn);
// Waits for a child: its exit code, kChildKilled when it did not exit.
int waitFor(pid_t pid);
// Runs fn(0) .. fn(n - 1) in n children at once and waits for them all:
// their exit codes in order.  Close every table first: nothing of this
// process may be shared with the children.
std::vector<int> runChildren(int n, const std::function<int(int)>& fn);

// Runs `body` where file permissions hold: as root in a child process that
// became the unprivileged user "nobody", else in a child as it is.  Answers
// what the body reported ("" when all went as expected).
std::string runUnprivileged(const std::function<std::string()>& body);

}  // namespace ctb::testing
