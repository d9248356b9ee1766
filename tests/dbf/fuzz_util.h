// Deterministic mutation fuzzing for the file readers: seeded mutations of
// valid files, each written to a scratch folder and handed to a reader, for a
// bounded time.  A reader must fail cleanly (an error, no crash) and must not
// change the file it reads.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../../fuzz/fuzz_targets.h"

namespace ctb::fuzz {

class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed) {}
    uint64_t next() {   // splitmix64
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
    bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }

private:
    uint64_t s_;
};

// One to four mutations, biased toward the first `hot` bytes (headers).
inline std::string mutate(const std::string& in, Rng& rng, const std::vector<std::string>& others, size_t hot = 1024) {
    std::string s = in;
    auto offset = [&](size_t extra = 0) -> size_t {
        if (s.empty()) return 0;
        size_t lim = rng.chance(60) ? std::min(s.size(), hot) : s.size();
        size_t o = rng.below(lim);
        return o + extra <= s.size() ? o : (s.size() > extra ? s.size() - extra : 0);
    };
    static const uint8_t kBytes[] = {0x00, 0x01, 0x02, 0x0D, 0x1A, 0x20, '*', '0', '9', 'T', 0x7F, 0x80, 0xFE, 0xFF};
    int n = 1 + static_cast<int>(rng.below(4));
    for (int k = 0; k < n; ++k) {
        switch (rng.below(9)) {
        case 0:
            if (!s.empty()) s[offset()] ^= static_cast<char>(1u << rng.below(8));
            break;
        case 1:
            if (!s.empty()) s[offset()] = static_cast<char>(kBytes[rng.below(sizeof kBytes)]);
            break;
        case 2: case 3: {   // a 16- or 32-bit number, either byte order
            size_t w = rng.chance(50) ? 2 : 4;
            if (s.size() < w) break;
            const uint32_t vals[] = {0u, 1u, 2u, 0x7Fu, 0x80u, 0xFFu, 0x200u, 0x400u, 0xFFFFu, 0x7FFFFFFFu,
                                     0x80000000u, 0xFFFFFFFFu, static_cast<uint32_t>(s.size()),
                                     static_cast<uint32_t>(s.size() + 1), static_cast<uint32_t>(s.size() / 2),
                                     static_cast<uint32_t>(rng.next())};
            uint32_t v = vals[rng.below(sizeof vals / sizeof vals[0])];
            size_t o = offset(w);
            bool be = rng.chance(50);
            for (size_t i = 0; i < w; ++i) {
                size_t shift = 8 * (be ? w - 1 - i : i);
                s[o + i] = static_cast<char>((v >> shift) & 0xFF);
            }
            break;
        }
        case 4:   // truncate
            s.resize(rng.below(s.size() + 1));
            break;
        case 5: {   // delete a chunk
            if (s.empty()) break;
            size_t o = offset();
            s.erase(o, 1 + rng.below(std::min<size_t>(64, s.size() - o)));
            break;
        }
        case 6: {   // insert random bytes
            size_t o = offset();
            std::string ins(1 + rng.below(32), '\0');
            for (char& c : ins) c = static_cast<char>(rng.next());
            s.insert(o, ins);
            break;
        }
        case 7: {   // copy a chunk over another place (pages pointing at pages)
            if (s.size() < 8) break;
            size_t len = 1 + rng.below(std::min<size_t>(512, s.size() / 2));
            size_t from = rng.below(s.size() - len + 1), to = rng.below(s.size() - len + 1);
            s.replace(to, len, s.substr(from, len));
            break;
        }
        default: {   // splice with another seed
            if (others.empty()) break;
            const std::string& o = others[rng.below(others.size())];
            if (o.empty()) break;
            size_t cut = rng.below(std::min(s.size(), o.size()) + 1);
            s = s.substr(0, cut) + o.substr(std::min(cut, o.size()));
            break;
        }
        }
    }
    return s;
}

inline std::string readAll(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void writeAll(const std::filesystem::path& p, const std::string& data) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// How long the drivers run.  In the test run a fixed number of mutants per
// driver (CTB_FUZZ_INPUTS, default 200): the same inputs every run, short.
// CTB_FUZZ_SECONDS asks for a run of that many seconds per driver instead
// (`make fuzz`), the mutants still drawn from the same seeds.
inline double budgetSeconds() {
    if (const char* s = std::getenv("CTB_FUZZ_SECONDS")) {
        double v = std::atof(s);
        if (v > 0) return v;
    }
    return 0;   // not time-boxed
}
inline long budgetInputs() {
    if (const char* s = std::getenv("CTB_FUZZ_INPUTS")) {
        long v = std::atol(s);
        if (v > 0) return v;
    }
    return 200;
}

// A scratch folder removed at the end.
struct Scratch {
    std::filesystem::path dir;
    explicit Scratch(const std::string& name) {
        // memory-backed when the machine has it: thousands of small files are written
        std::error_code ec;
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        dir = base / (name + "_" + std::to_string(static_cast<long>(::getpid())));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Keeps a failing input for reproduction; returns its path.
inline std::string keep(const std::filesystem::path& dir, const std::string& input) {
    std::filesystem::path p = std::filesystem::temp_directory_path() / ("ctb_fuzz_failure_" + dir.filename().string());
    writeAll(p, input);
    return p.string();
}

// A set of files read together (a table with its memo and index).  The first
// one is mutated; the others are written as they are.  `run` gets the folder.
struct Case {
    std::string mutatedName;                                  // file that gets the mutations
    std::vector<std::string> seeds;                           // its valid versions
    std::vector<std::pair<std::string, std::string>> companions;   // other files, unchanged
    bool writes = false;   // the reader writes: the files are not compared, only restored
};

// Runs `reader` on every seed and on mutants for the time budget.  Returns the
// number of inputs read.  The reader throws on a clean failure; anything
// escaping other than std::exception, or a changed file, fails the test.
inline long drive(const Case& c, uint64_t seed, const std::function<void(const std::filesystem::path&)>& reader,
                  size_t hot = 1024, double share = 1.0) {
    Scratch scratch("ctb_fuzz_" + c.mutatedName);
    Rng rng(seed);
    const bool timed = budgetSeconds() > 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(budgetSeconds() * share);
    const size_t mutants = static_cast<size_t>(std::max(1.0, static_cast<double>(budgetInputs()) * share));
    long runs = 0;
    for (const auto& [name, data] : c.companions) writeAll(scratch.dir / name, data);
    for (size_t i = 0;; ++i) {
        if (c.writes)
            for (const auto& [name, data] : c.companions) writeAll(scratch.dir / name, data);
        std::string input = i < c.seeds.size() ? c.seeds[i] : mutate(c.seeds[rng.below(c.seeds.size())], rng, c.seeds, hot);
        writeAll(scratch.dir / c.mutatedName, input);
        try {
            reader(scratch.dir / c.mutatedName);
        } catch (const Runaway& e) {
            ADD_FAILURE() << c.mutatedName << ": " << e.what() << " (input " << i << ", seed " << seed
                          << "; kept in " << keep(scratch.dir, input) << ")";
            break;
        } catch (const std::exception& e) {
            // a clean failure; the valid files themselves must read
            // (a writer may refuse a valid file: a tag it cannot compute)
            if (i < c.seeds.size() && !c.writes) ADD_FAILURE() << "seed " << i << " of " << c.mutatedName << " fails: " << e.what();
        }
        ++runs;
        if (!c.writes && readAll(scratch.dir / c.mutatedName) != input) {
            ADD_FAILURE() << "the reader changed " << c.mutatedName << " (input " << i << ", seed " << seed
                          << "; kept in " << keep(scratch.dir, input) << ")";
            break;
        }
        if (i >= c.seeds.size() && (timed ? std::chrono::steady_clock::now() > deadline : i + 1 >= c.seeds.size() + mutants))
            break;
    }
    for (const auto& [name, data] : c.companions) {
        if (c.writes) break;
        EXPECT_EQ(readAll(scratch.dir / name), data) << "the reader changed " << name << " (seed " << seed << ")";
    }
    return runs;
}

}  // namespace ctb::fuzz
