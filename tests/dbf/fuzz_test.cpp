// Mutation fuzzing of the file readers (see fuzz_util.h): every reader fails
// cleanly on damaged files and changes nothing.
#include <gtest/gtest.h>

#include "../../fuzz/fuzz_targets.h"
#include "fuzz_util.h"
#include "rt/globals.h"

namespace ctb::fuzz {
namespace {

TEST(Fuzz, MemFiles) {
    Scratch s("ctb_fuzz_memseed");
    std::vector<MemEntry> entries = {
        {"C_RAG1", Value("Ditta di prova S.r.l.")},
        {"C_PSWD", Value(true)},
        {"AZI_COD", Value::number(Decimal(12), 5, 0)},
        {"CNT_RATPER", Value::number(*Decimal::parse("12.50"), 6, 2)},
        {"PRG_DATA", Value(Date::fromYmd(2024, 3, 5))},
        {"T_STAMP", Value(Timestamp{Date::fromYmd(2024, 3, 5), 3600000})},
        {"C_EMPTY", Value(std::string())},
    };
    ASSERT_TRUE(writeMemFile(s.dir / "A.MEM", entries));
    ASSERT_TRUE(writeMemFile(s.dir / "B.MEM", {entries[0]}));
    Case c{"X.MEM", {readAll(s.dir / "A.MEM"), readAll(s.dir / "B.MEM")}, {}};
    long runs = drive(c, 1, readMem, 256);
    EXPECT_GT(runs, 2);
}

TEST(Fuzz, ExpressionTexts) {
    std::vector<std::string> seeds = {
        "DTOS(DATA)+CODICE",
        "STR(IMPORTO,12,2)-DESCR",
        "IIF(!Empty(DESCR),UPPER(DESCR),CODICE)",
        ".NOT.DELETED() .AND. FLAG",
        "SUBSTR(DESCR, -3, 2) $ 'ABC' .OR. IMPORTO / 0 > 1 ** 2",
        "TAB_1->CODICE + #DESCR + LOWER(#) + [x] + 'y'",
        "PADL(ID, 8, '0') + DTOC({^2024-01-31}) + STRZERO(VAL(CODICE), 6)",
        "REPLICATE('-', 5) + SPACE(2) + RIGHT(LEFT(NOTE, 3), 2)",
    };
    Rng rng(7);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(budgetSeconds());
    long runs = 0, compiled = 0;
    for (size_t i = 0; std::chrono::steady_clock::now() < deadline || i < seeds.size(); ++i) {
        std::string text = i < seeds.size() ? seeds[i] : mutate(seeds[rng.below(seeds.size())], rng, seeds, 64);
        try {
            compileAndRun(text);
            ++compiled;
        } catch (const std::exception&) {
        }
        ++runs;
    }
    EXPECT_GE(compiled, static_cast<long>(seeds.size()));
    EXPECT_GT(runs, 100);
}

}  // namespace
}  // namespace ctb::fuzz
