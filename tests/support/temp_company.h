// Test helpers: a fresh program folder with one company made current (a
// company context for its folder, company/context.h: names without a
// folder are its own; the process's current folder is never changed),
// a recorder of the progress boxes, and small record writers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "company/context.h"
#include "company/settings.h"
#include "dbf/engine.h"
#include "rt/globals.h"
#include "rt/paths.h"
#include "rt/prompt.h"
#include "support/guards.h"

namespace ctb::testing {

// `c` the current company for the scope (company::makeCurrent), its code
// and settings also in the named globals the column expressions and the
// stored files still read, filled from it as the company selection fills
// them.  The company before, and each of those globals, come back at the end.
class CurrentCompany {
public:
    explicit CurrentCompany(company::Company c) : previous_(company::current()) {
        // The names the settings are published under, found on an empty map.
        const Globals before = globals();
        globals().clear();
        c.settings().publish();
        std::vector<std::string> names = globals().names();
        globals() = before;
        names.push_back("AZI_COD");
        for (const std::string& n : names) saved_.push_back({n, before.has(n), before.get(n)});
        c.settings().publish();
        globals().set("AZI_COD", Value(static_cast<int64_t>(c.code())));
        company::makeCurrent(std::move(c));
    }
    ~CurrentCompany() {
        for (const Saved& s : saved_) {
            if (s.had) globals().set(s.name, s.value);
            else globals().remove(s.name);
        }
        company::makeCurrent(previous_);
    }
    CurrentCompany(const CurrentCompany&) = delete;
    CurrentCompany& operator=(const CurrentCompany&) = delete;

private:
    struct Saved {
        std::string name;
        bool had;
        Value value;
    };
    company::Company previous_;
    std::vector<Saved> saved_;
};

// The current company with its settings changed by `change` (for a
// CurrentCompany of a test's own settings).
inline company::Company currentWith(const std::function<void(company::CompanySettings&)>& change) {
    company::Company c = company::current();
    change(c.settings());
    return c;
}

// The current company's settings changed by `change` as saving its record
// changes them: the context's typed settings, and the named globals
// filled from them (CurrentCompany puts those back at its end).
inline void changeCurrentSettings(const std::function<void(company::CompanySettings&)>& change) {
    company::CompanySettings s = company::current().settings();
    change(s);
    company::updateCurrentSettings(s);
}

// The same for the scope: the settings before come back at its end.
class ScopedCompanySettings {
public:
    explicit ScopedCompanySettings(const std::function<void(company::CompanySettings&)>& change)
        : previous_(company::current().settings()) {
        changeCurrentSettings(change);
    }
    ~ScopedCompanySettings() { company::updateCurrentSettings(previous_); }
    ScopedCompanySettings(const ScopedCompanySettings&) = delete;
    ScopedCompanySettings& operator=(const ScopedCompanySettings&) = delete;

private:
    company::CompanySettings previous_;
};

class TempCompany {
public:
    // The program folder and the folder of company 1 in a new folder under
    // `base`; the company, with `settings`, the current one (CurrentCompany);
    // the program's folder and title in its settings (rt/settings.h).
    explicit TempCompany(const std::string& base = "/tmp", company::CompanySettings settings = {}) {
        std::string tmpl = base + "/ctbcompXXXXXX";
        root_ = mkdtemp(tmpl.data());
        std::filesystem::create_directories(root_ / "prog");
        std::filesystem::create_directories(root_ / "AZ1");
        prgDir_.emplace((root_ / "prog").string() + "/", "Contabilita");
        context_ = company::Company(1, root_ / "AZ1", std::move(settings));
        current_.emplace(context_);
    }
    ~TempCompany() {
        dbf::closeAll();
        current_.reset();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempCompany(const TempCompany&) = delete;
    TempCompany& operator=(const TempCompany&) = delete;

    std::filesystem::path root() const { return root_; }
    std::filesystem::path company() const { return root_ / "AZ1"; }
    std::filesystem::path program() const { return root_ / "prog"; }
    const company::Company& context() const { return context_; }

private:
    std::filesystem::path root_;
    company::Company context_;
    std::optional<ScopedProgramSettings> prgDir_;
    std::optional<CurrentCompany> current_;
};

// Records the progress boxes of work done without windows (the wait box of
// a table's creation, the meter box): all a domain call may show.  Its
// messages and questions are results and callbacks, never boxes.
class ProgressBoxes {
public:
    struct Shown {
        std::string kind, text, caption;
    };
    ProgressBoxes() : saved_(prompts()) {
        auto show = [this](const char* kind) {
            return [this, kind](const std::string& t, const std::string& c) {
                shown.push_back({kind, t, c});
            };
        };
        Prompts& p = prompts();
        p.waitShow = show("wait");
        p.waitHide = [this] { ++waitsClosed; };
        p.meterShow = show("meter");
        p.meterSet = [this](int percent) { meterSteps.push_back(percent); };
        p.meterHide = [this] { ++metersClosed; };
    }
    virtual ~ProgressBoxes() { prompts() = saved_; }
    ProgressBoxes(const ProgressBoxes&) = delete;
    ProgressBoxes& operator=(const ProgressBoxes&) = delete;
    int count(const std::string& kind) const {
        int n = 0;
        for (auto& s : shown) n += s.kind == kind;
        return n;
    }
    const Shown* last(const std::string& kind) const {
        for (auto it = shown.rbegin(); it != shown.rend(); ++it)
            if (it->kind == kind) return &*it;
        return nullptr;
    }

    std::vector<Shown> shown;
    std::vector<int> meterSteps;   // the progress box's percentages, in order
    int metersClosed = 0;
    int waitsClosed = 0;

private:
    Prompts saved_;
};

using Fields = std::vector<std::pair<const char*, Value>>;

// Appends one record to a table of the current folder (or a path).
inline void addRecord(const std::string& table, const Fields& fields) {
    dbf::Area a = dbf::open(table);
    ASSERT_TRUE(a.used()) << table;
    ASSERT_TRUE(a.append()) << table;
    for (auto& [name, v] : fields) ASSERT_TRUE(a.put(name, v)) << table << "." << name;
    a.close();
}

// Bytes 10-11 of a table file: its record length.
inline int recordLengthOnDisk(const std::filesystem::path& file) {
    FILE* f = fopen(file.c_str(), "rb");
    if (!f) return -1;
    unsigned char h[12] = {};
    size_t n = fread(h, 1, 12, f);
    fclose(f);
    return n == 12 ? h[10] | (h[11] << 8) : -1;
}

}  // namespace ctb::testing
