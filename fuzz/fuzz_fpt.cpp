// libFuzzer: a memo file read through its table.
#include "fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ctb::fuzz;
    return runOnOwnTable("OWN.FPT", data, size, [](const std::filesystem::path& input, const std::filesystem::path& table) {
        (void)input;
        (void)table;
        writeTable(table);
    });
}
