// libFuzzer: a table header and records (with this engine's memo and index beside it),
// read and then written to: append, field and memo writes, pack, rebuild.
#include "fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ctb::fuzz;
    return runOnOwnTable("OWN.DBF", data, size, [](const std::filesystem::path& input, const std::filesystem::path& table) {
        (void)input;
        (void)table;
        writeTable(input);
    });
}
