// Shared part of the libFuzzer entry points: the input is written to a file
// in a scratch folder (with the companion files the target needs) and the
// target reads it.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "dbf/engine.h"
#include "fuzz_targets.h"

namespace ctb::fuzz {

inline const std::filesystem::path& scratchDir() {
    static const std::filesystem::path dir = [] {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        // libFuzzer ends without running exit handlers: folders of runs that
        // are over are removed here.
        for (const auto& e : std::filesystem::directory_iterator(base, ec)) {
            std::string n = e.path().filename().string();
            if (n.rfind("ctb_libfuzzer_", 0) != 0) continue;
            long pid = std::atol(n.c_str() + 14);
            if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                std::filesystem::remove_all(e.path(), ec);
        }
        auto d = base / ("ctb_libfuzzer_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratchDir(), ec);
        });
        return d;
    }();
    return dir;
}

inline std::filesystem::path writeInput(const std::string& name, const uint8_t* data, size_t size) {
    std::filesystem::path p = scratchDir() / name;
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return p;
}

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Puts the table's three files back as they were made.
inline void restore(const std::filesystem::path& table, const std::string (&original)[3]) {
    const char* names[] = {"OWN.DBF", "OWN.FPT", "OWN.CDX"};
    for (int i = 0; i < 3; ++i) {
        std::ofstream f(table.parent_path() / names[i], std::ios::binary | std::ios::trunc);
        f.write(original[i].data(), static_cast<std::streamsize>(original[i].size()));
    }
}

// A small table of this engine (memo, three tags, one conditional) in the
// scratch folder, made once: OWN.DBF, OWN.FPT, OWN.CDX.  Returns the path of
// the table; the entry points overwrite one of its files with the input.
inline std::filesystem::path ownTable() {
    static const std::filesystem::path table = [] {
        using namespace ctb::dbf;
        const std::filesystem::path p = scratchDir() / "OWN.DBF";
        const std::vector<FieldInfo> fields = {{"CODICE", 'C', 6, 0},   {"DESCR", 'C', 30, 0},
                                               {"DATA", 'D', 8, 0},     {"IMPORTO", 'N', 12, 2},
                                               {"FLAG", 'L', 1, 0},     {"NOTE", 'M', 10, 0}};
        // The table every input is laid over must be made whole: a step
        // that fails stops the run (an input cannot be judged against a
        // table that is not what the targets expect).
        auto need = [](bool ok, const char* what) {
            if (!ok) {
                std::fprintf(stderr, "fuzz: the seed table could not be made (%s)\n", what);
                std::abort();
            }
        };
        need(createTable(p.string(), fields), "creation");
        OpenOptions o;
        o.mode = OpenMode::Exclusive;
        Area a = open(p.string(), o);
        need(a.used(), "open");
        for (int i = 0; i < 40; ++i) {
            need(a.append(), "append");
            char code[8];
            std::snprintf(code, sizeof code, "%06d", (i * 7919 + 13) % 1000);
            need(a.put(0, ctb::Value(code)), "field");
            need(a.put(2, ctb::Value(ctb::Date::fromYmd(2020 + i % 5, 1 + i % 12, 1 + i % 28))), "field");
            need(a.put(3, ctb::Value::number(ctb::Decimal(i * 37 - 900), 12, 2)), "field");
            if (i % 3 == 0) need(a.put(5, ctb::Value(std::string(static_cast<size_t>(10 + i * 7), 'x'))), "memo");
            if (i % 11 == 0) need(a.deleteRecord(), "delete");
        }
        need(a.createTag("CODICE", "CODICE"), "tag");
        need(a.createTag("DATACOD", "DTOS(DATA)+CODICE", ".NOT. DELETED()"), "tag");
        need(a.createTag("IMPORTO", "IMPORTO"), "tag");
        a.close();
        return p;
    }();
    return table;
}

// The entry of the table targets: the table's files put back as made, the
// input written over `file`, then `target` run on the paths of the input and
// of the table.  A reader that runs away aborts (libFuzzer reports it).
template <class Target>
int runOnOwnTable(const char* file, const uint8_t* data, size_t size, Target target) {
    static const std::filesystem::path table = ownTable();
    static const std::string original[] = {readFile(table.parent_path() / "OWN.DBF"),
                                           readFile(table.parent_path() / "OWN.FPT"),
                                           readFile(table.parent_path() / "OWN.CDX")};
    restore(table, original);
    auto input = writeInput(file, data, size);
    try {
        target(input, table);
    } catch (const Runaway&) {
        std::abort();
    } catch (const std::exception&) {
    }
    return 0;
}

}  // namespace ctb::fuzz
