/*
 * Tests how errors are raised, how routines are registered by name, and the prompt callbacks.
 * raiseError throws a RuntimeError when no handler is set. With a handler set, raiseError returns
 * the handler's answer instead. HandlerGuard clears the handler when a test leaves, so later tests
 * again see no handler. Routines are found by name regardless of letter case. Prompts is a struct
 * of replaceable callbacks whose defaults answer no.
 */
#include <gtest/gtest.h>

#include "rt/error.h"
#include "rt/prompt.h"
#include "rt/routines.h"

using namespace ctb;

namespace {
// The destructor clears the error handler, so the handler a test installs never reaches another
// test, even when the test body returns early.
struct HandlerGuard {
    ~HandlerGuard() { setErrorHandler({}); }
};
}  // namespace

TEST(Errors, WithoutHandlerTheErrorIsThrown) {
    ErrorObject e;
    e.genCode = gencode::kOpen;
    e.osCode = oscode::kSharingViolation;
    e.subSystem = "DBFCDX";
    e.subCode = 1001;
    e.description = "Open error";
    e.fileName = "PRINOTA.DBF";
    try {
        raiseError(e);
        FAIL() << "no exception";
    } catch (const RuntimeError& err) {
        EXPECT_EQ(err.error().fileName, "PRINOTA.DBF");
        // The message is built from the subsystem, sub code, description and file name.
        EXPECT_STREQ(err.what(), "Error DBFCDX/1001  Open error: PRINOTA.DBF");
    }
    ErrorObject w;
    w.severity = 1;
    w.operation = "SKIP";
    EXPECT_EQ(errorMessage(w), "Warning ???" "/???: SKIP");
    w.osCode = 5;
    // A nonzero osCode takes the place of the severity word.
    EXPECT_EQ(errorMessage(w), "(DOS Error 5) ???" "/???: SKIP");
}

TEST(Errors, HandlerAnswersRetryThenDefault) {
    HandlerGuard guard;
    int calls = 0;
    setErrorHandler([&](ErrorObject& e) {
        ++calls;
        if (e.genCode == gencode::kAppendLock && e.canDefault) {
            setNetErr(true);
            return ErrorAnswer::Default;
        }
        return e.tries < 3 ? ErrorAnswer::Retry : ErrorAnswer::Default;
    });
    ErrorObject e;
    e.canRetry = true;
    // tries goes up before each handler call. The handler answers Retry at tries 1 and 2 and
    // Default at 3, which makes three calls.
    while (raiseError(e) == ErrorAnswer::Retry) {}
    EXPECT_EQ(e.tries, 3);
    ErrorObject noRetry;   // Retry is not offered: it counts as Default
    EXPECT_EQ(raiseError(noRetry), ErrorAnswer::Default);
    setNetErr(false);
    ErrorObject lock;
    lock.genCode = gencode::kAppendLock;
    lock.canDefault = true;
    EXPECT_EQ(raiseError(lock), ErrorAnswer::Default);
    EXPECT_TRUE(netErr());
    setNetErr(false);
    // Three calls from the retry loop, one from noRetry and one from lock make five.
    EXPECT_EQ(calls, 5);
}

TEST(Routines, NamesAreCaseInsensitive) {
    registerRoutine("Cau_Des", [](std::span<const Value> a) { return Value("desc " + a[0].asText()); });
    ASSERT_NE(findRoutine("CAU_DES"), nullptr);
    EXPECT_EQ(findRoutine("nope"), nullptr);
    Value args[] = {Value("x")};
    EXPECT_EQ(callRoutine("cau_des", args).asText(), "desc x");
    EXPECT_THROW(callRoutine("MISSING_FN"), RuntimeError);
    EXPECT_TRUE(unregisterRoutine("CAU_DES"));
    EXPECT_EQ(findRoutine("cau_des"), nullptr);
}

TEST(Prompts, DefaultsAnswerNoAndScriptsReplaceThem) {
    EXPECT_FALSE(msgYesNo("Fine Lavoro ?", "Contabilita"));
    EXPECT_FALSE(msgRetryCancel("File in uso"));
    std::vector<std::string> seen;
    // The whole table is saved so that it can be restored at the end of the test.
    Prompts saved = prompts();
    prompts().noYes = [&](const std::string& t, const std::string& c) {
        seen.push_back(c + "|" + t);
        return true;
    };
    EXPECT_TRUE(msgNoYes("Cancello ?", "Titolo"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "Titolo|Cancello ?");
    prompts().info = nullptr;   // an empty slot falls back to the default
    msgInfo("ok");
    prompts() = saved;
}
