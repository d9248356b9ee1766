// Test helpers: a fresh program folder with one company folder made
// current, scripted answers for the questions, and small record writers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dbf/engine.h"
#include "rt/globals.h"
#include "rt/paths.h"
#include "rt/prompt.h"
#include "support/guards.h"

namespace ctb::testing {

class TempCompany {
public:
    // The program and company folders in a new folder under `base`.
    explicit TempCompany(const std::string& base = "/tmp") {
        std::string tmpl = base + "/ctbcompXXXXXX";
        root_ = mkdtemp(tmpl.data());
        previous_ = std::filesystem::current_path();
        std::filesystem::create_directories(root_ / "prog");
        std::filesystem::create_directories(root_ / "AZ1");
        std::filesystem::current_path(root_ / "AZ1");
        // Names without a folder are the company's, whatever an earlier
        // test of this process left as the data folder.
        previousData_ = dataFolder();
        setDataFolder(root_ / "AZ1");
        prgDir_.emplace("PRG_DIR", Value((root_ / "prog").string() + "/"));
        prgTit_.emplace("PRG_TIT", Value("Contabilita"));
        aziCod_.emplace("AZI_COD", Value(1));
    }
    ~TempCompany() {
        dbf::closeAll();
        setDataFolder(previousData_);
        std::filesystem::current_path(previous_);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    std::filesystem::path root() const { return root_; }
    std::filesystem::path company() const { return root_ / "AZ1"; }
    std::filesystem::path program() const { return root_ / "prog"; }

private:
    std::filesystem::path root_, previous_, previousData_;
    std::optional<ScopedGlobal> prgDir_, prgTit_, aziCod_;
};

// Records every message and question; answers questions as told.
class ScriptedPrompts {
public:
    struct Shown {
        std::string kind, text, caption;
    };
    ScriptedPrompts() : saved_(prompts()) {
        auto show = [this](const char* kind) {
            return [this, kind](const std::string& t, const std::string& c) {
                shown.push_back({kind, t, c});
            };
        };
        auto ask = [this](const char* kind) {
            return [this, kind](const std::string& t, const std::string& c) {
                shown.push_back({kind, t, c});
                return answer;
            };
        };
        Prompts& p = prompts();
        p.info = show("info");
        p.alert = show("alert");
        p.stop = show("stop");
        p.yesNo = ask("yesNo");
        p.noYes = ask("noYes");
        p.retryCancel = ask("retryCancel");
        p.waitShow = show("wait");
        p.waitHide = [this] { ++waitsClosed; };
        p.meterShow = show("meter");
        p.meterSet = [this](int percent) { meterSteps.push_back(percent); };
        p.meterHide = [this] { ++metersClosed; };
    }
    ~ScriptedPrompts() { prompts() = saved_; }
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

    bool answer = false;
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
