// A company context in a scratch folder: the folder made, the context made
// current (names without a folder resolve in its folder), the process's
// current folder and the named settings left alone.  At the end no company
// is current and the folder is removed.  `SeededContext` adds the seeded
// company's tables and records (support/seeded_company.h).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "company/context.h"
#include "rt/paths.h"
#include "tables/genarc.h"
#include "dbf/engine.h"
#include "support/seeded_company.h"

namespace ctb::testing {

class ScratchCompany {
public:
    explicit ScratchCompany(company::CompanySettings settings = {}, long code = 1, const std::string& base = "/tmp") {
        std::string tmpl = base + "/ctbctxXXXXXX";
        root_ = mkdtemp(tmpl.data());
        const std::filesystem::path folder = root_ / ("AZ" + std::to_string(code));
        std::filesystem::create_directories(folder);
        context_ = company::Company(code, folder, std::move(settings));
        makeCurrent();
    }
    ~ScratchCompany() {
        dbf::closeAll();
        company::makeCurrent(company::Company());
        setDataFolder({});
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    ScratchCompany(const ScratchCompany&) = delete;
    ScratchCompany& operator=(const ScratchCompany&) = delete;

    const company::Company& context() const { return context_; }
    const std::filesystem::path& folder() const { return context_.folder(); }
    // This one current again (after another was made).
    // The data folder follows it, as the windows' does.
    void makeCurrent() const {
        company::makeCurrent(context_);
        setDataFolder(context_.folder());
    }

private:
    std::filesystem::path root_;
    company::Company context_;
};

class SeededContext : public ScratchCompany {
public:
    explicit SeededContext(company::CompanySettings settings = seededSettings(), long code = 1)
        : ScratchCompany(std::move(settings), code) {
        ProgressBoxes quiet;   // the wait boxes of the creation
        for (const char* p : {"CLI", "FOR", "PIA", "CAU", "IVA", "REGIVA", "PRGIVA", "CES", "PNOTA"})
            tables::runCreate(p, folder(), true);
        EXPECT_TRUE(tables::rebuildCompanyIndexes(folder()));
        SeededCompany::seed();
    }
};

}  // namespace ctb::testing
