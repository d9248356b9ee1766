// Little-endian pieces of BIFF records, for the spreadsheet writer.
#pragma once

#include <cstring>
#include <string>

namespace ctb::report::biff {

inline void putByte(std::string& o, unsigned b) { o += static_cast<char>(b & 0xFF); }
inline void putWord(std::string& o, unsigned w) {
    o += static_cast<char>(w & 0xFF);
    o += static_cast<char>((w >> 8) & 0xFF);
}
inline void putDouble(std::string& o, double v) {
    unsigned char b[8];
    std::memcpy(b, &v, 8);   // IEEE little-endian, as the host
    o.append(reinterpret_cast<const char*>(b), 8);
}

}  // namespace ctb::report::biff
