// The file readers as fuzz targets: each takes the path of one file (its
// companions beside it) and reads all of it the way the program does.  A
// damaged file must end in an exception or an error result, never in a crash.
// Used by the mutation drivers of the tests and by the libFuzzer entry points.
#pragma once

#include <filesystem>

#include "dbf/expr.h"
#include "rt/globals.h"

namespace ctb::fuzz {

// A .MEM file: every value read.
inline void readMem(const std::filesystem::path& file) {
    long n = 0;
    ctb::readMemFile(file, [&](ctb::MemEntry&& e) { n += static_cast<long>(e.name.size()); });
}

// An expression text (key and FOR expressions come from the headers of index
// files written elsewhere): compiled against a small layout, evaluated on a
// blank record, its key built.
inline void compileAndRun(std::string_view text) {
    static const ctb::dbf::FieldDesc kFields[] = {{"CODICE", 'C', 6, 0},   {"DESCR", 'C', 30, 0},
                                                  {"DATA", 'D', 8, 0},     {"IMPORTO", 'N', 12, 2},
                                                  {"FLAG", 'L', 1, 0},     {"NOTE", 'M', 10, 0},
                                                  {"ID", 'I', 4, 0}};
    ctb::dbf::CompiledExpr e = ctb::dbf::compileExpr(text, kFields, {}, "TAB_1");
    ctb::dbf::BlankRecord blank(kFields);
    (void)e.eval(blank);
    std::string key;
    e.buildKey(blank, key);
}

}  // namespace ctb::fuzz
