// A file's whole contents as bytes, read and written back: the tests that
// damage a table or an index by hand work on these.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ctb::testing {

inline std::string bytesOf(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeBytes(const std::filesystem::path& p, const std::string& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(b.data(), static_cast<std::streamsize>(b.size()));
}

}  // namespace ctb::testing
