// Process-wide settings changed by a test for its own scope: the previous
// value comes back when the scope ends, also when an assertion returns
// from the test early.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "dbf/engine.h"
#include "rt/clock.h"
#include "rt/globals.h"
#include "rt/paths.h"
#include "rt/settings.h"

namespace ctb::testing {

// Any setting with a getter and a setter.
template <class T>
class ScopedSetting {
public:
    template <class Set>
    ScopedSetting(T previous, T value, Set set) : previous_(std::move(previous)), set_(set) {
        set_(value);
    }
    ~ScopedSetting() { set_(previous_); }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    T previous_;
    std::function<void(const T&)> set_;
};

// Whether deleted records are hidden.
struct ScopedDeletedHidden : ScopedSetting<bool> {
    explicit ScopedDeletedHidden(bool hidden)
        : ScopedSetting<bool>(dbf::deletedHidden(), hidden, [](bool h) { dbf::setDeletedHidden(h); }) {}
};

// How long an append waits for the header lock (the default is 2 s).
struct ScopedAppendLockTimeout : ScopedSetting<double> {
    explicit ScopedAppendLockTimeout(double seconds, double previous = 2.0)
        : ScopedSetting<double>(previous, seconds, [](double s) { dbf::setAppendLockTimeout(s); }) {}
};

// The data folder (rt/paths.h): where files named without a folder are
// written and read, for the tests below the company context.
struct ScopedDataFolder : ScopedSetting<std::filesystem::path> {
    explicit ScopedDataFolder(const std::filesystem::path& folder)
        : ScopedSetting<std::filesystem::path>(dataFolder(), folder,
                                               [](const std::filesystem::path& f) { setDataFolder(f); }) {}
};

// The program's folder (with a trailing "/") and, when given, its title.
class ScopedProgramSettings {
public:
    explicit ScopedProgramSettings(std::string folder, std::optional<std::string> title = std::nullopt)
        : previous_(programSettings()) {
        ProgramSettings s = previous_;
        s.folder = std::move(folder);
        if (title) s.title = std::move(*title);
        setProgramSettings(std::move(s));
    }
    ~ScopedProgramSettings() { setProgramSettings(previous_); }
    ScopedProgramSettings(const ScopedProgramSettings&) = delete;
    ScopedProgramSettings& operator=(const ScopedProgramSettings&) = delete;

private:
    ProgramSettings previous_;
};

// The program's working date (rt/settings.h, published as PRG_DATA).
struct ScopedWorkDate : ScopedSetting<Date> {
    explicit ScopedWorkDate(Date day)
        : ScopedSetting<Date>(sessionSettings().workDate, day, [](const Date& d) { setWorkDate(d); }) {}
};

// A named global, removed again when it was unset before.
class ScopedGlobal {
public:
    ScopedGlobal(std::string name, Value v) : name_(std::move(name)), had_(globals().has(name_)) {
        if (had_) previous_ = globals().get(name_);
        globals().set(name_, std::move(v));
    }
    ~ScopedGlobal() {
        if (had_) globals().set(name_, previous_);
        else globals().remove(name_);
    }
    ScopedGlobal(const ScopedGlobal&) = delete;
    ScopedGlobal& operator=(const ScopedGlobal&) = delete;

private:
    std::string name_;
    bool had_;
    Value previous_;
};

// The clock back to the real one at the end of the scope.
struct ScopedClock {
    ScopedClock() = default;
    ~ScopedClock() { resetClock(); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

// A fresh folder under the system's temporary folder, made TMPDIR for the
// scope (so that files a test leaves behind are seen there); removed, and
// TMPDIR put back, when the scope ends.
class ScopedTmpDir {
public:
    explicit ScopedTmpDir(const std::string& name) {
        path_ = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        const char* old = std::getenv("TMPDIR");
        had_ = old != nullptr;
        old_ = old ? old : "";
        ::setenv("TMPDIR", path_.c_str(), 1);
    }
    ~ScopedTmpDir() {
        if (had_) ::setenv("TMPDIR", old_.c_str(), 1);
        else ::unsetenv("TMPDIR");
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScopedTmpDir(const ScopedTmpDir&) = delete;
    ScopedTmpDir& operator=(const ScopedTmpDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::string old_;
    bool had_ = false;
};

}  // namespace ctb::testing
