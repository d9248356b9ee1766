// The generic table window on a small table of its own (prefix "TSX"):
// names and layout helpers, the buttons wanted and their keys and menu,
// the text search and the column filter (typed text matched as data, the
// base condition kept), the save under the record lock, the balance and
// the list print.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "controls/bar.h"
#include "core/window.h"
#include "dbf/helpers.h"
#include "grid/xbrowse.h"
#include "kit/menu.h"
#include "kit/messages.h"
#include "kit/printer.h"
#include "registers/dialogs.h"
#include "registers/regwindow.h"
#include "registers/xbrw.h"
#include "rt/globals.h"
#include "rt/routines.h"
#include "rt/text.h"
#include "support/guards.h"
#include "support/window_fixture.h"

using namespace ctb;
using namespace ctb::registers;
using namespace ctb::kit;

namespace {

TEST(XbrwParts, NamesButtonsOrdersAndWidths) {
    struct NameCase {
        const char *title, *singular, *plural;
    };
    for (const NameCase& c : std::vector<NameCase>{{"Registrazione/i", "Registrazione", "Registrazioni"},
                                                   {"Agenda Impegni", "Agenda Impegni", "Agenda Impegni"},
                                                   {"Agenda \"X\"", "Agenda X", "Agenda X"}}) {
        std::string s, p;
        xbrwNames(c.title, s, p);
        EXPECT_EQ(s, c.singular) << c.title;
        EXPECT_EQ(p, c.plural) << c.title;
    }
    for (int d = 1; d <= 9; ++d) {
        EXPECT_TRUE(xbrwWanted(std::nullopt, d));
        EXPECT_EQ(xbrwWanted(std::string("1249"), d), d == 1 || d == 2 || d == 4 || d == 9) << d;
    }
    struct OrderCase {
        const char* search;
        int first, second;
        char k1, k2;
    };
    for (const OrderCase& c : std::vector<OrderCase>{{"AUTO", 1, 2, 'N', 'C'},
                                                     {"N1/C2", 1, 2, 'N', 'C'},
                                                     {"*C3/N12", 3, 12, 'C', 'N'},
                                                     {"_SRC", 1, 2, 'N', 'C'}}) {
        XbrwOrders o = xbrwOrders(c.search);
        EXPECT_EQ(o.first, c.first) << c.search;
        EXPECT_EQ(o.second, c.second) << c.search;
        EXPECT_EQ(o.firstKind, c.k1) << c.search;
        EXPECT_EQ(o.secondKind, c.k2) << c.search;
    }
    // Negative widths share the whole width among themselves; positive ones are percents.
    std::vector<XbrwCol> cols{{"a", "A", -1}, {"b", "B", -3}, {"c", "C", 25}};
    EXPECT_EQ(xbrwColumnWidth(cols, 0, 800), 200);
    EXPECT_EQ(xbrwColumnWidth(cols, 1, 800), 600);
    EXPECT_EQ(xbrwColumnWidth(cols, 2, 800), 200);
}

// SOCI: NOME C 30, NATO D, QUOTA N 8 2, ATTIVO L, DARE N 10 2, AVERE N 10 2;
// orders NOME, DTOS(NATO).
class XbrwTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        dir.emplace("xbrw");
        prgDir.emplace(dir->path().string() + "/", "Contabilita");
        file = (dir->path() / "SOCI").string();
        std::vector<dbf::FieldInfo> f{{"NOME", 'C', 30, 0},  {"NATO", 'D', 8, 0},   {"QUOTA", 'N', 8, 2},
                                      {"ATTIVO", 'L', 1, 0}, {"DARE", 'N', 10, 2}, {"AVERE", 'N', 10, 2}};
        ASSERT_TRUE(dbf::createTable(file, f));
        dbf::Area a = dbf::open(file, {.mode = dbf::OpenMode::Exclusive});
        struct Row {
            const char* name;
            const char* born;
            int quota;
            bool active;
            int dare, avere;
        };
        for (const Row& r : std::vector<Row>{{"Mario Rossi", "12-03-2013", 12, true, 100, 0},
                                             {"ROSSINI LUCA", "01-01-1990", 50, true, 0, 30},
                                             {"Bianchi", "12-03-2013", 12, false, 10, 0},
                                             {"Ro\"ma Srl", "05-05-2005", 7, true, 0, 0},
                                             {"Verdi", "06-06-2006", 99, false, 5, 5}}) {
            ASSERT_TRUE(a.append());
            ASSERT_TRUE(a.put("NOME", Value(std::string(r.name))));
            ASSERT_TRUE(a.put("NATO", Value(*Date::parse(r.born))));
            ASSERT_TRUE(a.put("QUOTA", Value(r.quota)));
            ASSERT_TRUE(a.put("ATTIVO", Value(r.active)));
            ASSERT_TRUE(a.put("DARE", Value(r.dare)));
            ASSERT_TRUE(a.put("AVERE", Value(r.avere)));
        }
        ASSERT_TRUE(a.rebuildIndex(std::vector<dbf::TagSpec>{{dbf::keyTagName(1), "UPPER(NOME)"},
                                                              {dbf::keyTagName(2), "DTOS(NATO)"}},
                                   false));
        a.close();
        registerRoutine("TSX_GET", [this](std::span<const Value> a) {
            gets.push_back(a[0].asDecimal().toString() + " " + a[1].asText() + (xbrwOf(a[2]) ? " button" : ""));
            return Value(true);
        });
        registerRoutine("TSX_REPL", [this](std::span<const Value> a) {
            dbf::Area t = dbf::area(a[0].asText());
            return Value(t.put("NOME", Value(newName)));
        });
    }
    void TearDown() override {
        if (p && p->wnd()) DestroyWindow(p->wnd()->hWnd);
        p.reset();
        for (auto n : {"TSX_GET", "TSX_REPL"}) unregisterRoutine(n);
        dbf::closeAll();
        KitTest::TearDown();
    }
    XbrwArgs args() {
        XbrwArgs a;
        a.cFile = file;
        a.aCols = {{"Nome", "NOME", 40, false, 1},
                   {"Nato", "NATO", 15, false, 2},
                   {"Quota", "TRANSFORM(#QUOTA,'999.99')", 15, true, 0},
                   {"Attivo", "IIF(#ATTIVO,'Si','No')", 10, false, 0}};
        a.cPrefix = "TSX";
        a.cTitle = "Cliente/i";
        a.cSearch = "AUTO";
        return a;
    }
    void open(XbrwArgs a) {
        p = openTableWindow(a);
        ASSERT_TRUE(p);
    }
    // The names shown, in the table's order.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        dbf::Area a = p->area();
        const uint32_t rec = a.recNo();
        for ((void)a.goTop(); !a.eof(); (void)a.skip(1)) out.push_back(rtrim(a.get("NOME").asText()));
        (void)a.goTo(rec);
        return out;
    }
    void search(const std::string& text) {
        harness->onDialog([text](HWND dlg) {
            EXPECT_EQ(GetWindowText(dlg), "Ricerca Cliente");
            kt::pressKey(VK_END, kt::Shift);
            kt::pressKey(VK_DELETE);
            kt::typeText(text);
            EXPECT_TRUE(clickChild(dlg, "&CERCA"));
        });
        EXPECT_TRUE(xbrwSearch(p).asBool());
    }

    std::optional<ctb::testing::ScopedTmpDir> dir;
    std::optional<ctb::testing::ScopedProgramSettings> prgDir;
    std::string file;
    XbrwPtr p;
    std::vector<std::string> gets;
    std::string newName = "NUOVO";
};

TEST_F(XbrwTest, WindowGridButtonsKeysAndMenu) {
    XbrwArgs a = args();
    a.cButtons = "1249";
    open(a);
    EXPECT_EQ(p->wnd()->GetText(), "Clienti");
    EXPECT_EQ(p->cSingular, "Cliente");
    ASSERT_TRUE(p->grid());
    // Opens in the first column's order; cells from fields and expressions.
    p->grid()->Display();
    ASSERT_GE(p->grid()->aShown.size(), 2u);
    EXPECT_EQ(p->grid()->aShown[0], (std::vector<std::string>{"Nome", "Nato", "Quota", "Attivo"}));
    EXPECT_EQ(rtrim(p->grid()->aShown[1][0]), "Bianchi");
    EXPECT_EQ(p->grid()->aShown[1][1], "12-03-2013");
    EXPECT_EQ(alltrim(p->grid()->aShown[1][2]), "12.00");
    EXPECT_EQ(p->grid()->aShown[1][3], "No");
    // Buttons 1, 2, 4 and 9 only, with their tooltips.
    for (int d = 1; d <= 9; ++d) EXPECT_EQ(p->button(d) != nullptr, d == 1 || d == 2 || d == 4 || d == 9) << d;
    EXPECT_EQ(p->button(1)->cToolTip, "[F1] Nuovo Cliente");
    EXPECT_EQ(p->button(9)->cToolTip, "[F12] Esporta Clienti");
    // Keys reach the module's dialog by name, with the button; F3 does nothing.
    HWND g = p->grid()->hWnd;
    for (UINT k : {VK_F1, VK_F2, VK_F3, VK_F4, VK_RETURN}) kt::pressKey(k, kt::None, g);
    EXPECT_EQ(gets, (std::vector<std::string>{"1 Nuovo Cliente button", "2 Modifica Cliente button",
                                              "4 Mostra Cliente button", "2 Modifica Cliente button"}));
    // The right-click menu holds the items of the buttons there.
    std::vector<std::string> items;
    harness->onPopup([&items](HMENU m) {
        for (int i = 0; i < GetMenuItemCount(m); ++i) {
            const std::string t = GetMenuString(m, UINT(i), MF_BYPOSITION);
            if (!t.empty()) items.push_back(t);
        }
        return 0u;
    });
    xbrwMenu(10, 10, p);
    EXPECT_EQ(items, (std::vector<std::string>{"&Nuovo\tF1", "&Modifica\tF2", "M&ostra\tF4", "&Export dati\tF12",
                                               "Chiudi &finestra\tESC"}));
    // Space switches between orders 1 and 2.
    EXPECT_EQ(p->area().order(), 1);
    kt::pressKey(VK_SPACE, kt::None, g);
    EXPECT_EQ(p->area().order(), 2);
    kt::pressKey(VK_SPACE, kt::None, g);
    EXPECT_EQ(p->area().order(), 1);
    // The export goes to the grid's export.
    int exports = 0;
    auto old = setXbrwExporter([&exports](grid::TXBrowse&, bool calc) { exports += calc ? 10 : 1; });
    kt::pressKey(VK_F12, kt::None, g);
    EXPECT_EQ(exports, 1);
    setXbrwExporter(old);
}

TEST_F(XbrwTest, TextSearchMatchesTypedTextAsData) {
    XbrwArgs a = args();
    a.cFilter = "QUOTA < 99";   // Verdi is never shown
    open(a);
    struct Case {
        const char* text;
        std::vector<std::string> shown;
    };
    const std::vector<std::string> all{"Bianchi", "Mario Rossi", "Ro\"ma Srl", "ROSSINI LUCA"};
    for (const Case& c : std::vector<Case>{
             {"rossi", {"Mario Rossi", "ROSSINI LUCA"}},        // any case, anywhere in the name
             {"12-03-2013", {"Bianchi", "Mario Rossi"}},         // a date: the date columns
             {"12", {"Bianchi", "Mario Rossi"}},                 // a number: the numeric columns
             {"RO\"MA", {"Ro\"ma Srl"}},                         // a quote is a character
             {"\" .OR. .T. .OR. \"", {}},                        // an expression is text
             {"", all}}) {                                       // empty: the base condition alone
        search(c.text);
        EXPECT_EQ(names(), c.shown) << c.text;
    }
    // A search replaces the one before.
    search("BIANCHI");
    search("VERDI");
    EXPECT_TRUE(names().empty());
    // A letter typed on the grid starts the search with it.
    harness->onDialog([](HWND dlg) {
        kt::typeText("OSSINI");
        EXPECT_TRUE(clickChild(dlg, "&CERCA"));
    });
    kt::pressKey('R', kt::None, p->grid()->hWnd);
    EXPECT_EQ(names(), (std::vector<std::string>{"ROSSINI LUCA"}));
    // "&ESCI" changes nothing.
    harness->onDialog([](HWND dlg) { EXPECT_TRUE(clickChild(dlg, "&ESCI")); });
    (void)xbrwSearch(p);
    EXPECT_EQ(names(), (std::vector<std::string>{"ROSSINI LUCA"}));
}

TEST_F(XbrwTest, ColumnFilterByKindWithTheBaseCondition) {
    XbrwArgs a = args();
    a.cFilter = "QUOTA < 99";
    open(a);
    dbf::Area t = p->area();
    auto cols = xbrwSearchableColumns(p->aCols, t);
    ASSERT_EQ(cols.size(), 3u);   // NOME, NATO, QUOTA (the logical is not searchable)
    EXPECT_EQ(cols[2].header, "Quota");
    struct Case {
        int col;
        const char* text;
        bool set;
        std::vector<std::string> shown;
    };
    for (const Case& c : std::vector<Case>{
             {0, "RO\"", true, {"Ro\"ma Srl"}},           // text: begins with, in capitals
             {0, "ROSSI", true, {"ROSSINI LUCA"}},
             {0, "ossi", true, {}},
             {1, "12-03-2013", true, {"Bianchi", "Mario Rossi"}},
             {1, "31-02-2013", false, {}},                 // not a date: nothing changes
             {2, " 12", true, {"Bianchi", "Mario Rossi"}},  // TRANSFORM: text kind, begins with
             {2, "99", true, {}}}) {                        // the base condition still holds
        auto test = xbrwFilterTest(p, cols[size_t(c.col)], c.text);
        EXPECT_EQ(test.has_value(), c.set) << c.text;
        if (!test) continue;
        xbrwApplyFilter(p, *test);
        EXPECT_EQ(names(), c.shown) << c.text;
    }
    // Through the dialog: the first column, text "Mar".
    harness->onDialog([](HWND dlg) {
        EXPECT_EQ(GetWindowText(dlg), "Filtro Cliente");
        kt::pressKey(VK_TAB);
        kt::typeText("MAR");
        EXPECT_TRUE(clickChild(dlg, "ATTIVA FILTRO"));
    });
    EXPECT_TRUE(xbrwFilter(p, p->cBaseFilter));
    EXPECT_EQ(names(), (std::vector<std::string>{"Mario Rossi"}));
    harness->onDialog([](HWND dlg) {
        EXPECT_TRUE(clickChild(dlg, "ATTIVA FILTRO"));   // no text: the base condition alone
    });
    EXPECT_TRUE(xbrwFilter(p, p->cBaseFilter));
    EXPECT_EQ(names().size(), 4u);
    harness->onDialog([](HWND dlg) { EXPECT_TRUE(clickChild(dlg, "ANNULLA")); });
    EXPECT_FALSE(xbrwFilter(p, p->cBaseFilter));
}

TEST_F(XbrwTest, SaveUnderTheRecordLockAndBalance) {
    XbrwArgs a = args();
    a.aSaldo = XbrwSaldo{"Saldo", "DARE", "AVERE"};
    open(a);
    EXPECT_EQ(xbrwBalanceText(p), "Saldo 80,00");
    // Another station holds Bianchi's record: a modify writes nothing.
    dbf::Area other = dbf::open(file, {.alias = "OTHER"});
    ASSERT_TRUE(other);
    ASSERT_TRUE(other.goTo(3));
    ASSERT_TRUE(other.lock());
    EditSession s;
    s.nMode = kModify;
    s.recNo = p->area().recNo();
    s.original = recordValues(p->area());
    p->session = &s;
    harness->cancel();   // "Modifica Record": give up
    EXPECT_FALSE(xbrwSave(kModify, p));
    EXPECT_EQ(rtrim(p->area().get("NOME").asText()), "Bianchi");
    other.unlock();
    harness->ok();
    EXPECT_TRUE(xbrwSave(kModify, p));
    EXPECT_EQ(harness->boxes().back().text, "Modifiche Salvate !");
    EXPECT_EQ(names(), (std::vector<std::string>{"Mario Rossi", "NUOVO", "Ro\"ma Srl", "ROSSINI LUCA", "Verdi"}));
    // A new record and a delete, with the singular in the messages.
    s.nMode = kNew;
    newName = "AAA";
    harness->ok();
    EXPECT_TRUE(xbrwSave(kNew, p));
    EXPECT_EQ(harness->boxes().back().text, "Cliente Salvato !");
    EXPECT_EQ(names().front(), "AAA");
    (void)p->area().goTop();
    s.nMode = kDelete;
    s.recNo = p->area().recNo();
    s.original = recordValues(p->area());
    harness->ok();
    EXPECT_TRUE(xbrwSave(kDelete, p));
    EXPECT_EQ(harness->boxes().back().text, "Cliente Cancellato !");
    EXPECT_EQ(names().front(), "Mario Rossi");
    p->session = nullptr;
    other.close();
}

// A search description of two orders ("C1/C2"): the seek dialog ticks the
// second (a leading "*" the first) and seeks the text in that order.
TEST_F(XbrwTest, SeekOverTwoOrders) {
    XbrwArgs a = args();
    a.cSearch = "C1/C2";
    open(a);
    auto seek = [this](const std::string& text, const char* tick) {
        harness->onDialog([text, tick](HWND dlg) {
            EXPECT_EQ(GetWindowText(dlg), "Ricerca Cliente");
            kt::typeText(text);
            if (tick) EXPECT_TRUE(clickChild(dlg, tick));
            EXPECT_TRUE(clickChild(dlg, "&CONFERMA"));
        });
        (void)xbrwSearch(p);
        return rtrim(p->area().get("NOME").asText());
    };
    EXPECT_EQ(seek("2005", nullptr), "Ro\"ma Srl");   // the second order: DTOS(NATO)
    EXPECT_EQ(p->area().order(), 2);
    EXPECT_EQ(seek("VER", "CODICE"), "Verdi");        // the first order: the name
    EXPECT_EQ(p->area().order(), 1);
    EXPECT_EQ(seek("ZZZ", "CODICE"), "Verdi");        // past the end: the last one
}

TEST_F(XbrwTest, ListPrintWithTheBalanceLine) {
    kit::FakePrinter f;
    f.dpiX = f.dpiY = 300;
    kit::InstallFakePrinters({f});
    XbrwArgs a = args();
    a.aSaldo = XbrwSaldo{"Saldo", "DARE", "AVERE"};
    open(a);
    ASSERT_TRUE(xbrwPrint(p, false, {1, 2}));
    ASSERT_EQ(kit::FakeJobs().size(), 1u);
    std::vector<std::string> texts;
    for (const auto& page : kit::FakeJobs()[0].pages)
        for (const auto& d : page)
            if (d.kind == kit::DrawRecord::Kind::Text) texts.push_back(alltrim(d.utf8));
    auto has = [&](const std::string& t) { return std::count(texts.begin(), texts.end(), t); };
    for (const char* t : {"Clienti", "Nome", "Nato", "Bianchi", "Verdi", "SALDO 80,00", "Pag.    1"})
        EXPECT_EQ(has(t), 1) << t;
    EXPECT_EQ(has("Quota"), 0);   // not among the printed columns
    kit::RemoveFakePrinters();
}

}  // namespace
