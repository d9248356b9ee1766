// The municipalities register window and record dialog: the list window's
// title, keys and search, the dialog in its four modes, the cadastral code
// kept unique (in one dialog and between processes adding at once), the
// name cleared to leave without saving, and the list print.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "support/layout_check.h"
#include "browse/wbrowse.h"
#include "company/comuni.h"
#include "tables/genarc.h"
#include "tables/schema.h"
#include "company/ui/comuni.h"
#include "comuni_util.h"
#include "core/window.h"
#include "kit/messages.h"
#include "registers/dialogs.h"
#include "registers/listprint.h"
#include "registers/register.h"
#include "registers/regwindow.h"
#include "rt/prompt.h"
#include "rt/routines.h"
#include "rt/text.h"
#include "support/fork.h"
#include "support/temp_company.h"
#include "support/window_fixture.h"

using namespace ctb;
using namespace ctb::company;
using namespace ctb::tables;
using namespace ctb::kit;
using namespace ctb::registers;

namespace {

// In a child process: quiet boxes and the municipalities table open as a
// register's descriptor (alias "CIT"); nullptr when it does not open.
DescPtr childRegister(const std::string& file) {
    prompts() = Prompts::defaults();
    prompts().info = prompts().stop = [](const std::string&, const std::string&) {};
    RegisterSpec s;
    s.prefix = "CIT_";
    s.singular = "Comune";
    s.plural = "Comuni";
    s.code = {CodeKind::Text, 1, "CODICE"};
    DescPtr d = makeDesc(s);
    dbf::OpenOptions o;
    o.alias = "CIT";
    d->cAlias = "CIT";
    return dbf::open(file, o) ? d : nullptr;
}

// A dialog's buffer as the machinery sees it.
struct ChildEdit : EditBuffer {
    ComuneBuffer b;
    Value code() const override { return Value(b.ACODICE); }
    void setCode(const Value&) override {}
};

class ComuniRegisterTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        company.emplace();
        const TableDef* t = findTable("COMUNI");
        ASSERT_GE(createTable(*t, {}, true), 1);
        for (auto [cod, name, prov] : std::vector<std::array<const char*, 3>>{
                 {"H501", "ROMA", "RM"}, {"F205", "MILANO", "MI"}, {"L219", "TORINO", "TO"}})
            ctb::testing::addRecord(comuniFile(),
                                    {{"CODICE", Value(cod)}, {"COMUNE", Value(name)}, {"PROV", Value(prov)}});
        ASSERT_EQ(rebuildIndex(*t, {}).value_or(-1L), 3);
        ui::registerComuniRoutines();
    }
    void TearDown() override {
        if (desc && desc->wnd()) DestroyWindow(desc->wnd()->hWnd);
        desc.reset();
        dbf::closeAll();
        KitTest::TearDown();
        company.reset();
    }
    // The list window, with its descriptor.
    void openWindow() {
        ASSERT_TRUE(ui::townsWindow());
        desc = registers::lastListWindow();
        ASSERT_TRUE(desc);
    }
    std::vector<std::string> all() { return company::testing::listComuni(); }
    std::string current() { return rtrim(desc->area().get("COMUNE").asText()); }

    std::optional<ctb::testing::TempCompany> company;
    DescPtr desc;
};

TEST_F(ComuniRegisterTest, ListWindowTitleKeysAndSearch) {
    openWindow();
    EXPECT_EQ(desc->wnd()->GetText(), "ARCHIVIO COMUNI - [ 3 Comuni ]");
    auto* list = desc->brw();
    ASSERT_TRUE(list);
    list->Display();
    EXPECT_EQ(list->aShown[0], (std::vector<std::string>{"Comune", "Prov.", "C.A.P.", "Codice", "Cod.Reg.",
                                                         "Cod.Prov.", "Cod.Com."}));
    EXPECT_EQ(current(), "MILANO");   // name order, first record
    // The letter T opens the search with "T"; ORINO completes it.
    harness->onDialog([](HWND dlg) {
        EXPECT_EQ(GetWindowText(dlg), "Ricerca Comune");
        kt::typeText("ORINO");
        kt::pressKey(VK_RETURN);
    });
    kt::pressKey('T', kt::None, list->hWnd);
    EXPECT_EQ(current(), "TORINO");
    // Digits are a code: sought as text in the code order.
    harness->onDialog([](HWND) { kt::pressKey(VK_RETURN); });
    searchRegister(desc, 0);   // an empty search: the first name
    EXPECT_EQ(desc->area().order(), 2);
    // Space switches to the code order and back.
    kt::pressKey(VK_SPACE, kt::None, list->hWnd);
    EXPECT_EQ(desc->area().order(), 1);
    kt::pressKey(VK_SPACE, kt::None, list->hWnd);
    EXPECT_EQ(desc->area().order(), 2);
}

TEST_F(ComuniRegisterTest, RecordDialogInItsFourModes) {
    openWindow();
    HWND list = desc->brw()->hWnd;
    // F4: shown, nothing editable, only "&ESCI".
    harness->onDialog([](HWND dlg) {
        EXPECT_EQ(GetWindowText(dlg), "Visualizza Comune");
        const std::vector<std::string> bad = ctb::testing::outside(dlg);   // nothing cut off
        EXPECT_TRUE(bad.empty()) << ::testing::PrintToString(bad);
        EXPECT_FALSE(findChildByText(dlg, "&SALVA"));
        EXPECT_TRUE(clickChild(dlg, "&ESCI"));
    });
    kt::pressKey(VK_F4, kt::None, list);
    // F2 on MILANO: the province changed and saved.
    harness->onDialog([](HWND dlg) {
        EXPECT_EQ(GetWindowText(dlg), "Modifica Comune");
        kt::pressKey(VK_TAB);
        kt::typeText("mb");
        EXPECT_TRUE(clickChild(dlg, "&AGGIORNA"));
    });
    harness->ok();
    kt::pressKey(VK_F2, kt::None, list);
    EXPECT_EQ(harness->boxes().back().text, "Modifiche Salvate !");
    EXPECT_EQ(all()[0], "F205 MILANO MB");
    // F3: deleted and gone from the list.
    harness->onDialog([](HWND dlg) {
        EXPECT_EQ(GetWindowText(dlg), "Cancella Comune");
        EXPECT_TRUE(clickChild(dlg, "&CANCELLA"));
    });
    harness->ok();
    kt::pressKey(VK_F3, kt::None, list);
    EXPECT_EQ(harness->boxes().back().text, "Comune Cancellato !");
    EXPECT_EQ(all(), (std::vector<std::string>{"H501 ROMA RM", "L219 TORINO TO"}));
    EXPECT_EQ(desc->wnd()->GetText(), "ARCHIVIO COMUNI - [ 2 Comuni ]");   // the title follows
    // F1: a code already in use is refused and the dialog stays open with
    // what was typed; another code is then saved.
    harness->onDialog([](HWND dlg) {
        EXPECT_EQ(GetWindowText(dlg), "Nuovo Comune");
        kt::typeText("ROMA NORD");
        kt::pressKey(VK_TAB);
        kt::typeText("RM");
        kt::pressKey(VK_TAB);
        kt::pressKey(VK_TAB);
        kt::typeText("H501");
        EXPECT_TRUE(clickChild(dlg, "&SALVA"));   // refused: in use
        EXPECT_TRUE(IsWindow(dlg));
        kt::pressKey(VK_HOME);
        kt::typeText("X999");
        EXPECT_TRUE(clickChild(dlg, "&SALVA"));
    });
    harness->ok().ok();
    kt::pressKey(VK_F1, kt::None, list);
    ASSERT_GE(harness->boxes().size(), 2u);
    EXPECT_NE(harness->boxes()[harness->boxes().size() - 2].text.find("H501"), std::string::npos);
    EXPECT_EQ(harness->boxes().back().text, "Comune Salvato !");
    EXPECT_EQ(all(), (std::vector<std::string>{"H501 ROMA RM", "X999 ROMA NORD RM", "L219 TORINO TO"}));
    EXPECT_EQ(desc->wnd()->GetText(), "ARCHIVIO COMUNI - [ 3 Comuni ]");
}

TEST_F(ComuniRegisterTest, ClearingTheNameLeavesWithoutSaving) {
    openWindow();
    harness->onDialog([](HWND) {
        kt::pressKey(VK_TAB);   // leaving the empty name closes the dialog
    });
    kt::pressKey(VK_F1, kt::None, desc->brw()->hWnd);
    EXPECT_EQ(all().size(), 3u);
    EXPECT_TRUE(harness->boxes().empty());
}

TEST_F(ComuniRegisterTest, ListPrintWalksTheWholeListAndComesBack) {
    openWindow();
    (void)desc->area().seek(Value("ROMA"));
    ListReport seen;
    std::vector<std::vector<std::string>> lines;
    auto old = setListPrinter([&](const ListReport& r, bool preview) {
        seen = r;
        std::vector<std::string> cells;
        while (r.nextLine(cells)) {
            lines.push_back(cells);
            cells.clear();
        }
        EXPECT_TRUE(preview);
        return true;
    });
    kt::pressKey(VK_F5, kt::None, desc->brw()->hWnd);
    setListPrinter(old);
    EXPECT_EQ(seen.title1, "ARCHIVIO COMUNI - [ 3 Comuni ]");
    ASSERT_EQ(seen.columns.size(), 7u);
    EXPECT_EQ(seen.columns[0].chars, 35);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0][0], "MILANO");
    EXPECT_EQ(lines[2][3], "L219");
    EXPECT_EQ(current(), "ROMA");
}

TEST_F(ComuniRegisterTest, ProcessesAddingTheSameCodesAtOnceStoreEachOnce) {
    dbf::closeAll();
    const std::string file = comuniFile();
    auto results = ctb::testing::runChildren(4, [file](int child) {
        DescPtr d = childRegister(file);
        if (!d) return 100;
        int saved = 0;
        for (int i = 0; i < 20; ++i) {
            // A dialog that reaches the writer by name, as townDialog does.
            ChildEdit e;
            e.b.ACODICE = padTo("Z" + std::to_string(100 + i), 4);
            e.b.ACOMUNE = padTo("FIGLIO " + std::to_string(child), 30);
            EditSession session;
            session.nMode = kNew;
            session.buffer = &e;
            d->session = &session;
            registerRoutine("CIT_REPL", [&e](std::span<const Value> a) {
                dbf::Area t = dbf::area(a[0].asText());
                return Value(writeComune(t, e.b).ok());
            });
            saved += saveDialogRecord(kNew, d) ? 1 : 0;
        }
        return saved;
    });
    int total = 0;
    for (int r : results) {
        EXPECT_LT(r, 100);
        total += r;
    }
    EXPECT_EQ(total, 20);   // each code saved by exactly one process
    std::multiset<std::string> codes;
    for (const std::string& r : all()) codes.insert(r.substr(0, r.find(' ')));
    EXPECT_EQ(codes.size(), 23u);
    for (const std::string& c : codes) EXPECT_EQ(codes.count(c), 1u) << c;
}

TEST_F(ComuniRegisterTest, ProcessesReCodingAtOnceNeverShareACode) {
    // Three stations each move their own municipality through the same
    // codes at once: a changed code is checked and written under the
    // append lock, so no two records ever end up with one code.
    dbf::closeAll();
    const std::string file = comuniFile();
    auto results = ctb::testing::runChildren(3, [file](int child) {
        DescPtr d = childRegister(file);
        if (!d) return 100;
        dbf::Area a = d->area();
        const uint32_t mine = uint32_t(child + 1);   // ROMA, MILANO, TORINO
        ChildEdit e;
        // A slow writer: the time between the code check and the commit
        // is where two stations would both pass the check.
        registerRoutine("CIT_REPL", [&e](std::span<const Value> x) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            dbf::Area t = dbf::area(x[0].asText());
            return Value(writeComune(t, e.b).ok());
        });
        int saved = 0;
        for (int i = 0; i < 12; ++i) {
            if (!a.goTo(mine)) return 101;
            EditSession session;
            session.nMode = kModify;
            session.buffer = &e;
            session.recNo = mine;
            session.original = recordValues(a);
            e.b = readComune(a);
            e.b.ACODICE = padTo("Z" + std::to_string(100 + i), 4);
            d->session = &session;
            saved += saveDialogRecord(kModify, d) ? 1 : 0;
            d->session = nullptr;
        }
        return saved;
    });
    for (int r : results) EXPECT_LT(r, 100);
    std::multiset<std::string> codes;
    for (const std::string& r : all()) codes.insert(r.substr(0, r.find(' ')));
    EXPECT_EQ(codes.size(), 3u);
    for (const std::string& c : codes) EXPECT_EQ(codes.count(c), 1u) << c;
}

}  // namespace
