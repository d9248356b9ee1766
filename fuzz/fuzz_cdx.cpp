// libFuzzer: an index file, alone and through its table.
#include "fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ctb::fuzz;
    return runOnOwnTable("OWN.CDX", data, size, [](const std::filesystem::path& input, const std::filesystem::path& table) {
        (void)input;
        (void)table;
        readCdx(input);
        writeTable(table);
    });
}
