// Reports on a fake printer: the pages a job printed, read back as text
// and line records, and a small row source the report walks.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kit/gdi_record.h"
#include "kit/printer.h"
#include "kit/testing.h"
#include "print/printer.h"
#include "report/report.h"
#include "support/guards.h"

namespace kt = ctb::kit::testing;

// One row of the source: a key and an amount.
struct Row {
    std::string key;
    long amount = 0;
};

class ReportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ctb::kit::InitApplication(); }
    void SetUp() override {
        harness = std::make_unique<kt::Harness>([](const std::string& s) { ADD_FAILURE() << s; });
        ctb::kit::FakePrinter a4;   // 300 dpi, A4, no unprintable margins: 2480 x 3507
        a4.name = "Ufficio";
        a4.dpiX = a4.dpiY = 300;
        ctb::kit::InstallFakePrinters({a4});
        tmp = std::make_unique<ctb::testing::ScopedTmpDir>(
            std::string("report_test_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        ctb::kit::RemoveFakePrinters();
        EXPECT_EQ(harness->pending(), 0u) << "scripted answers left unused";
        harness.reset();
        tmp.reset();
    }

    // The rows 1..n with keys from `keys` (cycled in runs of `run`).
    void rows(int n, std::vector<std::string> keys = {"A"}, int run = 1000000) {
        data.clear();
        for (int i = 1; i <= n; ++i) data.push_back({keys[size_t((i - 1) / run) % keys.size()], i});
        at = 0;
    }
    // Binds a report to the rows: skip steps the index, while = not past the end.
    void bind(ctb::report::TReport& r) {
        at = 0;
        r.bSkip = [this](long n) {
            long before = at;
            at = std::clamp<long>(at + n, 0, long(data.size()));
            return at - before;
        };
        r.bWhile = [this] { return at < long(data.size()); };
    }
    ctb::Value key() const { return at < long(data.size()) ? ctb::Value(data[size_t(at)].key) : ctb::Value(""); }
    ctb::Value amount() const {
        return at < long(data.size()) ? ctb::Value(int64_t(data[size_t(at)].amount)) : ctb::Value(int64_t(0));
    }

    // A direct-printing report of the rows with a key column (10 characters)
    // and an amount column (8, with total).
    std::shared_ptr<ctb::report::TReport> twoColumns(ctb::report::RptArgs a = {}) {
        using namespace ctb::report;
        a.lPrinter = true;
        if (a.cName.empty()) a.cName = "Prova";
        auto r = TReport::New(a);
        r->AddColumn(r->MakeColumn({.aTitle = {[] { return ctb::Value("Codice"); }},
                                    .aData = {[this] { return key(); }},
                                    .nSize = 10}));
        r->AddColumn(r->MakeColumn({.aTitle = {[] { return ctb::Value("Importo"); }},
                                    .aData = {[this] { return amount(); }},
                                    .nSize = 8,
                                    .aPicture = {"999999"},
                                    .lTotal = true}));
        bind(*r);
        return r;
    }

    const std::vector<ctb::kit::FakeJob>& jobs() const { return ctb::kit::FakeJobs(); }
    static std::vector<const ctb::kit::DrawRecord*> texts(const std::vector<ctb::kit::DrawRecord>& page) {
        std::vector<const ctb::kit::DrawRecord*> out;
        for (const auto& r : page)
            if (r.kind == ctb::kit::DrawRecord::Kind::Text) out.push_back(&r);
        return out;
    }
    static const ctb::kit::DrawRecord* text(const std::vector<ctb::kit::DrawRecord>& page, const std::string& t,
                                            int nth = 0) {
        for (const auto& r : page)
            if (r.kind == ctb::kit::DrawRecord::Kind::Text && r.utf8 == t && nth-- == 0) return &r;
        return nullptr;
    }
    static std::vector<const ctb::kit::DrawRecord*> lines(const std::vector<ctb::kit::DrawRecord>& page) {
        std::vector<const ctb::kit::DrawRecord*> out;
        for (const auto& r : page)
            if (r.kind == ctb::kit::DrawRecord::Kind::Line) out.push_back(&r);
        return out;
    }

    std::unique_ptr<kt::Harness> harness;
    std::unique_ptr<ctb::testing::ScopedTmpDir> tmp;
    std::vector<Row> data;
    long at = 0;
};

// A progress that cancels the report when it reaches a page.
class CancelAt : public ctb::report::ReportProgress {
public:
    explicit CancelAt(int page) : page_(page) {}
    void Run(ctb::report::TReport&, const std::function<void()>& play) override {
        ++runs;
        play();
    }
    void Page(ctb::report::TReport& r) override {
        pages.push_back(r.nPage);
        if (page_ && r.nPage >= page_) r.lBreak = true;
    }
    void Row(ctb::report::TReport&) override { ++rows; }
    int runs = 0;
    long rows = 0;
    std::vector<int> pages;

private:
    int page_;
};
