// The error handler: silent outcomes, the log file, the dialog's buttons and
// the program's exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/callstack.h"
#include "core/errorsys.h"
#include "dbf/engine.h"
#include "rt/clock.h"
#include "rt/codepage.h"
#include "rt/globals.h"

using namespace ctb;
using namespace ctb::core;
namespace fs = std::filesystem;

namespace {

// Reads in binary mode so CR LF pairs and any trailing control byte reach the assertions
// unchanged. A missing file makes the stream fail at once, which yields an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Routes every outside effect of the error handler to hooks the test controls. The exit hook
// throws ProgramExit instead of ending the process, the dialog is replaced by a scripted answer
// queue, and the log path points to a per-process temporary folder.
class ErrorSysTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the folder name keeps parallel test processes from sharing, or
        // deleting, one another's log folder.
        dir = fs::temp_directory_path() / ("ctb_errsys_" + std::to_string(::getpid()));
        // Removing first means a folder left over from an interrupted run cannot make a log file
        // appear to exist before the handler writes one.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // SETERRORPATH returns the previous path, which is kept so TearDown can put it back for
        // the tests outside this fixture.
        oldPath = SETERRORPATH(dir.string() + "/");
        // Throwing lets a test catch the exit code and go on. Without this hook, a TERMINA answer
        // would end the whole test binary.
        setExitFunction([](int code) { throw ProgramExit{code}; });
        // Every request is recorded in order. Answers are taken from the front of the queue, and
        // once the queue is empty the dialog answers None, which the tests treat as TERMINA and
        // expect to end with exit code 1.
        setErrorDialog([this](const ErrorDialogRequest& r) {
            requests.push_back(r);
            if (answers.empty()) return ErrorChoice::None;
            auto a = answers.front();
            answers.erase(answers.begin());
            return a;
        });
        // Lets a test pretend the message loop has not started, which changes what a Retry answer
        // leads to.
        setLoopRunningProvider([this] { return loopRunning; });
        // Called only after the exit, dialog and loop hooks are set, so the handler it sets up
        // runs against the test doubles.
        ERRORSYS();
        // Clears a NetErr flag that an earlier test may have raised, so the silent-case checks
        // cannot pass on stale state.
        setNetErr(false);
    }
    // Each hook is set back to an empty function so that later tests, including the non-fixture
    // ones in this file, run with the defaults and never call into a destroyed fixture through its
    // captured this.
    void TearDown() override {
        setErrorHandler({});
        setExitFunction({});
        setErrorDialog({});
        setLoopRunningProvider({});
        SETERRORPATH(oldPath);
        fs::remove_all(dir);
    }
    // The log name is fixed; PostActionGetsTheOneLogName checks the same name through
    // SETERRORFILENAME.
    fs::path logFile() const { return dir / "Errore.log"; }

    fs::path dir;
    std::string oldPath;
    // Filled by the dialog hook, one entry per dialog the handler asked for, in call order.
    std::vector<ErrorDialogRequest> requests;
    // Consumed front to back by the dialog hook; each raise that reaches the dialog takes exactly
    // one entry.
    std::vector<ErrorChoice> answers;
    // True by default, so Retry is only tested as ending the program when a test clears it.
    bool loopRunning = true;
};

// A data-type error that allows both Default and Retry, so the dialog offers all three choices.
// Its message starts with "Error BASE/1081  Argument error: +", which the tests search for.
ErrorObject typeError() {
    ErrorObject e;
    e.genCode = gencode::kDataType;
    e.subSystem = "BASE";
    e.subCode = 1081;
    e.description = "Argument error";
    e.operation = "+";
    e.args = {Value(1), Value("A")};
    e.canDefault = true;
    e.canRetry = true;
    return e;
}

}  // namespace

TEST(ErrorMessage, Cases) {
    struct Case {
        int severity, os;
        std::string sub;
        int code;
        std::string desc, op, file, expected;
    } cases[] = {
        {2, 0, "DBFCDX", 1001, "Open error", "", "CLIENTI.DBF", "Error DBFCDX/1001  Open error: CLIENTI.DBF"},
        {2, 32, "DBFCDX", 1001, "Open error", "", "X.DBF", "Error DBFCDX/1001  Open error: X.DBF"},
        {1, 0, "BASE", 3, "Warn", "op", "", "Warning BASE/3  Warn: op"},
        {1, 5, "BASE", 3, "", "", "", "(DOS Error 5) BASE/3"},
        {2, 0, "", 0, "No desc", "", "", "Error ??" "?/0  No desc"},
        {2, 0, "GUIKIT", 6, "Cannot create window or control", "\r\nClass: TWINDOW", "",
         "Error GUIKIT/6  Cannot create window or control: \r\nClass: TWINDOW"},
    };
    // A fresh ErrorObject per row keeps any field set by an earlier row from leaking into the next
    // message.
    for (const auto& c : cases) {
        ErrorObject e;
        e.severity = c.severity;
        e.osCode = c.os;
        e.subSystem = c.sub;
        e.subCode = c.code;
        e.description = c.desc;
        e.operation = c.op;
        e.fileName = c.file;
        EXPECT_EQ(ERRORMESSAGE(e), c.expected);
    }
}

TEST(Degrade, BandsStepInFixedPoint) {
    // 256 * (to - from) / height per channel, added before each band.
    auto b = degradeBands(0, 4, 0x000000, 0x0000FF);   // red 0 -> 255 over 4 bands
    // From 0 to 255 over 4 bands the step is 256 * 255 / 4 = 16320. After four steps the sum is
    // 65280 = 255 * 256, so the last band lands exactly on 255.
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0], 63u);   // 16320 / 256
    EXPECT_EQ(b[3], 255u);
    // Falling channel and height clamped to one band.
    auto one = degradeBands(10, 10, 0x0000FF, 0x000000);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], 0u);
    // The error dialog's band: RGB(255,116,132) -> RGB(178,34,34) over 56 pixels.
    auto band = degradeBands(1, 57, 255 + 116 * 256 + 132 * 65536, 178 + 34 * 256 + 34 * 65536);
    // 57 - 1 = 56 bands; red sits in the low byte of the packed colour, and the last band ends
    // exactly on the target red of 178.
    ASSERT_EQ(band.size(), 56u);
    EXPECT_EQ(band.back() & 0xFF, 178u);
}

// Division by zero that can default is answered Default without any dialog request and without
// writing a log file.
TEST_F(ErrorSysTest, DivisionByZeroYieldsZeroWithoutLog) {
    ErrorObject e;
    e.genCode = gencode::kZeroDiv;
    e.subSystem = "BASE";
    e.canDefault = true;
    EXPECT_EQ(raiseError(e), ErrorAnswer::Default);
    EXPECT_TRUE(requests.empty());
    EXPECT_FALSE(fs::exists(logFile()));
}

TEST_F(ErrorSysTest, RefusedOpenAndAppendRaiseNetErrSilently) {
    struct Case { int gen, os; bool canDefault; bool silent; } cases[] = {
        {gencode::kOpen, oscode::kSharingViolation, true, true},
        {gencode::kOpen, oscode::kAccessDenied, true, true},
        {gencode::kAppendLock, 0, true, true},
        {gencode::kOpen, 2, true, false},                      // file missing: a real error
        {gencode::kOpen, oscode::kSharingViolation, false, false},
    };
    for (const auto& c : cases) {
        // The flag, the recorded requests and the log are reset per row, so each row's
        // expectations stand on their own.
        setNetErr(false);
        requests.clear();
        fs::remove(logFile());
        // Only the rows that reach the dialog consume this answer; the silent rows must leave it
        // untouched.
        answers = {ErrorChoice::Default};
        ErrorObject e;
        e.genCode = c.gen;
        e.osCode = c.os;
        e.subSystem = "DBFCDX";
        e.canDefault = c.canDefault;
        if (c.silent) {
            EXPECT_EQ(raiseError(e), ErrorAnswer::Default);
            EXPECT_TRUE(netErr());
            EXPECT_TRUE(requests.empty());
            EXPECT_FALSE(fs::exists(logFile()));
        } else if (c.canDefault) {
            EXPECT_EQ(raiseError(e), ErrorAnswer::Default);
            EXPECT_FALSE(netErr());
            EXPECT_EQ(requests.size(), 1u);
            EXPECT_TRUE(fs::exists(logFile()));
        } else {
            // Cannot default: "DEFAULT" is greyed, so the script's Default does not apply.
            requests.clear();
            // None ends the program; the script is replaced because Default is not a valid choice
            // when the error cannot default.
            answers = {ErrorChoice::None};
            try {
                raiseError(e);
                FAIL() << "expected the program to end";
            } catch (const ProgramExit& x) {
                EXPECT_EQ(x.code, 1);
            }
            ASSERT_EQ(requests.size(), 1u);
            // The request is still built, with canDefault false, so the dialog is shown with
            // DEFAULT disabled.
            EXPECT_FALSE(requests[0].canDefault);
        }
    }
}

// The request copies the error's Retry and Default flags, carries a fixed title and the log path,
// and its text contains the formatted message. The log file exists even though the program ended.
TEST_F(ErrorSysTest, TerminaExitsWithCodeOne) {
    auto e = typeError();
    answers = {ErrorChoice::None};
    try {
        raiseError(e);
        FAIL();
    } catch (const ProgramExit& x) {
        EXPECT_EQ(x.code, 1);
    }
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].canRetry);
    EXPECT_TRUE(requests[0].canDefault);
    EXPECT_EQ(requests[0].title, "ERRORE PROGRAMMA");
    EXPECT_EQ(requests[0].logPath, logFile().string());
    // The dialog text holds more than the message line, so only a substring is checked.
    EXPECT_NE(requests[0].text.find("Error BASE/1081  Argument error: +"), std::string::npos);
    EXPECT_TRUE(fs::exists(logFile()));
}

TEST_F(ErrorSysTest, DefaultFailsTheOperationAndGoesOn) {
    auto e = typeError();
    answers = {ErrorChoice::Default};
    // Default is handed back to the caller, which fails the operation and carries on.
    EXPECT_EQ(raiseError(e), ErrorAnswer::Default);
}

// Retry returns to the caller and consumes its answer. The next raise of the same error shows the
// dialog again and takes None, so Retry does not silence later errors.
TEST_F(ErrorSysTest, RetryThenTerminaOnTheNextError) {
    auto e = typeError();
    answers = {ErrorChoice::Retry, ErrorChoice::None};
    EXPECT_EQ(raiseError(e), ErrorAnswer::Retry);
    try {
        raiseError(e);
        FAIL();
    } catch (const ProgramExit& x) {
        EXPECT_EQ(x.code, 1);
    }
    EXPECT_EQ(requests.size(), 2u);
}

// Before the message loop runs, a Retry answer still ends the program with ProgramExit instead of
// returning Retry.
TEST_F(ErrorSysTest, RetryBeforeTheMessageLoopEndsTheProgram) {
    loopRunning = false;
    auto e = typeError();
    answers = {ErrorChoice::Retry};
    EXPECT_THROW(raiseError(e), ProgramExit);
}

TEST_F(ErrorSysTest, ErrorInsideTheDialogEndsAtOnce) {
    // The dialog hook raises a second error while the first is still being handled. ProgramExit
    // comes from the nested raise, so the hook's Default return is never reached.
    setErrorDialog([](const ErrorDialogRequest&) {
        auto inner = typeError();
        raiseError(inner);
        return ErrorChoice::Default;
    });
    auto e = typeError();
    try {
        raiseError(e);
        FAIL();
    } catch (const ProgramExit& x) {
        EXPECT_EQ(x.code, 1);
    }
}

TEST_F(ErrorSysTest, PostActionGetsTheOneLogName) {
    std::string seen;
    // The action receives the full log path; SETERRORFILENAME with no argument reports the bare
    // file name.
    SETPOSTERRORACTION([&seen](const std::string& path, const ErrorObject&) { seen = path; });
    auto e = typeError();
    answers = {ErrorChoice::Default};
    raiseError(e);
    EXPECT_EQ(seen, logFile().string());
    EXPECT_EQ(SETERRORFILENAME(), "Errore.log");
    // The earlier action captures a local by reference, so it is replaced before the local goes
    // out of scope.
    SETPOSTERRORACTION([](const std::string&, const ErrorObject&) {});
}

TEST_F(ErrorSysTest, LogNeverShowsPasswords) {
    // Values that equal the secret, contain it (cPass), or are passed as error arguments must all
    // vanish from the log, while an unrelated string still appears quoted.
    setLogSecret("segreto");
    Value cPass("segreto2");
    Value typed("segreto");
    Value other("visibile");
    {
        TraceFrame f("PSW_CHK", 42);
        f.param("cPass", cPass);
        f.local("cTyped", typed);
        f.local("cOther", other);
        auto e = typeError();
        e.args = {Value("segreto")};
        answers = {ErrorChoice::Default};
        raiseError(e);
    }
    std::string log = slurp(logFile());
    EXPECT_EQ(log.find("segreto"), std::string::npos);
    EXPECT_NE(log.find("\"visibile\""), std::string::npos);
    EXPECT_NE(log.find("   called by PSW_CHK(42)"), std::string::npos);
    // Clears the secret so later tests log values unmasked.
    setLogSecret("");
}

// Needs no fixture: buildErrorLog only returns the bytes of the report. The expected text ends in
// a 0x1A byte and lists arguments as index, type letter and value.
TEST(ErrorLog, BytesOfTheReport) {
    ErrorObject e;
    e.severity = 2;
    e.subSystem = "BASE";
    e.subCode = 1081;
    e.description = "Argument error";
    e.operation = "+";
    e.args = {Value(12), Value("X")};
    ErrorReportEnv env;
    env.title = "Contabilita";
    // The time is stored as milliseconds since midnight: (13*3600 + 4*60 + 5) * 1000 = 47045000
    // ms, printed as 13:04:05.
    env.when = Timestamp{Date::fromYmd(2026, 3, 5), (13 * 3600 + 4 * 60 + 5) * 1000LL};
    env.programPath = "/opt/contabilita";
    env.programSize = 1234567;
    // 3723 s = 1*3600 + 2*60 + 3, printed as "1 hours 2 mins 3 secs".
    env.elapsedSeconds = 3723;
    env.computerName = "PC1";
    env.userName = "mario";
    TraceFrameInfo f;
    f.name = "PNOTA_REG";
    f.line = 12;
    Value amount(5);
    // The parameter's value is fetched through the lambda when the report is built.
    f.params.push_back({"nImp", [amount] { return amount; }, false});
    env.frames = {f, TraceFrameInfo{"", 0, {}, {}}};
    env.compilerVersion = "GCC";
    env.libraryVersion = "core";
    env.osMajor = "6";
    env.osMinor = "1";
    env.osBuild = "0";
    env.osExtra = "Linux";
    env.cpuText = "CPU";
    env.cpuMhz = "2000";
    env.tasks = {"Contabilita, /opt/contabilita"};
    env.drivers = {"DBFCDX"};
    OpenTableInfo t;
    t.area = 1;
    t.current = true;
    t.alias = "CLI_1";
    t.rdd = "DBFCDX";
    t.recNo = 3;
    t.recCount = 10;
    t.orders = {{"CODICE", "KEYTAG001", true}};
    env.tables = {t};
    env.classes = {"TWINDOW"};
    env.statics = 4;
    env.memoryNow = 100;
    env.memoryPeak = 200;

    std::string expected =
        "Contabilita\r\n"
        "------------\r\n"
        " Data e Orario  : 05-03-2026, 13:04:05\r\n"
        " Path Programma : /opt/contabilita\r\n"
        " File Size      :   1,234,567 bytes\r\n"
        " Durata         : 1 hours 2 mins 3 secs \r\n"
        " Computer Name  : PC1\r\n"
        " User Name      : mario\r\n"
        "\r\n"
        "descrizione errore\r\n"
        "------------------\r\n"
        "   Error BASE/1081  Argument error: +\r\n"
        "   Parameter   :\r\n"
        "     [   1] = N   12\r\n"
        "     [   2] = C   X\r\n"
        "\r\n"
        "Stack-List\r\n"
        "----------\r\n"
        "   called by PNOTA_REG(12)\r\n"
        "\r\n"
        "   Compiler Version: GCC\r\n"
        "   Library  Version: core\r\r\n"
        "   Windows  Version: 6.1, Build 0 Linux\r\n"
        "\r\n"
        "   CPU type: CPU 2000 Mhz\r\n"
        "   Free System resources: 90 %\r\n"
        "        GDI    resources: 90 %\r\n"
        "        User   resources: 90 %\r\n"
        "\r\n"
        "\r\n"
        "running tasks:   1\r\n"
        "-------------------\r\n"
        "      1 Contabilita, /opt/contabilita\r\n"
        "\r\n"
        "Varlist\r\n"
        "-------\r\n"
        "   Name          Type     Value\r\n"
        "-------------------------------\r\n"
        "   PNOTA_REG\r\n"
        "     Param   1:    N    5\r\n"
        "\r\n"
        "RDD\r\n"
        "---\r\n"
        "   DBFCDX\r\n"
        "\r\n"
        "Open DBF\r\n"
        "--------\r\n"
        "\r\n"
        "  1: => CLI_1                              RddName: DBFCDX\r\n"
        "     ==============================\r\n"
        "     RecNo    RecCount    BOF   EOF\r\n"
        "        3         10      .F.   .F.\r\n"
        "\r\n"
        "Index files                        TagName\r\n"
        "        => CODICE                             KEYTAG001\r\n"
        "\r\n"
        "Relations\r\n"
        "---------\r\n"
        "\r\n"
        "internal classes\r\n"
        "----------------\r\n"
        "     1 TWINDOW\r\n"
        "\r\n"
        "Memory Analysis\r\n"
        "===============\r\n"
        "      4 Static variables\r\n"
        "\r\n"
        "   Dynamic memory consume:\r\n"
        "      Actual  Value:        100 bytes\r\n"
        "      Highest Value:        200 bytes\r\n"
        "\x1a";
    EXPECT_EQ(buildErrorLog(e, env), expected);

    // Without arguments there is no "Parameter" line.
    e.args.clear();
    // Only the Parameter heading is checked, so the rest of the report may change without breaking
    // this assertion.
    EXPECT_EQ(buildErrorLog(e, env).find("   Parameter   :"), std::string::npos);
}

// The log names the routines under way with their variables and the tables
// that are open, never a password.
TEST_F(ErrorSysTest, LogListsRoutinesVariablesAndOpenTables) {
    // A real table with a tag set as the current order makes the log's Open DBF section name
    // CLIENTI and its key field.
    const std::string table = (dir / "CLIENTI").string();
    const std::vector<dbf::FieldInfo> fields = {{"CODCLI", 'N', 6, 0}, {"DESCLI", 'C', 30, 0}};
    ASSERT_TRUE(dbf::createTable(table, fields));
    dbf::OpenOptions o;
    o.mode = dbf::OpenMode::Exclusive;
    dbf::Area a = dbf::open(table, o);
    ASSERT_TRUE(a.used());
    ASSERT_TRUE(a.createTag("CODCLI1", "CODCLI"));
    EXPECT_TRUE(a.setOrder(1));
    Value count(int64_t(42)), password("segreto");
    // Both frames live until the test ends, so both are on the routine stack when raiseError runs.
    // The one built last, CLI_GET, is listed first.
    TraceFrame outer("CLI_BRW", 12);
    outer.local("nCount", count);
    TraceFrame inner("CLI_GET", 7);
    inner.param("cPassword", password);
    auto e = typeError();
    answers = {ErrorChoice::Default};
    raiseError(e);
    std::string log = slurp(logFile());
    auto has = [&log](const std::string& s) { return log.find(s) != std::string::npos; };
    EXPECT_TRUE(has("   called by CLI_GET(7)\r\n   called by CLI_BRW(12)\r\n")) << log;
    EXPECT_TRUE(has("   CLI_BRW\r\n     Local   1:    N    42")) << log;
    // The password parameter appears only as the asterisk string, and the search for its value
    // below must fail.
    EXPECT_TRUE(has("     Param   1:    C    \"********\"")) << log;
    EXPECT_FALSE(has("segreto"));
    EXPECT_TRUE(has(": => CLIENTI")) << log;
    EXPECT_TRUE(has("CODCLI")) << log;
    // Closed here, before TearDown removes the folder that holds the table.
    a.close();
}

// A log folder that cannot take the file: the log goes to the user's state
// folder and the dialog says where; when that fails too the dialog still
// has the whole report to show.
TEST_F(ErrorSysTest, LogGoesWhereItCanBeWritten) {
    // A plain file named "file" makes any folder path below it impossible to create.
    std::ofstream(dir / "file") << "x";
    SETERRORPATH((dir / "file" / "sub").string() + "/");   // under a plain file: never a folder
    // The value is copied into a string because a later setenv may invalidate the pointer that
    // getenv returned.
    const char* oldState = std::getenv("XDG_STATE_HOME");
    std::string saved = oldState ? oldState : "";
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    auto e = typeError();
    // One Default answer for each of the two raises below.
    answers = {ErrorChoice::Default, ErrorChoice::Default};
    raiseError(e);
    // The fallback is the program's folder under XDG_STATE_HOME, with the same log name.
    fs::path fallback = dir / "state" / "contabilita" / "Errore.log";
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].logPath, fallback.string());
    EXPECT_TRUE(fs::exists(fallback));
    // The note in the dialog names the fallback path, so the user can find the file.
    EXPECT_NE(requests[0].logNote.find(fallback.string()), std::string::npos);

    ::setenv("XDG_STATE_HOME", (dir / "file" / "state").c_str(), 1);
    // XDG_STATE_HOME now also lies under the plain file, so both locations fail. The request then
    // has an empty log path, but its report still carries the whole log text.
    raiseError(e);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].logPath.empty());
    EXPECT_NE(requests[1].report.find("descrizione errore"), std::string::npos);
    EXPECT_FALSE(requests[1].logNote.empty());
    // Restores the variable, or removes it if it was unset, so later tests see the original
    // environment.
    if (oldState) ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_STATE_HOME");
}

// The log file is UTF-8 throughout, as the desktop's editors read it: the
// title and the message in the program's code page come out right, no stray
// end-of-file byte, and the routines under way are listed.
TEST_F(ErrorSysTest, LogFileIsUtf8WithTheRoutinesUnderWay) {
    // The title and description are given in code page 1252, and the file must hold their UTF-8
    // form.
    setMainTitleProvider([] { return cp1252("Contabilità"); });
    auto e = typeError();
    e.description = cp1252("Quantità errata");
    answers = {ErrorChoice::Default};
    {
        TraceFrame outer("PNOTA_REG", 12);
        TraceFrame inner("PNOTA_SAV", 40);
        raiseError(e);
    }
    // Reset before the ASSERTs below, which would return early and leave the provider installed.
    setMainTitleProvider({});
    std::ifstream in(logFile(), std::ios::binary);
    // The extra parentheses stop the declaration from being parsed as a function declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    // Unlike the report built by buildErrorLog, the file carries no trailing 0x1A byte.
    EXPECT_EQ(bytes.find('\x1a'), std::string::npos);
    // rfind at position 0 tests for a prefix: the file must start with the converted title.
    EXPECT_EQ(bytes.rfind("Contabilità\r\n", 0), 0u) << bytes.substr(0, 40);
    EXPECT_NE(bytes.find("  Quantità errata"), std::string::npos) << bytes;
    const size_t sav = bytes.find("   called by PNOTA_SAV(40)"), reg = bytes.find("   called by PNOTA_REG(12)");
    ASSERT_NE(sav, std::string::npos) << bytes;
    ASSERT_NE(reg, std::string::npos);
    EXPECT_LT(sav, reg);   // innermost first
    // errorLogFileBytes converts from code page 1252 to UTF-8 and drops the end-of-file byte,
    // while keeping CR LF.
    EXPECT_EQ(errorLogFileBytes(cp1252("Società è\r\n") + "\x1a"), "Società è\r\n");
}
