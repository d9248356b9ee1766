// The company a piece of work is about: its folder (absolute: the company's
// own, or an archived year's inside it), its code and its settings, read
// once.  Domain entry points take it as their first argument; the company
// selection keeps the one the windows work on (`current`).
//
// Domain code names its tables through a context (open, path); only the
// windows name tables without a folder, and the window layer points the data
// folder of the path resolution (rt/paths.h) at the company the selection
// hands it.  The process's own current folder is never changed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tables/locking.h"
#include "company/settings.h"
#include "dbf/engine.h"

namespace ctb::company {

struct AziendaRecord;

class Company {
public:
    Company() = default;
    // The company `code` in `folder` (made absolute), with `settings`; its
    // own folder named `home` (the folder's name, "/" ended, when empty).
    Company(long code, const std::filesystem::path& folder, CompanySettings settings = {}, std::string home = {});

    long code() const { return code_; }
    const std::filesystem::path& folder() const { return folder_; }
    // The company's own folder as the company selection names it, "/" ended
    // (published as AZI_DBF): the same while it works in an archived year or
    // elsewhere (inFolder).  Empty for no context.
    const std::string& home() const { return home_; }
    const CompanySettings& settings() const { return settings_; }
    CompanySettings& settings() { return settings_; }
    // "GESTIONE <year>" for an archived year, blank for the current one.
    const std::string& archive() const { return archive_; }

    // The same company worked in another folder (an archived year, the
    // closing's work folders): code, settings and home kept.
    Company inFolder(const std::filesystem::path& folder, std::string archive = {}) const;

    // A file of the folder by its name as the program writes it ("PRINOTA",
    // "PRINOTA.DBF"), absolute, its letters as found on disk.
    std::filesystem::path path(std::string_view file) const;
    // A table of the folder opened as openTable opens it (locking.h).
    dbf::Area open(std::string_view table, bool exclusive, const tables::RetryRule& rule, bool withIndex = true) const;

private:
    long code_ = 0;
    std::filesystem::path folder_;
    std::string home_;
    std::string archive_;
    CompanySettings settings_;
};

// Why `folder` cannot be worked in (an errno: missing, not a folder, not
// searchable), 0 when it can.
int folderUnusable(const std::filesystem::path& folder);

// The settings of a company's record.
CompanySettings settingsOf(const AziendaRecord& r);

// The company the windows work on (no company: code 0, the program folder).
const Company& current();
// Makes `c` the current company (the data folder is the windows': the
// company selection hands the folder to them, CompanyUi::useFolder).  The
// named globals are not touched: the company selection fills them from the
// company's record before (and reads `c`'s settings back from them);
// `updateCurrentSettings` publishes a change of the settings.
void makeCurrent(Company c);
// The current company's settings replaced (its record was saved).
void updateCurrentSettings(const CompanySettings& s);

}  // namespace ctb::company
