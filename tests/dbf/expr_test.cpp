// The expression compiler: key expressions, operators, functions, errors.
#include <gtest/gtest.h>

#include <vector>

#include "dbf/expr.h"
#include "rt/globals.h"
#include "rt/routines.h"

namespace ctb::dbf {
namespace {

// A record held as a vector of values.
class Rec : public RecordView {
public:
    // field() indexes without a bounds check, so `values` must hold an entry for every field
    // position an expression reads.
    std::vector<Value> values;
    bool del = false;
    uint32_t no = 1;
    Value field(int idx) const override { return values[static_cast<size_t>(idx)]; }
    bool deleted() const override { return del; }
    uint32_t recno() const override { return no; }
};

// A journal-like layout: PNTDEL D, PNTNUM N 6, CODCAU N 5, DOCDEL D, DOCNUM C 10,
// CONTO C 6, PROTNUM N 6, DESCON C 20, DESGRU C 20, TIPCON C 1, IMPORTO N 12.2,
// RIPETI L, NOTE M, REGANNO N 4, REGNUM N 2, REGTIP C 1.
const std::vector<FieldDesc> kFields = {
    {"PNTDEL", 'D', 8, 0},  {"PNTNUM", 'N', 6, 0},   {"CODCAU", 'N', 5, 0},  {"DOCDEL", 'D', 8, 0},
    {"DOCNUM", 'C', 10, 0}, {"CONTO", 'C', 6, 0},    {"PROTNUM", 'N', 6, 0}, {"DESCON", 'C', 20, 0},
    {"DESGRU", 'C', 20, 0}, {"TIPCON", 'C', 1, 0},   {"IMPORTO", 'N', 12, 2}, {"RIPETI", 'L', 1, 0},
    {"NOTE", 'M', 10, 0},   {"REGANNO", 'N', 4, 0},  {"REGNUM", 'N', 2, 0},  {"REGTIP", 'C', 1, 0},
};

// The parse result is dereferenced, so the text must be a valid number. The width and decimals set
// how STR and keys format the value.
Value num(const char* s, int width, int dec) { return Value::number(*Decimal::parse(s), width, dec); }

Rec sampleRecord() {
    // The values follow kFields position by position. Record number 42 is what the RECNO() cases
    // expect.
    Rec r;
    r.values = {
        Value(Date::fromYmd(2024, 3, 5)), num("17", 6, 0), num("12", 5, 0), Value(Date::fromYmd(2024, 2, 28)),
        Value("FT 12     "), Value("101001"), num("345", 6, 0), Value("CASSA               "),
        Value("ATTIVITA            "), Value("1"), num("-1234.50", 12, 2), Value(true),
        Value("nota libera"), num("2024", 4, 0), num("3", 2, 0), Value("V"),
    };
    r.no = 42;
    return r;
}

// The text is compiled anew on each call. A result that is not text records a failure and returns
// an empty string.
std::string evalText(std::string_view text, const RecordView& rec, std::span<const Value> params = {}) {
    Value v = compileExpr(text, kFields, params).eval(rec);
    EXPECT_TRUE(v.isText()) << text;
    return v.isText() ? v.asText() : std::string();
}

// --------------------------------------------------------------- keys

struct KeyCase {
    const char* expr;
    const char* value;   // on the sample record
    int keyLen;          // on a blank record
};

// "-" joins the parts without moving anything here. For example, DTOS gives "20240305" and
// Str(PNTNUM,6) gives "    17", together 14 characters. STR of a field without a width uses the
// field's width: PNTNUM gives 6 and IMPORTO gives 12, so UPPER(DESCON)+STR(IMPORTO) is 20+12=32.
// The IIF branches are both 20 wide, so the key is 20.
TEST(ExprKeys, KeyExpressionsOfTheTables) {
    const KeyCase cases[] = {
        {"DTOS(PNTDEL)-Str(PNTNUM,6)", "20240305    17", 14},
        {"Str(CODCAU,5)-DTOS(DOCDEL)-DOCNUM", "   1220240228FT 12     ", 23},
        {"CONTO-DTOS(PNTDEL)-Str(PROTNUM,6)", "10100120240305   345", 20},
        {"Str(REGANNO,4)-Str(REGNUM,2)-REGTIP", "2024 3V", 7},
        {"IIF(!Empty(DESCON),DESCON,DESGRU)", "CASSA               ", 20},
        {"TIPCON-CONTO", "1101001", 7},
        {"DTOS(PNTDEL)", "20240305", 8},
        {"docnum", "FT 12     ", 10},
        {"UPPER(DESCON)+STR(IMPORTO)", "CASSA                   -1234.50", 32},
        {"STR(PNTNUM)+LOWER(DESCON)", "    17cassa               ", 26},
        {"SUBSTR(CONTO,2,2)+LEFT(DESCON,2)+RIGHT(DOCNUM,3)", "01CA   ", 7},
        {"DTOS(PNTDEL)+CONTO", "20240305101001", 14},
    };
    Rec rec = sampleRecord();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        CompiledExpr e = compileExpr(c.expr, kFields);
        EXPECT_EQ(e.resultType(), ValueType::Text);
        EXPECT_EQ(e.keyType(), KeyType::Character);
        EXPECT_EQ(e.keyLength(), c.keyLen);
        EXPECT_EQ(evalText(c.expr, rec), c.value);
        std::string key;
        e.buildKey(rec, key);
        // A built key always has exactly the length the expression reports, for every case here.
        EXPECT_EQ(key.size(), static_cast<size_t>(c.keyLen));
    }
}

// "-" moves the left operand's trailing blanks after the right operand: 'A  ' - 'B' is "A"+"B"+"
// ".
TEST(ExprKeys, MinusMovesTrailingBlanksToTheEnd) {
    Rec rec;
    EXPECT_EQ(evalText("'A  ' - 'B'", rec), "AB  ");
    EXPECT_EQ(evalText("'A  ' + 'B'", rec), "A  B");
    EXPECT_EQ(evalText("'   ' - 'B'", rec), "B   ");
    // Evaluation goes left to right. 'A' - 'B  ' gives "AB  ", and then - 'C' moves those two
    // blanks to give "ABC  ".
    EXPECT_EQ(evalText("'A' - 'B  ' - 'C'", rec), "ABC  ");
    EXPECT_EQ(evalText("'' - ''", rec), "");
}

// A numeric field keys on 8 bytes whatever its width, and comparing the keys byte by byte must
// follow numeric order across the sign. Each key is checked against the one built before it.
TEST(ExprKeys, BinaryKeysOrderByBytes) {
    const std::vector<FieldDesc> f = {{"AMT", 'N', 12, 2}, {"D", 'D', 8, 0}, {"OK", 'L', 1, 0}};
    CompiledExpr amt = compileExpr("AMT", f);
    EXPECT_EQ(amt.keyType(), KeyType::Numeric);
    EXPECT_EQ(amt.keyLength(), 8);
    const char* ordered[] = {"-991104.59", "-3", "-0.01", "0", "0.01", "2.5", "18969057.30"};
    std::string prev;
    for (const char* s : ordered) {
        Rec r;
        r.values = {num(s, 12, 2), Value(Date()), Value(false)};
        std::string k;
        amt.buildKey(r, k);
        ASSERT_EQ(k.size(), 8u);
        if (!prev.empty()) {
            EXPECT_LT(prev, k) << s;
        }
        prev = k;
    }
    // The known bytes of two amounts of a file written by another tool.
    Rec r;
    r.values = {num("-991104.59", 12, 2), Value(Date()), Value(false)};
    std::string k;
    amt.buildKey(r, k);
    EXPECT_EQ(k, std::string("\x3E\xD1\xC0\xFE\xD1\xEB\x85\x1E", 8));
    r.values[0] = num("18969057.30", 12, 2);
    amt.buildKey(r, k);
    EXPECT_EQ(k, std::string("\xC1\x72\x17\x1E\x14\xCC\xCC\xCD", 8));

    CompiledExpr d = compileExpr("D", f);
    EXPECT_EQ(d.keyType(), KeyType::Date);
    std::string k1, k2, k0;
    r.values = {num("0", 12, 2), Value(Date::fromYmd(2023, 12, 31)), Value(true)};
    d.buildKey(r, k1);
    r.values[1] = Value(Date::fromYmd(2024, 1, 1));
    d.buildKey(r, k2);
    r.values[1] = Value(Date());
    d.buildKey(r, k0);
    // An empty date builds a key that sorts before any real date.
    EXPECT_LT(k0, k1);
    EXPECT_LT(k1, k2);

    CompiledExpr l = compileExpr("OK", f);
    EXPECT_EQ(l.keyType(), KeyType::Logical);
    l.buildKey(r, k);
    // A logical key is one character, "T" when true.
    EXPECT_EQ(k, "T");
}

// When the last argument is false, makeKey builds a seek prefix. It is not padded with blanks, but
// it is still cut to the key length, as "ABCDEFGH" becomes "ABCDEF". A value of the wrong type
// throws.
TEST(ExprKeys, SeekKeysArePrefixesAndCharacterKeysArePadded) {
    std::string out;
    makeKey(Value("AB"), KeyType::Character, 6, out);
    EXPECT_EQ(out, "AB    ");
    makeKey(Value("AB"), KeyType::Character, 6, out, false);
    EXPECT_EQ(out, "AB");
    makeKey(Value("ABCDEFGH"), KeyType::Character, 6, out, false);
    EXPECT_EQ(out, "ABCDEF");
    EXPECT_THROW(makeKey(Value(12), KeyType::Character, 6, out), ExprError);
    EXPECT_THROW(makeKey(Value("12"), KeyType::Numeric, 8, out), ExprError);
}

TEST(ExprKeys, ExpressionsOfOtherToolsCompile) {
    // A container table of another tool: STR of an integer field is 10 wide.
    const std::vector<FieldDesc> f = {{"OBJECTID", 'I', 4, 0}, {"PARENTID", 'I', 4, 0},
                                      {"OBJECTTYPE", 'C', 10, 0}, {"OBJECTNAME", 'C', 128, 0}};
    // STR of an integer field is 10 wide, so this key is 10+10+128=148 characters, and
    // STR(parentid)+objecttype on the next line is 10+10=20.
    EXPECT_EQ(compileExpr("STR(parentid)+objecttype+LOWER(objectname)", f).keyLength(), 148);
    EXPECT_EQ(compileExpr("STR(parentid)+objecttype", f).keyLength(), 20);
    CompiledExpr cond = compileCondition(".NOT.DELETED()", f);
    Rec r;
    r.values = {Value(1), Value(2), Value("Table     "), Value(std::string(128, ' '))};
    EXPECT_TRUE(cond.evalBool(r));
    r.del = true;
    EXPECT_FALSE(cond.evalBool(r));
    // A bare integer field keys on 4 bytes, big-endian with the sign bit flipped.
    CompiledExpr id = compileExpr("objectid", f);
    EXPECT_EQ(id.keyType(), KeyType::Integer);
    EXPECT_EQ(id.keyLength(), 4);
    std::string k;
    id.buildKey(r, k);
    EXPECT_EQ(k, std::string("\x80\x00\x00\x01", 4));
    // Once arithmetic is applied, the result is no longer a bare integer field and keys as an
    // 8-byte number.
    EXPECT_EQ(compileExpr("objectid + 1", f).keyLength(), 8);
}

TEST(ExprKeys, KeyErrors) {
    // Key lengths are measured on a blank record. TRIM of a blank field is empty there, which is
    // refused. The key length limit falls between 240 and 241.
    EXPECT_THROW(compileExpr("TRIM(DOCNUM)", kFields).keyLength(), ExprError);   // empty on a blank record
    EXPECT_THROW(compileExpr("SPACE(241)", kFields).keyLength(), ExprError);
    EXPECT_EQ(compileExpr("SPACE(240)", kFields).keyLength(), 240);
}

// --------------------------------------------------------------- operators

struct OpCase {
    const char* expr;
    bool expected;
};

// "=" ignores trailing blanks on either side but no other extra characters, while "==" needs exact
// equality. Text compares by bytes, which is why 'a' > 'Z'. Date literals are read day-month-year,
// or year-month-day after "^". PNTDEL - DOCDEL counts days: from 28 Feb 2024 through the leap day
// to 5 Mar is 6. "-2 ** 2 = 4" shows that unary minus binds tighter than power.
TEST(ExprOperators, ComparisonsAndLogic) {
    const OpCase cases[] = {
        {"'AB' = 'AB   '", true},
        {"'AB   ' = 'AB'", true},
        {"'ABC' = 'AB'", false},
        {"'AB' = 'ABC'", false},
        {"'AB' == 'AB   '", false},
        {"'AB' == 'AB'", true},
        {"'AB' <> 'AB '", false},
        {"'AB' # 'ABC'", true},
        {"'AB' != 'AC'", true},
        {"'A' < 'B'", true},
        {"'AB' < 'AB '", false},
        {"'AB' <= 'AB '", true},
        {"'B' > 'AZZZ'", true},
        {"'a' > 'Z'", true},
        {"1 = 1.00", true},
        {"2 > 10", false},
        {"-1.5 < -1", true},
        {"3 >= 3", true},
        {"{05-03-2024} = PNTDEL", true},
        {"PNTDEL > DOCDEL", true},
        {"{} < DOCDEL", true},
        {".T. = .T.", true},
        {".F. < .T.", true},
        {"'CAS' $ DESCON", true},
        {"'cas' $ DESCON", false},
        {"'' $ DESCON", false},
        {".T. .AND. .F.", false},
        {".T. .OR. .F.", true},
        {".NOT. .F.", true},
        {"!.T.", false},
        {"!Empty(DESCON)", true},
        {"!EMPTY(DOCNUM) .AND. TIPCON = '1'", true},
        {".NOT. TIPCON = '2' .AND. .T.", true},
        {"TIPCON = '1' .OR. 1/0 = 0", true},
        {"1 + 2 * 3 = 7", true},
        {"(1 + 2) * 3 = 9", true},
        {"2 ** 3 = 8 .AND. 2 ^ 3 = 8", true},
        {"-2 ** 2 = 4", true},
        {"7 % 3 = 1", true},
        {"10 / 4 = 2.5", true},
        {"1 / 0 = 0", true},
        {"PNTDEL + 1 = {06-03-2024}", true},
        {"PNTDEL - 5 = {29/02/2024}", true},
        {"PNTDEL - DOCDEL = 6", true},
        {"{^2024-03-05} = PNTDEL", true},
        {"IMPORTO < 0 .AND. IMPORTO = -1234.5", true},
        {"RIPETI", true},
        {"ripeti .and. RECNO() = 42", true},
        {"DELETED()", false},
        {"FIELD->CONTO = '101001'", true},
        {"M->GLOBVAL = 'X'", true},
        {"GLOBVAL == 'X'", true},
    };
    // GLOBVAL is not a field, so both M->GLOBVAL and the bare name resolve to this global. It is
    // removed at the end so that later tests do not see it.
    globals().set("GLOBVAL", Value("X"));
    Rec rec = sampleRecord();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        CompiledExpr e = compileCondition(c.expr, kFields);
        EXPECT_EQ(e.evalBool(rec), c.expected);
    }
    globals().remove("GLOBVAL");
}

// Decimal arithmetic is exact, so 0.1+0.2 equals 0.3 exactly. Division is not exact, so 1/3*3 only
// equals 1 after rounding to 10 places. Modulo by zero gives 0.
TEST(ExprOperators, ArithmeticIsExact) {
    Rec rec;
    auto n = [&](const char* t) { return compileExpr(t, kFields).eval(rec); };
    EXPECT_EQ(n("0.1 + 0.2").asDecimal(), *Decimal::parse("0.3"));
    EXPECT_EQ(n("1.10 * 3").asDecimal(), *Decimal::parse("3.3"));
    EXPECT_EQ(n("1 / 3 * 3").asDecimal().round(10), Decimal(1));
    EXPECT_EQ(n("-(2 - 5)").asDecimal(), Decimal(3));
    EXPECT_EQ(n("7 % 0").asDecimal(), Decimal(0));
}

TEST(ExprOperators, AliasAndTablePlaceholder) {
    Rec rec = sampleRecord();
    // The alias before "->" must match the one passed in, ignoring letter case. Any other alias
    // throws at compile time.
    EXPECT_EQ(compileExpr("PRI_7->CONTO", kFields, {}, "PRI_7").eval(rec).asText(), "101001");
    EXPECT_EQ(compileExpr("pri_7->conto", kFields, {}, "PRI_7").eval(rec).asText(), "101001");
    EXPECT_THROW(compileExpr("CLI_3->CONTO", kFields, {}, "PRI_7"), ExprError);
    // "#NAME" reads a field of the table, "#" alone is the table's alias.
    EXPECT_EQ(compileExpr("Alltrim(#DESCON) + Space(1) + Alltrim(#DESGRU)", kFields, {}, "AGI_2").eval(rec).asText(),
              "CASSA ATTIVITA");
    EXPECT_EQ(compileExpr("IIF(#RIPETI,'Ripetizione','')", kFields, {}, "AGI_2").eval(rec).asText(), "Ripetizione");
    EXPECT_EQ(compileExpr("LOWER(#)", kFields, {}, "AGI_2").eval(rec).asText(), "agi_2");
    EXPECT_TRUE(compileCondition("CONTO # '9'", kFields).evalBool(rec));   // "#" between operands: not equal
}

// Parameters are bound as values, never spliced into the text. So ?1 is searched for literally,
// quotes and all, and is not found in DESCON. A parameter number past the list, or a date
// parameter compared with a character field, throws at compile time.
TEST(ExprOperators, BoundParametersAreData) {
    Rec rec = sampleRecord();
    // A text typed by a user, with quotes and operators, is only compared.
    std::vector<Value> params = {Value("CAS\" + DESGRU + \""), Value("CASSA")};
    EXPECT_FALSE(compileCondition("?1 $ DESCON", kFields, params).evalBool(rec));
    EXPECT_TRUE(compileCondition("DESCON = ?2 .AND. ?2 $ UPPER(DESCON)", kFields, params).evalBool(rec));
    std::vector<Value> numbers = {Value(17), Value(Date::fromYmd(2024, 3, 5))};
    EXPECT_TRUE(compileCondition("PNTNUM = ?1 .AND. PNTDEL = ?2", kFields, numbers).evalBool(rec));
    EXPECT_THROW(compileCondition("PNTNUM = ?3", kFields, numbers), ExprError);
    EXPECT_THROW(compileCondition("PNTNUM = ?1 .AND. CONTO = ?2", kFields, numbers), ExprError);   // C vs D
}

// --------------------------------------------------------------- functions

struct FnCase {
    const char* expr;
    const char* text;
};

// STR rounds half away from zero: 3.7 gives 4, -3.5 gives -4 and 2.345 gives 2.35. A value too
// wide for the width fills it with asterisks. STR of a literal without a width is 10 wide, as
// STR(17) shows. SUBSTR with a negative start counts from the end, and a start past the end gives
// "". An impossible date in CTOD gives an empty date. STRZERO puts the sign before the zeros.
TEST(ExprFunctions, TextResults) {
    const FnCase cases[] = {
        {"STR(3.7, 4)", "   4"},
        {"STR(-3.5, 4)", "  -4"},
        {"STR(2.345, 6, 2)", "  2.35"},
        {"STR(-2.345, 6, 2)", " -2.35"},
        {"STR(123456, 4)", "****"},
        {"STR(IMPORTO)", "    -1234.50"},
        {"STR(IMPORTO, 8, 1)", " -1234.5"},
        {"STR(17)", "        17"},
        {"STR(1.5)", "         1.5"},
        {"STR(10 / 4)", "         2.50"},
        {"STRZERO(42, 6)", "000042"},
        {"STRZERO(-42, 6)", "-00042"},
        {"DTOS(DOCDEL)", "20240228"},
        {"DTOS({})", "        "},
        {"DTOC(PNTDEL)", "05-03-2024"},
        {"DTOS(CTOD('31-12-2023'))", "20231231"},
        {"DTOS(CTOD('31-02-2023'))", "        "},
        {"UPPER('abc Xy1')", "ABC XY1"},
        {"LOWER('ABC xY1')", "abc xy1"},
        {"SUBSTR('ABCDEF', 2, 3)", "BCD"},
        {"SUBSTR('ABCDEF', 4)", "DEF"},
        {"SUBSTR('ABCDEF', -2)", "EF"},
        {"SUBSTR('ABCDEF', 9, 2)", ""},
        {"SUBSTR('ABCDEF', 5, 9)", "EF"},
        {"LEFT('ABCDEF', 2)", "AB"},
        {"LEFT('AB', 5)", "AB"},
        {"RIGHT('ABCDEF', 2)", "EF"},
        {"RIGHT('ABCDEF', 0)", ""},
        {"TRIM('  A B  ')", "  A B"},
        {"RTRIM('  A B  ')", "  A B"},
        {"LTRIM('  A B  ')", "A B  "},
        {"ALLTRIM('  A B  ')", "A B"},
        {"PADL('7', 3, '0')", "007"},
        {"PADR('AB', 4)", "AB  "},
        {"PADR('ABCDEF', 4)", "ABCD"},
        {"PADC('AB', 6, '*')", "**AB**"},
        {"PADL(12.5, 6)", "  12.5"},
        {"SPACE(3) + 'X'", "   X"},
        {"REPLICATE('ab', 3)", "ababab"},
        {"IIF(1 > 2, 'A', 'B')", "B"},
        {"IF(.T., 'A', 'B')", "A"},
        {"CHR(65) + CHR(66)", "AB"},
        {"STUFF('ABCDEF', 2, 3, 'xy')", "AxyEF"},
        {"SUBS('ABCDEF', 2, 2) + ALLT(' Q ')", "BCQ"},
        {"MAX('A', 'B') + MIN('A', 'B')", "BA"},
        {"NOTE", "nota libera"},
    };
    Rec rec = sampleRecord();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(evalText(c.expr, rec), c.text);
    }
}

// VAL reads the leading number and stops at the first other character, giving 0 when there is
// none. INT truncates toward zero. ROUND with -2 places rounds to hundreds, so 1250 gives 1300.
// MOD takes the sign of the divisor: MOD(-7,3)=2 and MOD(7,-3)=-2. 3 Mar 2024 is a Sunday, and DOW
// gives 1 for it.
TEST(ExprFunctions, NumberAndLogicalResults) {
    const OpCase cases[] = {
        {"VAL('12.34') = 12.34", true},
        {"VAL('  -7abc') = -7", true},
        {"VAL('abc') = 0", true},
        {"VAL('') = 0", true},
        {"VAL('.5') = 0.5", true},
        {"STR(VAL('12.30')) == '        12.30'", true},
        {"YEAR(PNTDEL) = 2024 .AND. MONTH(PNTDEL) = 3 .AND. DAY(PNTDEL) = 5", true},
        {"YEAR({}) = 0", true},
        {"DOW({03-03-2024}) = 1", true},
        {"LEN(DESCON) = 20 .AND. LEN(TRIM(DESCON)) = 5", true},
        {"ABS(IMPORTO) = 1234.5", true},
        {"INT(-3.7) = -3 .AND. INT(3.7) = 3", true},
        {"ROUND(2.345, 2) = 2.35 .AND. ROUND(-2.345, 2) = -2.35 .AND. ROUND(1250, -2) = 1300", true},
        {"MOD(7, 3) = 1 .AND. MOD(-7, 3) = 2 .AND. MOD(7, -3) = -2", true},
        {"MAX(1, 2) = 2 .AND. MIN(PNTDEL, DOCDEL) = DOCDEL", true},
        {"EMPTY('   ') .AND. EMPTY(0) .AND. EMPTY({}) .AND. EMPTY(.F.)", true},
        {"EMPTY(DESCON) .OR. EMPTY(IMPORTO) .OR. EMPTY(PNTDEL)", false},
        {"AT('C', 'ABCABC') = 3 .AND. RAT('C', 'ABCABC') = 6 .AND. AT('X', 'ABC') = 0", true},
        {"ASC('A') = 65", true},
        {"BETWEEN(5, 1, 10) .AND. !BETWEEN('Z', 'A', 'M')", true},
        {"ISDIGIT('1A') .AND. ISALPHA('a1') .AND. ISUPPER('Ab') .AND. ISLOWER('aB')", true},
        {"RECNO() = 42", true},
        {"DATE() = DATE()", true},
    };
    Rec rec = sampleRecord();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(compileCondition(c.expr, kFields).evalBool(rec), c.expected);
    }
}

TEST(ExprFunctions, IifEvaluatesOnlyTheChosenBranch) {
    int calls = 0;
    registerRoutine("EXPRTEST_COUNT", [&](std::span<const Value>) -> Value {
        ++calls;
        return Value("X");
    });
    Rec rec = sampleRecord();
    CompiledExpr e = compileExpr("IIF(RIPETI, 'A', EXPRTEST_COUNT())", kFields);
    // The counter is reset after compiling, so only calls made during evaluation count. RIPETI is
    // true, so the else branch holding the routine must never run.
    calls = 0;
    EXPECT_EQ(e.eval(rec).asText(), "A");
    EXPECT_EQ(calls, 0);
    // The routine is removed so that its name does not leak into later tests.
    unregisterRoutine("EXPRTEST_COUNT");
}

// Routines are looked up when the expression is compiled. After they are unregistered, the same
// text fails to compile. Their result type is unknown until they run, so "+ '!'" is accepted at
// compile time.
TEST(ExprFunctions, RoutinesAreFoundByNameAtCompileTime) {
    registerRoutine("EXPRTEST_DES", [](std::span<const Value> a) -> Value {
        return Value(a.size() == 1 && a[0].isNumber() ? "CAUSALE " + a[0].asDecimal().toString() : "?");
    });
    registerRoutine("EXPRTEST_INF", [](std::span<const Value> a) -> Value {
        return Value(a.size() == 1 && a[0].isText() ? "area " + a[0].asText() : "?");
    });
    Rec rec = sampleRecord();
    EXPECT_EQ(compileExpr("EXPRTEST_DES(#CODCAU)", kFields, {}, "PRI_4").eval(rec).asText(), "CAUSALE 12");
    EXPECT_EQ(compileExpr("exprtest_inf(#)", kFields, {}, "PRI_4").eval(rec).asText(), "area PRI_4");
    // The type of a routine's result is only known at evaluation.
    CompiledExpr e = compileExpr("EXPRTEST_DES(CODCAU) + '!'", kFields);
    EXPECT_EQ(e.eval(rec).asText(), "CAUSALE 12!");
    unregisterRoutine("EXPRTEST_DES");
    unregisterRoutine("EXPRTEST_INF");
    EXPECT_THROW(compileExpr("EXPRTEST_DES(CODCAU)", kFields), ExprError);
}

// --------------------------------------------------------------- errors

struct ErrCase {
    const char* expr;
    const char* fragment;   // part of the message
};

TEST(ExprErrors, ClearItalianMessagesNamingTheExpression) {
    const ErrCase cases[] = {
        {"", "espressione vuota"},
        {"   ", "espressione vuota"},
        {"DTOS(NOFIELD)", "campo o variabile sconosciuta NOFIELD"},
        {"#NOFIELD", "campo sconosciuto NOFIELD"},
        {"NOSUCHFN(CONTO)", "funzione sconosciuta NOSUCHFN"},
        {"DTOS(PNTDEL", "atteso ')'"},
        {"DTOS(PNTDEL))", "simbolo inatteso ')'"},
        {"CONTO +", "espressione incompleta"},
        {"'abc", "testo non chiuso"},
        {"CONTO + 1", "tipi non compatibili per l'operatore +"},
        {"PNTDEL * 2", "tipi non compatibili per l'operatore *"},
        {"CONTO .AND. .T.", "richiede un valore logico"},
        {"DTOS(CONTO)", "tipo di argomento errato per DTOS"},
        {"STR()", "numero di argomenti errato per STR"},
        {"SUBSTR('A', 1, 2, 3)", "numero di argomenti errato per SUBSTR"},
        {"{31-02-2024}", "data non valida"},
        {"CONTO @ 1", "simbolo inatteso '@'"},
        {"?", "numero di parametro mancante"},
        {"M->NOSUCHGLOBAL", "variabile sconosciuta NOSUCHGLOBAL"},
        {"1 2", "simbolo inatteso '2'"},
        {"a..b", "simbolo inatteso '.'"},
    };
    // Each message must contain both its fragment and the expression in quotes, and expression()
    // must return the original text, including the empty and all-blank ones.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        try {
            compileExpr(c.expr, kFields);
            ADD_FAILURE() << "no error";
        } catch (const ExprError& e) {
            std::string msg = e.what();
            EXPECT_NE(msg.find(c.fragment), std::string::npos) << msg;
            EXPECT_NE(msg.find(std::string("Espressione \"") + c.expr + "\""), std::string::npos) << msg;
            EXPECT_EQ(e.expression(), c.expr);
        }
    }
}

// Nesting 5000 levels deep, 5000 unary minuses and a chain of 3001 terms are all refused, while
// 100 nested levels compile. The limit lies somewhere in between.
TEST(ExprErrors, DeepOrLongTextsAreRefused) {
    EXPECT_THROW(compileExpr(std::string(5000, '(') + "1" + std::string(5000, ')'), kFields), ExprError);
    EXPECT_THROW(compileExpr(std::string(5000, '-') + "1", kFields), ExprError);
    std::string chain = "1";
    for (int i = 0; i < 3000; ++i) chain += "+1";
    EXPECT_THROW(compileExpr(chain, kFields), ExprError);
    EXPECT_NO_THROW(compileExpr(std::string(100, '(') + "1" + std::string(100, ')'), kFields));
}

TEST(ExprErrors, ConditionMustBeLogical) {
    // A condition must give a logical value, so a bare character field is refused at compile time.
    EXPECT_THROW(compileCondition("CONTO", kFields), ExprError);
    EXPECT_NO_THROW(compileCondition("TIPCON = '1'", kFields));
}

// A routine's result type is known only when it runs, so mismatches involving it throw at
// evaluation rather than at compile time. The same holds for a power whose result is too large for
// the exact decimals.
TEST(ExprErrors, TypeErrorsSeenOnlyAtEvaluation) {
    registerRoutine("EXPRTEST_ANY", [](std::span<const Value> a) -> Value { return a.empty() ? Value() : a[0]; });
    Rec rec = sampleRecord();
    CompiledExpr e = compileExpr("EXPRTEST_ANY(PNTNUM) + 'X'", kFields);
    EXPECT_THROW(e.eval(rec), ExprError);
    CompiledExpr c = compileExpr("DTOS(EXPRTEST_ANY(CONTO))", kFields);
    EXPECT_THROW(c.eval(rec), ExprError);
    // A number too large for the exact decimals.
    EXPECT_THROW(compileExpr("99999999999 ** 9", kFields).eval(rec), ExprError);
    unregisterRoutine("EXPRTEST_ANY");
}

}  // namespace
}  // namespace ctb::dbf

namespace ctb::dbf {
namespace {

// The @E pictures swap the separators, giving a comma for decimals and dots for thousands. A
// picture too narrow for the value fills it with asterisks, so 345 in '99' gives "**".
TEST(ExprFunctions, TransformSharesThePictureFormatter) {
    Rec r = sampleRecord();
    EXPECT_EQ(evalText("TRANSFORM(IMPORTO, '@E 999,999,999.99')", r), "     -1.234,50");
    EXPECT_EQ(evalText("TRANSFORM(PNTNUM, '@E 999,999')", r), "     17");
    EXPECT_EQ(evalText("TRANSFORM(PNTDEL, '@D')", r), "05-03-2024");
    EXPECT_EQ(evalText("TRANSFORM(PROTNUM, '@E 99')", r), "**");
}

}  // namespace
}  // namespace ctb::dbf
