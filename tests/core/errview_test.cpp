// The error-table viewer over ERRORI.DBF, driven through its buttons.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/errorsys.h"
#include "core/errview.h"
#include "dbf/engine.h"
#include "kit/bitmap.h"
#include "kit/gdi.h"
#include "kit/messages.h"
#include "kit/testing.h"
#include "kit/window.h"

using namespace ctb;
using namespace ctb::core;
namespace kt = ctb::kit::testing;
namespace fs = std::filesystem;

namespace {
// Creates the per-process folder and points the error path at it, then restores the path and
// deletes the folder on destruction, even when an ASSERT leaves the test early.
struct ErrorFolder {
    fs::path dir = fs::temp_directory_path() / ("ctb_errview_" + std::to_string(::getpid()));
    std::string old;
    ErrorFolder() {
        fs::create_directories(dir);
        old = SETERRORPATH(dir.string() + "/");
    }
    ~ErrorFolder() {
        SETERRORPATH(old);
        fs::remove_all(dir);
    }
};

// Walks the direct children through GW_CHILD and then GW_HWNDNEXT, and returns the first exact
// text match, or nullptr when none matches.
kit::HWND childWithText(kit::HWND dlg, const std::string& text) {
    for (kit::HWND c = kit::GetWindow(dlg, kit::GW_CHILD); c; c = kit::GetWindow(c, kit::GW_HWNDNEXT))
        if (kit::GetWindowText(c) == text) return c;
    return nullptr;
}
std::vector<std::string> childTexts(kit::HWND dlg) {
    std::vector<std::string> out;
    for (kit::HWND c = kit::GetWindow(dlg, kit::GW_CHILD); c; c = kit::GetWindow(c, kit::GW_HWNDNEXT))
    {
        std::string t = kit::GetWindowText(c);   // fixed-width fields keep their padding
        // For an all-space or empty text, find_last_not_of gives npos, and npos + 1 wraps to 0, so
        // the whole string is erased.
        t.erase(t.find_last_not_of(' ') + 1);
        out.push_back(t);
    }
    return out;
}
// Whole-line match only; partial text does not count.
bool hasText(const std::vector<std::string>& v, const std::string& t) {
    return std::find(v.begin(), v.end(), t) != v.end();
}
}  // namespace

// With no ERRORI.DBF in the folder, one box is shown, answered by the scripted ok, and VIEWERRORS
// returns false.
TEST(ErrorViewer, MissingTableIsReported) {
    ErrorFolder f;
    kt::Harness h;
    h.ok();
    EXPECT_FALSE(VIEWERRORS());
    ASSERT_EQ(h.boxes().size(), 1u);
    EXPECT_EQ(h.boxes()[0].text, "The error log file is missing");
    EXPECT_EQ(h.boxes()[0].caption, "error Log");
}

TEST(ErrorViewer, BrowsesTheRecords) {
    ErrorFolder f;
    // PICTURE is never filled in, which is why View Image is expected to be disabled.
    std::vector<dbf::FieldInfo> fields = {{"DATE", 'D', 8, 0},   {"TIME", 'C', 8, 0},  {"ERROR", 'C', 40, 0},
                                          {"DESCRIPT", 'M', 10, 0}, {"USER", 'C', 20, 0}, {"COMP", 'C', 20, 0},
                                          {"PICTURE", 'C', 40, 0}};
    std::string table = (f.dir / "ERRORI.DBF").string();
    ASSERT_TRUE(dbf::createTable(table, fields));
    {
        auto a = dbf::open(table);
        ASSERT_TRUE(a.used());
        const char* errs[] = {"Divisione per zero", "Variabile inesistente"};
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(a.append());
            EXPECT_TRUE(a.put("DATE", Value(Date::fromYmd(2026, 3, 10 + i))));
            EXPECT_TRUE(a.put("TIME", Value("10:0" + std::to_string(i) + ":00")));
            EXPECT_TRUE(a.put("ERROR", Value(errs[i])));
            EXPECT_TRUE(a.put("DESCRIPT", Value(std::string("Dettaglio ") + errs[i])));
            EXPECT_TRUE(a.put("USER", Value("Mario")));
            EXPECT_TRUE(a.put("COMP", Value("PC1")));
        }
        a.close();
    }
    kt::Harness h;
    h.ok().ok();   // "End of File", then the print answer
    std::vector<std::string> first, last;
    bool imageEnabled = true;
    h.onDialog([&](kit::HWND dlg) {
        kt::pump();
        first = childTexts(dlg);
        imageEnabled = kit::IsWindowEnabled(childWithText(dlg, "View Image"));
        // With two records, the first click moves to the second record and the second click runs
        // past the end, which raises the "End of File" box.
        kt::click(childWithText(dlg, "  >  "), 5, 5);
        kt::click(childWithText(dlg, "  >  "), 5, 5);
        kt::pump();
        last = childTexts(dlg);
        // Print with no printer available raises the second scripted box.
        kt::click(childWithText(dlg, "Print"), 5, 5);
        kt::click(childWithText(dlg, "Close"), 5, 5);
    });
    EXPECT_TRUE(VIEWERRORS());
    EXPECT_TRUE(hasText(first, "Error description  : Divisione per zero"));
    EXPECT_TRUE(hasText(first, "User/PC            : Mario/PC1"));
    EXPECT_TRUE(hasText(first, "Dettaglio Divisione per zero"));
    EXPECT_FALSE(imageEnabled);
    EXPECT_TRUE(hasText(last, "Error description  : Variabile inesistente"));
    ASSERT_EQ(h.boxes().size(), 2u);
    EXPECT_EQ(h.boxes()[0].text, "End of File");
    EXPECT_EQ(h.boxes()[1].text, "Nessuna stampante disponibile");
    EXPECT_TRUE(h.unexpected().empty());
    EXPECT_FALSE(dbf::area("ERRORI").used());   // closed afterwards
}

TEST(ErrorViewer, PictureHelpers) {
    ErrorFolder f;
    // A missing image reports a size of zero by zero.
    EXPECT_EQ(FISIZE((f.dir / "nessuna.bmp").string()), (std::array<int, 2>{0, 0}));
    kit::HBITMAP b = kit::CreateBitmap(20, 10, 1, 32, nullptr);
    ASSERT_NE(b, nullptr);
    // The file is written into the error folder. The extension keeps the given case for "png", but
    // "bmp" becomes ".BMP", and only the one file is created.
    EXPECT_EQ(SAVEBMP(b, "shot", "png"), "shot.png");
    EXPECT_TRUE(fs::exists(f.dir / "shot.png"));
    EXPECT_FALSE(fs::exists(f.dir / "shot.BMP"));
    EXPECT_EQ(FISIZE((f.dir / "shot.png").string()), (std::array<int, 2>{20, 10}));
    EXPECT_EQ(SAVEBMP(b, "raw", "bmp"), "raw.BMP");
    EXPECT_TRUE(fs::exists(f.dir / "raw.BMP"));
    kit::DeleteObject(b);

    kt::Harness h;
    h.ok();
    // With a null bitmap and a missing file, the viewer shows a box instead of a picture.
    SHOWERRPIC(nullptr, "manca.jpg", "Errore");
    ASSERT_EQ(h.boxes().size(), 1u);
    EXPECT_EQ(h.boxes()[0].text, "No Graphics Available");
    EXPECT_EQ(h.boxes()[0].caption, "Graphic Error");
}
