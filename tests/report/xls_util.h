// Helpers of the spreadsheet tests: a scratch folder, the records of a BIFF
// file, hex texts, a recording error handler.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rt/error.h"

namespace ctb::report::testing {

struct Record {
    uint16_t type = 0;
    std::string data;
};

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The records of a file; a length running past the end fails the test.
inline std::vector<Record> records(const std::string& bytes) {
    std::vector<Record> out;
    size_t i = 0;
    while (i + 4 <= bytes.size()) {
        auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
        Record r;
        r.type = static_cast<uint16_t>(b(i) | (b(i + 1) << 8));
        size_t len = b(i + 2) | (b(i + 3) << 8);
        if (i + 4 + len > bytes.size()) {
            ADD_FAILURE() << "record 0x" << std::hex << r.type << " runs past the end";
            break;
        }
        r.data = bytes.substr(i + 4, len);
        out.push_back(r);
        i += 4 + len;
    }
    EXPECT_EQ(i, bytes.size()) << "trailing bytes";
    return out;
}

// "05 00 10 00" -> bytes.
inline std::string hex(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
        i += 2;
    }
    return out;
}

inline std::string toHex(const std::string& bytes) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// A fresh folder removed at the end of the test.
class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ctbxls.XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Names of the entries of the folder.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename());
        return out;
    }

private:
    std::filesystem::path path_;
};

// Records every error raised while it lives; answers Default.
class ErrorRecorder {
public:
    ErrorRecorder() {
        prev_ = setErrorHandler([this](ErrorObject& e) {
            errors.push_back(e);
            return ErrorAnswer::Default;
        });
    }
    ~ErrorRecorder() { setErrorHandler(prev_); }
    std::vector<ErrorObject> errors;

private:
    ErrorHandler prev_;
};

}  // namespace ctb::report::testing
