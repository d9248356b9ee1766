// libFuzzer: a memo file read through its table.
#include <cstdlib>

#include "fuzz_entry.h"
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ctb::fuzz;
    static const std::filesystem::path table = ownTable();
    static const std::string original[] = {readFile(table.parent_path() / "OWN.DBF"),
                                           readFile(table.parent_path() / "OWN.FPT"),
                                           readFile(table.parent_path() / "OWN.CDX")};
    restore(table, original);
    auto p = writeInput("OWN.FPT", data, size);
    try {
        readTable(table.parent_path() / "OWN.DBF");
    } catch (const Runaway&) {
        std::abort();   // a reader that never ends is a fault
    } catch (const std::exception&) {
    }
    return 0;
}
