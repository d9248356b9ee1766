// The formula compiler: token bytes from a table of formulas, and the texts
// it refuses (syntax, unknown functions, names outside the value table).
#include <gtest/gtest.h>

#include "report/filexls.h"
#include "report/xlsformula.h"
#include "xls_util.h"

namespace ctb::report {
namespace {

using namespace testing;

// Names in the table are matched regardless of case: riga and aliquota are set in lower case, yet
// RIGA, ALIQUOTA and Totale all compile in the cases below.
XlsValues programValues() {
    XlsValues v;
    v.set("TOTALE", 1500);
    v.set("riga", 4);
    v.set("aliquota", 0.25);
    // Returns 0 for no arguments, otherwise the first argument times 100 with the rest ignored, so
    // IMPONIBILE(3) stands for 300 and IMPONIBILE(ALIQUOTA) for 0.25 * 100 = 25.
    v.setFunction("IMPONIBILE", [](std::span<const double> a) { return a.empty() ? 0.0 : a[0] * 100; });
    return v;
}

TEST(XlsFormula, TokensInReversePolishOrder) {
    struct Case {
        const char* formula;
        const char* tokens;
    };
    // Each expected text is the compiled bytes as toHex spells them; besides precedence and
    // grouping, the table pins an unclosed group being closed at the end, unary signs, comma or
    // semicolon between arguments, and function names in lower case.
    const Case cases[] = {
        {"1+2", "1E 01 00 1E 02 00 03"},
        {" 1 + 2 * 3 ", "1E 01 00 1E 02 00 1E 03 00 05 03"},
        {"1*2+3", "1E 01 00 1E 02 00 05 1E 03 00 03"},
        {"1-2-3", "1E 01 00 1E 02 00 04 1E 03 00 04"},
        {"8/4/2", "1E 08 00 1E 04 00 06 1E 02 00 06"},
        {"2^3^2", "1E 02 00 1E 03 00 07 1E 02 00 07"},
        {"1+2*3^4-5", "1E 01 00 1E 02 00 1E 03 00 1E 04 00 07 05 03 1E 05 00 04"},
        {"(1+2)*3", "1E 01 00 1E 02 00 03 15 1E 03 00 05"},
        {"2*(3+4)^2", "1E 02 00 1E 03 00 1E 04 00 03 15 1E 02 00 07 05"},
        {"((1))", "1E 01 00 15 15"},
        {"(1+2", "1E 01 00 1E 02 00 03 15"},   // an open group is closed at the end
        {"65535", "1E FF FF"},
        {"65536", "1F 00 00 00 00 00 00 F0 40"},
        {"-5", "1F 00 00 00 00 00 00 14 C0"},
        {"--5", "1E 05 00"},
        {"+5", "1E 05 00"},
        {"1.5", "1F 00 00 00 00 00 00 F8 3F"},
        {"2*-1.5", "1E 02 00 1F 00 00 00 00 00 00 F8 BF 05"},
        {"-(1+2)", "1E 01 00 1E 02 00 03 15 13"},
        {"_ABS(-2.5)", "1F 00 00 00 00 00 00 04 C0 41 18"},
        {"-_PI()", "41 13 13"},
        {"+_RANDOM()", "41 3F 12"},
        {"_round(1/3, 2)", "1E 01 00 1E 03 00 06 1E 02 00 41 1B"},
        {"_MOD(7;2)", "1E 07 00 1E 02 00 41 27"},
        {"_SQRT(_ABS(-4))+1", "1F 00 00 00 00 00 00 10 C0 41 18 41 14 1E 01 00 03"},
        {"_INTE(1)", "1E 01 00 41 19"},
        {"_SIGN(1)", "1E 01 00 41 1A"},
        {"_EXP(1)", "1E 01 00 41 15"},
        {"_LN(1)", "1E 01 00 41 16"},
        {"_LOG(1)", "1E 01 00 41 17"},
        {"_SIN(1)", "1E 01 00 41 0F"},
        {"_COS(1)", "1E 01 00 41 10"},
        {"_TAN(1)", "1E 01 00 41 11"},
        {"_ASIN(1)", "1E 01 00 41 62"},
        {"_ACOS(1)", "1E 01 00 41 63"},
        {"_ATAN(1)", "1E 01 00 41 12"},
        {"_CELL(2,3)", "44 01 C0 02"},
        {"_CELL(2,3,.T.,.F.)", "44 01 40 02"},   // absolute row
        {"_CELL(2,3,.F.,.T.)", "44 01 80 02"},   // absolute column
        {"_CELL(2,3,.T.,.T.)", "44 01 00 02"},
        {"_CELL(RIGA,1)", "44 03 C0 00"},
        {"_SUM(1,2,10,2)", "25 00 C0 09 C0 01 01 19 10 00"},
        {"_SUM(1,2,10,3,.T.,.T.,.F.,.F.)", "25 00 00 09 C0 01 02 19 10 00"},
        {"_MULT(1,1,3,1)", "25 00 C0 02 C0 00 00 42 01 B7"},
        {"TOTALE*2", "1E DC 05 1E 02 00 05"},
        {"-Totale", "1F 00 00 00 00 00 70 97 C0"},
        {"IMPONIBILE(3)+1", "1E 2C 01 1E 01 00 03"},
        {"IMPONIBILE(ALIQUOTA)", "1E 19 00"},
    };
    XlsValues values = programValues();
    for (const auto& c : cases) {
        // A fresh recorder for each case, so a formula that compiles is checked to raise no error
        // of its own.
        ErrorRecorder errors;
        std::string tokens;
        try {
            tokens = compileXlsFormula(c.formula, values);
        } catch (const XlsFormulaRefused&) {
            ADD_FAILURE() << c.formula << " refused";
            continue;
        }
        EXPECT_EQ(toHex(tokens), c.tokens) << c.formula;
        EXPECT_TRUE(errors.errors.empty()) << c.formula;
    }
}

// Formula texts are program text: anything else is refused, and no name is
// looked up anywhere but in the value table.
TEST(XlsFormula, RefusedTexts) {
    struct Case {
        const char* formula;
        int code;
        const char* operation;
    };
    // The operation text is a line break followed by the offending character, the leftover text,
    // the refused name, or Function: and the function's name; with nothing left to read it is the
    // line break alone.
    const Case cases[] = {
        {"1+#", 2, "\r\n#"},
        {"1+'A'", 2, "\r\n'"},
        {"1+", 2, "\r\n"},
        {"", 2, "\r\n"},
        {"*2", 2, "\r\n*"},
        {"1+2)", 2, "\r\n)"},
        {"2(3)", 2, "\r\n("},
        {"1.2.3", 2, "\r\n."},
        {"_ROUND(1)", 2, "\r\nFunction: _ROUND"},
        {"_CELL(0,1)", 9, "\r\nFunction: _CELL"},
        {"_CELL(1,257)", 9, "\r\nFunction: _CELL"},
        {"_FOO(1)", 1, "\r\nFunction: _FOO"},
        {"_SUM(1,1,A,1)", 5, "\r\nA"},
        {"GETENV(1)", 5, "\r\nGETENV(1)"},
        {"CODICE", 5, "\r\nCODICE"},
        {"_ABS(ERRORE())", 5, "\r\nERRORE()"},
    };
    XlsValues values = programValues();
    for (const auto& c : cases) {
        ErrorRecorder errors;
        bool refused = false;
        try {
            (void)compileXlsFormula(c.formula, values);
        } catch (const XlsFormulaRefused& r) {
            refused = true;
            EXPECT_EQ(r.code, c.code) << c.formula;
        }
        EXPECT_TRUE(refused) << c.formula;
        // Each refusal raises exactly one error under FileXLS, whose subCode matches the code
        // carried by the exception.
        ASSERT_EQ(errors.errors.size(), 1u) << c.formula;
        EXPECT_EQ(errors.errors[0].subSystem, "FileXLS");
        EXPECT_EQ(errors.errors[0].subCode, c.code) << c.formula;
        EXPECT_EQ(errors.errors[0].operation, c.operation) << c.formula;
    }
}

// Only codes 1 to 3 raise an error; 0 and 99 raise none. Code 1 has severity 3 and cannot take the
// default answer, code 3 has severity 1 and can.
TEST(XlsFormula, ErrorTableOfTheWriter) {
    ErrorRecorder errors;
    XLSGENERROR(1, "a");
    XLSGENERROR(2, "b");
    XLSGENERROR(3, "c");
    XLSGENERROR(0, "nothing");
    XLSGENERROR(99, "nothing");
    ASSERT_EQ(errors.errors.size(), 3u);
    EXPECT_EQ(errors.errors[0].description, "Non defined XLS function");
    EXPECT_EQ(errors.errors[0].severity, 3);
    EXPECT_FALSE(errors.errors[0].canDefault);
    EXPECT_EQ(errors.errors[1].description, "Formula syntactic error");
    EXPECT_EQ(errors.errors[2].description, "Data type XLS no support");
    EXPECT_EQ(errors.errors[2].severity, 1);
    EXPECT_TRUE(errors.errors[2].canDefault);
}

TEST(XlsFormula, ARefusedFormulaWritesNoCell) {
    XLSCLSFONT();
    XLSCLSFORMAT();
    ScratchDir dir;
    ErrorRecorder errors;
    TFileXLS x;
    ASSERT_TRUE(x.New(dir.file("f.xls")));
    // SYSTEM is not in the value table, so this text is refused with kXlsNoValue rather than
    // looked up anywhere else.
    x.Formula(1, 1, 0, true, "SYSTEM(1)");
    std::string big = "1";
    // 91 numbers at 3 bytes and 90 operators at 1 byte make 363 bytes of tokens, which the writer
    // refuses with kXlsFormulaLength.
    for (int i = 0; i < 90; ++i) big += "+1";   // 3 bytes a number, 1 an operator
    x.Formula(1, 2, 0, true, big);
    ASSERT_TRUE(x.End());
    // Neither refused formula may leave a record of this type in the finished file.
    for (const auto& r : records(readFile(dir.file("f.xls")))) EXPECT_NE(r.type, 0x0006);
    // The errors arrive in the order of the two Formula calls, the unknown name first and the
    // length second.
    ASSERT_EQ(errors.errors.size(), 2u);
    EXPECT_EQ(errors.errors[0].subCode, kXlsNoValue);
    EXPECT_EQ(errors.errors[1].subCode, kXlsFormulaLength);
}

}  // namespace
}  // namespace ctb::report
