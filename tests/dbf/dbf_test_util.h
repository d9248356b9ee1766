/*
 * Shared helpers for the table engine tests. A Scratch object makes a new temporary folder whose
 * `/` operator turns bare names into full paths, and at the end of its scope it closes every open
 * area before deleting the folder. That order means a test can leave areas open and still have its
 * files removed. ErrorLog installs a handler that collects raised errors and puts the previous
 * handler back when it is destroyed. codebaseRows draws every row from one seeded generator, so
 * the same count always yields the same rows.
 */
#pragma once
// Helpers shared by the table engine tests.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbf/engine.h"
#include "rt/error.h"

namespace ctb::dbf::dbftest {

// A scratch folder removed at the end of the scope; every area is closed first.
struct Scratch {
    std::filesystem::path path;
    // mkdtemp swaps the trailing XXXXXX in the template's own buffer for a unique suffix and
    // creates the folder, so two tests running at once never share a folder.
    Scratch() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ctb-dbf-XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~Scratch() {
        // The areas are closed first, so that no open table or index still holds files in the
        // folder when it is removed.
        closeAll();
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline OpenOptions exclusive() {
    OpenOptions o;
    o.mode = OpenMode::Exclusive;
    return o;
}

inline std::string fixture(const std::string& rel) {
    return (std::filesystem::path(CTB_TEST_FIXTURES) / rel).string();
}

// The whole file is read as raw bytes. A file that cannot be opened yields an empty vector,
// because its stream gives no characters.
inline std::vector<uint8_t> readBytes(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The trunc flag makes the file end up holding exactly `data`, even when it was longer before.
inline void writeBytes(const std::string& p, const std::vector<uint8_t>& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Errors raised through ctb::raiseError are collected instead of thrown.
struct ErrorLog {
    std::vector<ErrorObject> errors;
    ErrorHandler previous;
    ErrorLog() {
        previous = setErrorHandler([this](ErrorObject& e) {
            errors.push_back(e);
            // Every error is copied into the list and answered with ErrorAnswer::Default.
            return ErrorAnswer::Default;
        });
    }
    // The previous handler is put back, so two ErrorLogs must be destroyed in the reverse order of
    // their creation.
    ~ErrorLog() { setErrorHandler(previous); }
    std::string last() const { return errors.empty() ? std::string() : errors.back().description; }
};

// A value that is not text becomes a marker string instead of an exception, so a wrong type shows
// up as a failed comparison.
inline std::string text(const Value& v) { return v.isText() ? v.asText() : std::string("<not text>"); }

// The rows of the tables written by the CodeBase library (see the fixtures'
// README): one splitmix64 stream drawn in a fixed order.
struct CodebaseRow {
    std::string codice, descr, data, importo;
    bool flag = false;
    std::string note;   // empty: no memo
};

// The generator state starts from a fixed seed and each field takes its draws in a fixed order, so
// moving or adding a draw changes every later row.
inline std::vector<CodebaseRow> codebaseRows(int n) {
    static const char* words[] = {"ALFA", "BRAVO", "CHARLIE", "DELTA", "ECHO", "FOXTROT", "GOLF",
                                  "HOTEL", "INDIA", "JULIET", "KILO", "LIMA", "MIKE", "NOVEMBER",
                                  "OSCAR", "PAPA", "QUEBEC", "ROMEO", "SIERRA", "TANGO", "UNIFORM",
                                  "VICTOR", "WHISKEY", "XRAY", "YANKEE", "ZULU"};
    uint64_t state = 20240601;
    auto next = [&]() {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    auto below = [&](uint64_t m) { return next() % m; };
    std::vector<CodebaseRow> rows;
    for (int i = 0; i < n; ++i) {
        CodebaseRow r;
        char buf[64];
        // codice is (i*7919+13) mod 1000000, padded with zeros to six digits. For example, i=1
        // gives 7932, which is written as "007932".
        std::snprintf(buf, sizeof buf, "%06d", int((int64_t(i) * 7919 + 13) % 1000000));
        r.codice = buf;
        int nw = 2 + int(below(3));
        for (int k = 0; k < nw; ++k) {
            std::string w = words[below(26)];
            // A word is added only while the description stays within 30 characters, counting one
            // separator each time. "ALFA BRAVO" (10) plus " CHARLIE" gives 18.
            if (r.descr.size() + w.size() + 1 > 30) break;
            if (!r.descr.empty()) r.descr += ' ';
            r.descr += w;
        }
        r.data = Date::fromJulian(2440588 + 10957 + int32_t(below(9497))).dtos();
        int64_t cents = int64_t(below(2000000000)) - 100000000;
        r.importo = Decimal::fromParts(cents, 2).toString(2);
        r.flag = below(2) != 0;
        // Rows 0, 3, 6, … get a memo. Words are appended while the note is shorter than its drawn
        // length, so it can overshoot that length by one word.
        if (i % 3 == 0) {
            size_t len = 20 + size_t(below(300));
            r.note = "Nota " + std::to_string(i) + ":";
            while (r.note.size() < len && r.note.size() < 388) r.note += std::string(" ") + words[below(26)];
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace ctb::dbf::dbftest
