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
// them.  At the end the company of the scope around it (the CurrentCompany
// it was made in; none at the outermost) is current again, and each of
// those globals comes back.
class CurrentCompany {
public:
    explicit CurrentCompany(company::Company c) : company_(std::move(c)), outer_(innermost()) {
        // The names the settings are published under, found on an empty map.
        const Globals before = globals();
        globals().clear();
        company_.settings().publish();
        std::vector<std::string> names = globals().names();
        globals() = before;
        names.push_back("AZI_COD");
        for (const std::string& n : names) saved_.push_back({n, before.has(n), before.get(n)});
        company_.settings().publish();
        globals().set("AZI_COD", Value(static_cast<int64_t>(company_.code())));
        company::makeCurrent(company_);
        setDataFolder(company_.folder());   // as the windows follow the company made current
        innermost() = this;
    }
    ~CurrentCompany() {
        for (const Saved& s : saved_) {
            if (s.had) globals().set(s.name, s.value);
            else globals().remove(s.name);
        }
        innermost() = outer_;
        company::makeCurrent(outer_ ? outer_->company_ : company::Company());
        setDataFolder(company::current().folder());
    }
    CurrentCompany(const CurrentCompany&) = delete;
    CurrentCompany& operator=(const CurrentCompany&) = delete;

    const company::Company& company() const { return company_; }
    // Its settings replaced as saving its record replaces them: the
    // current company's, and the named globals filled from them.
    void changeSettings(const company::CompanySettings& s) {
        company_.settings() = s;
        company::updateCurrentSettings(s);
    }

private:
    struct Saved {
        std::string name;
        bool had;
        Value value;
    };
    // The scope made last and not yet ended.
    static CurrentCompany*& innermost() {
        static CurrentCompany* c = nullptr;
        return c;
    }
    company::Company company_;
    CurrentCompany* outer_;
    std::vector<Saved> saved_;
};

// The settings of `scope`'s company changed by `change` for the scope; the
// settings before come back at its end.
class ScopedCompanySettings {
public:
    ScopedCompanySettings(CurrentCompany& scope, const std::function<void(company::CompanySettings&)>& change)
        : scope_(scope), previous_(scope.company().settings()) {
        company::CompanySettings s = previous_;
        change(s);
        scope_.changeSettings(s);
    }
    ~ScopedCompanySettings() { scope_.changeSettings(previous_); }
    ScopedCompanySettings(const ScopedCompanySettings&) = delete;
    ScopedCompanySettings& operator=(const ScopedCompanySettings&) = delete;

private:
    CurrentCompany& scope_;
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
    // The company with its settings changed by `change` (for a
    // CurrentCompany of a test's own settings).
    company::Company contextWith(const std::function<void(company::CompanySettings&)>& change) const {
        company::Company c = context_;
        change(c.settings());
        return c;
    }
    // The company's settings changed by `change` as saving its record
    // changes them: the context's, and those of the current company, which
    // it is, with the named globals filled from them (CurrentCompany puts
    // those back at its end).
    void changeSettings(const std::function<void(company::CompanySettings&)>& change) {
        change(context_.settings());
        current_->changeSettings(context_.settings());
    }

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
