// The libFuzzer entry points of fuzz/ compiled with the tests (any
// compiler) and run once on every seed input of tests/fixtures of their
// kind: they build as the fuzz build needs them, and none fails on the
// inputs a fuzzing run starts from.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Each entry point under a name of its own.
#define LLVMFuzzerTestOneInput fuzzCdxEntry
#include "fuzz_cdx.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzzDbfEntry
#include "fuzz_dbf.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzzFptEntry
#include "fuzz_fpt.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzzMemEntry
#include "fuzz_mem.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzzExprEntry
#include "fuzz_expr.cpp"
#undef LLVMFuzzerTestOneInput

namespace {

namespace fs = std::filesystem;

std::string bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The fixture files whose extension is one of `exts` (any letter case).
std::vector<fs::path> seeds(std::initializer_list<const char*> exts) {
    std::vector<fs::path> out;
    const fs::path root = fs::path(CTB_FIXTURES_DIR);
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        for (const char* want : exts)
            if (ext == want) out.push_back(e.path());
    }
    return out;
}

int run(int (*entry)(const uint8_t*, size_t), const std::string& in) {
    return entry(reinterpret_cast<const uint8_t*>(in.data()), in.size());
}

TEST(FuzzEntryPoints, EverySeedOfTheFixturesRunsThrough) {
    struct Kind {
        int (*entry)(const uint8_t*, size_t);
        std::initializer_list<const char*> exts;
    };
    const Kind kinds[] = {{fuzzCdxEntry, {".cdx"}}, {fuzzDbfEntry, {".dbf"}}, {fuzzFptEntry, {".fpt"}},
                          {fuzzMemEntry, {".mem"}}};
    int runs = 0;
    for (const Kind& k : kinds) {
        for (const fs::path& p : seeds(k.exts)) {
            EXPECT_EQ(run(k.entry, bytes(p)), 0) << p;
            ++runs;
        }
        EXPECT_EQ(run(k.entry, std::string()), 0);   // the empty input every run tries
    }
    for (const char* text : {"UPPER(CODICE)+DTOS(DATA)", "IIF(FLAG, 1, 2) * 3", "SUBSTR(", ")))", ""})
        EXPECT_EQ(run(fuzzExprEntry, text), 0) << text;
    EXPECT_GT(runs, 10);
}

}  // namespace
