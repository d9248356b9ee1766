// libFuzzer: the .MEM reader.
#include "fuzz_entry.h"
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        // writeInput's result is the path readMem reads; any std::exception counts as handled
        // input.
        ctb::fuzz::readMem(ctb::fuzz::writeInput("X.MEM", data, size));
    } catch (const std::exception&) {
    }
    return 0;
}
