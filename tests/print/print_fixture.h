/*
 * Sets up a shared gtest fixture for the print tests. Each test gets two installed fake printers:
 * Ufficio at 300 dpi with offsets 50 and 60, and Magazzino Laser at 600 dpi. It also gets a fresh
 * folder of its own exported as TMPDIR, and a harness that turns each reported message into a test
 * failure. A program runner records every argv list in programs and returns 0 in place of running
 * anything. TearDown undoes all of this: it closes open previews and pumps events while the
 * printers and runner are still installed, checks that no scripted answers remain, then restores
 * TMPDIR and deletes the folder.
 */
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kit/printer.h"
#include "kit/shell.h"
#include "kit/testing.h"
#include "kit/window.h"
#include "print/preview.h"
#include "print/printer.h"

namespace kt = ctb::kit::testing;

// Fake printers, a temporary folder of the test's own as TMPDIR (so that
// anything left behind is seen), the harness, and programs never started.
class PrintTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ctb::kit::InitApplication(); }
    void SetUp() override {
        harness = std::make_unique<kt::Harness>([](const std::string& s) { ADD_FAILURE() << s; });
        ctb::kit::FakePrinter office;
        office.name = "Ufficio";
        office.dpiX = office.dpiY = 300;
        office.offsetX = 50;
        office.offsetY = 60;
        ctb::kit::FakePrinter laser;
        laser.name = "Magazzino Laser";
        laser.dpiX = laser.dpiY = 600;
        ctb::kit::InstallFakePrinters({office, laser});
        // The folder name joins the process id and the test name, so separate processes and
        // separate tests get separate folders. remove_all first clears anything left from an
        // earlier run with the same name.
        tmp = std::filesystem::temp_directory_path() /
              ("print_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(tmp);
        std::filesystem::create_directories(tmp);
        // The old value is kept together with a flag, because an unset TMPDIR and an empty one
        // differ and TearDown must restore whichever it was.
        const char* old = std::getenv("TMPDIR");
        oldTmp = old ? old : "";
        hadTmp = old != nullptr;
        ::setenv("TMPDIR", tmp.c_str(), 1);
        ctb::kit::setProgramRunner([this](const std::vector<std::string>& argv) {
            programs.push_back(argv);
            return 0;
        });
    }
    void TearDown() override {
        // Previews are closed and pending events pumped before the runner and fake printers are
        // removed and before the folder is deleted.
        for (auto& p : ctb::print::OpenPreviews()) p->Close();
        kt::pump();
        ctb::kit::setProgramRunner({});
        ctb::kit::RemoveFakePrinters();
        EXPECT_EQ(harness->pending(), 0u) << "scripted answers left unused";
        harness.reset();
        if (hadTmp) ::setenv("TMPDIR", oldTmp.c_str(), 1);
        else ::unsetenv("TMPDIR");
        std::filesystem::remove_all(tmp);
    }
    // Page files (and their folders) left under the temporary folder.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        // Walks the whole tree, so page files inside nested page folders are found too. A path
        // counts if it contains contabilita-stampa anywhere or ends in .emf.
        for (auto& e : std::filesystem::recursive_directory_iterator(tmp)) {
            std::string n = e.path().string();
            if (n.find("contabilita-stampa") != std::string::npos || e.path().extension() == ".emf")
                out.push_back(n);
        }
        return out;
    }
    // A recorded document of n pages, one text line per page plus a rule.
    std::shared_ptr<ctb::print::TPrinter> recorded(int n, const std::string& doc = "Registro IVA") {
        // The tests using this expect (doc, false, true) to record pages into files listed in
        // aMeta, one file per page, instead of sending them to a fake job.
        auto p = ctb::print::TPrinter::New(doc, false, true);
        auto font = p->Font("Courier New", 10);
        for (int i = 1; i <= n; ++i) {
            p->StartPage();
            p->Say(100, 100, "Pagina " + std::to_string(i), font);
            p->Line(200, 100, 200, 1000);
            p->EndPage();
        }
        return p;
    }
    const std::vector<ctb::kit::FakeJob>& jobs() const { return ctb::kit::FakeJobs(); }

    std::unique_ptr<kt::Harness> harness;
    std::filesystem::path tmp;
    std::string oldTmp;
    bool hadTmp = false;
    std::vector<std::vector<std::string>> programs;
};
