// The register machinery on a small register of its own ("TST_"): keys and
// their routines, the search (a name is never taken as a code), the save
// with its lock, code and overwrite checks, the texts and layout helpers,
// the record dialog, the picker and the small dialogs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "browse/wbrowse.h"
#include "core/window.h"
#include "kit/menu.h"
#include "kit/messages.h"
#include "kit/printer.h"
#include "registers/listprint.h"
#include "registers/dialogs.h"
#include "registers/register.h"
#include "registers/regwindow.h"
#include "rt/error.h"
#include "rt/password.h"
#include "rt/prompt.h"
#include "rt/routines.h"
#include "rt/text.h"
#include "support/fork.h"
#include "support/guards.h"
#include "support/window_fixture.h"

using namespace ctb;
using namespace ctb::registers;
using namespace ctb::kit;

namespace {

struct Buffer : EditBuffer {
    Decimal ACODICE;
    std::string ANOME = std::string(30, ' ');
    Value code() const override { return Value(ACODICE); }
    void setCode(const Value& v) override { ACODICE = v.isNumber() ? v.asDecimal() : Decimal(); }
};

// A register over ARTICOLI (CODICE N 6, NOME C 30; orders code, name).
class RegisterTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        char tmpl[] = "/tmp/ctbregXXXXXX";
        dir = mkdtemp(tmpl);
        prgDir.emplace(dir.string() + "/", "Contabilita");
        file = (dir / "ARTICOLI").string();
        std::vector<dbf::FieldInfo> f{{"CODICE", 'N', 6, 0}, {"NOME", 'C', 30, 0}};
        ASSERT_TRUE(dbf::createTable(file, f));
        dbf::OpenOptions o;
        o.mode = dbf::OpenMode::Exclusive;
        dbf::Area a = dbf::open(file, o);
        for (auto [c, n] : std::vector<std::pair<int, const char*>>{
                 {1, "ROSSI"}, {2, "BIANCHI"}, {3, "VERDI"}, {125, "3M ITALIA"}, {200, "ZETA"}}) {
            ASSERT_TRUE(a.append());
            ASSERT_TRUE(a.put("CODICE", Value(c)));
            ASSERT_TRUE(a.put("NOME", Value(std::string(n))));
        }
        ASSERT_TRUE(a.createTag("CODICE", "CODICE"));
        ASSERT_TRUE(a.createTag("NOME", "NOME"));
        a.close();
        desc = std::make_shared<RegisterDesc>();
        desc->cPrefix = "TST_";
        desc->cPrint = "TST_STA";
        desc->cSearch = "TST_SRC";
        desc->cSingular = "Articolo";
        desc->cPlural = "Articoli";
        desc->code = {CodeKind::Number, 1, "CODICE"};
        desc->cAlias = "ART";
        dbf::OpenOptions so;
        so.alias = "ART";
        table = dbf::open(file, so);
        ASSERT_TRUE(table);
        (void)table.setOrder(2);
        (void)table.goTop();
        registerRoutine("TST_GET", [this](std::span<const Value> a) {
            calls.push_back("GET" + a[0].asDecimal().toString());
            return Value(true);
        });
        registerRoutine("TST_REPL", [this](std::span<const Value> a) {
            auto d = descOf(a[1]);
            auto* b = static_cast<Buffer*>(d->session->buffer);
            dbf::Area t = dbf::area(a[0].asText());
            return Value(t.put("CODICE", Value(b->ACODICE)) && t.put("NOME", Value(b->ANOME)));
        });
        registerRoutine("TST_SRC", [this](std::span<const Value> a) {
            calls.push_back(a.size() > 1 ? "SRC" + a[1].asDecimal().toString() : "SRC");
            return Value(true);
        });
        registerRoutine("TST_STA", [this](std::span<const Value> a) {
            calls.push_back(a[1].asBool() ? "PREVIEW" : "PRINT");
            return Value(true);
        });
    }
    void TearDown() override {
        for (auto n : {"TST_GET", "TST_REPL", "TST_SRC", "TST_STA"}) unregisterRoutine(n);
        dbf::closeAll();
        KitTest::TearDown();
        std::filesystem::remove_all(dir);
    }
    std::string name() { return rtrim(table.get("NOME").asText()); }
    // The live records as "code name", in code order.
    std::vector<std::string> records() {
        dbf::Area a = dbf::open(file);
        (void)a.setOrder(1);
        std::vector<std::string> out;
        for ((void)a.goTop(); !a.eof(); (void)a.skip(1))
            out.push_back(a.get("CODICE").asDecimal().toString() + " " + rtrim(a.get("NOME").asText()));
        a.close();
        return out;
    }
    // A session on the current record, as the record dialog opens it.
    void openSession(int mode) {
        session.nMode = mode;
        session.buffer = &buf;
        if (mode != kNew) {
            session.recNo = table.recNo();
            session.original = recordValues(table);
            buf.ACODICE = table.get("CODICE").asDecimal();
            buf.ANOME = table.get("NOME").asText();
        }
        desc->session = &session;
    }

    std::filesystem::path dir;
    std::string file;
    std::optional<ctb::testing::ScopedProgramSettings> prgDir;
    dbf::Area table;
    DescPtr desc;
    std::vector<std::string> calls;
    Buffer buf;
    EditSession session;
};

TEST_F(RegisterTest, KeysOfAListWindowRunTheirRoutines) {
    struct Case {
        int key;
        const char* call;   // "" = nothing
    } cases[] = {{VK_F1, "GET1"},     {VK_INSERT, "GET1"}, {VK_F2, "GET2"},   {VK_F3, "GET3"},
                 {VK_DELETE, "GET3"}, {VK_F4, "GET4"},     {VK_F5, "PREVIEW"}, {VK_F6, "PRINT"},
                 {VK_F8, "SRC"},      {'R', "SRC82"},      {'7', "SRC55"},    {VK_F7, ""},
                 {VK_F9, ""},         {VK_F11, ""},        {VK_NUMPAD5, ""},  {VK_ESCAPE, ""}};
    for (const Case& c : cases) {
        calls.clear();
        EXPECT_TRUE(listKey(desc, c.key));
        EXPECT_EQ(calls, std::string(c.call).empty() ? std::vector<std::string>{}
                                                     : std::vector<std::string>{c.call})
            << "key " << c.key;
    }
    // Without a search routine, F8 and letters do nothing.
    desc->cSearch.clear();
    calls.clear();
    listKey(desc, VK_F8);
    listKey(desc, 'R');
    EXPECT_TRUE(calls.empty());
    // A picker: Enter chooses, the other keys as in the list and no printing.
    desc->cSearch = "TST_SRC";
    calls.clear();
    EXPECT_FALSE(pickerKey(desc, VK_F5));
    EXPECT_FALSE(pickerKey(desc, VK_F2));
    EXPECT_EQ(calls, (std::vector<std::string>{"GET2"}));
    EXPECT_TRUE(pickerKey(desc, VK_RETURN));
    EXPECT_TRUE(desc->lChosen);
}

TEST_F(RegisterTest, SpaceTogglesBetweenCodeAndNameOrder) {
    listKey(desc, VK_SPACE);
    EXPECT_EQ(table.order(), 1);
    listKey(desc, VK_SPACE);
    EXPECT_EQ(table.order(), 2);
    (void)table.setOrder(0);   // a third order goes to the name order
    listKey(desc, VK_SPACE);
    EXPECT_EQ(table.order(), 2);
}

TEST_F(RegisterTest, ASearchTextIsACodeOnlyWhenItIsAllDigits) {
    struct Case {
        const char* text;
        bool byCode;
        const char* found;
        int order;
    } cases[] = {
        {"3M ITALIA", false, "3M ITALIA", 2},   // never the code 3
        {"3", true, "VERDI", 1},
        {"125", true, "3M ITALIA", 1},
        {"124", true, "3M ITALIA", 1},          // the next higher code
        {"999", true, "ZETA", 1},               // past every code: the last record
        {"ros", false, "ROSSI", 2},             // upper-cased, soft
        {"ROSSO", false, "VERDI", 2},
        {"ZZZ", false, "ZETA", 2},
        {"0", false, "3M ITALIA", 2},           // 0 is not a code: a name search of "0"
        {"1+1", false, "3M ITALIA", 2},         // data, never an expression
    };
    for (const Case& c : cases) {
        SearchKey k = searchKey(std::string(c.text) + "   ", CodeKind::Number);
        EXPECT_EQ(k.byCode, c.byCode) << c.text;
        ASSERT_TRUE(seekSearch(table, k));
        EXPECT_EQ(name(), c.found) << c.text;
        EXPECT_EQ(table.order(), c.order) << c.text;
    }
    // A register whose code is a text seeks the digits as text ...
    SearchKey t = searchKey("  501 ", CodeKind::Text);
    EXPECT_TRUE(t.byCode);
    EXPECT_EQ(t.key, Value("501"));
    // ... and as a number when its code order is numeric (the VAT codes).
    Result<bool> r = seekSearch(table, searchKey("125", CodeKind::Text));
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(name(), "3M ITALIA");
}

// A text that is no value of the order's key (a name on a table whose only
// order is numeric) is said in a message; nothing is raised or moved.
TEST_F(RegisterTest, ASearchTextTheKeyCannotTakeIsSaidAndMovesNothing) {
    std::vector<std::string> raised;
    ErrorHandler previous = setErrorHandler([&](ErrorObject& e) {
        raised.push_back(e.description);
        return ErrorAnswer::Default;
    });
    (void)table.setOrder(1);
    ASSERT_TRUE(table.goTo(2));
    SearchKey k = searchKey("ROSSI", CodeKind::Number);
    k.byCode = true;   // as on a table whose name order is missing
    Result<bool> r = seekSearch(table, k);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), "Valore di ricerca non valido: \"ROSSI\" non \xE8 un numero.");
    EXPECT_EQ(table.order(), 1);
    EXPECT_EQ(table.recNo(), 2u);

    // Through the search prompt of a register with typed codes over a
    // numeric code order (the VAT codes' picker): the code is found.
    desc->code = {CodeKind::Text, 1, "CODICE"};
    harness->onDialog([](HWND) {
        kt::typeText("125");
        kt::pressKey(VK_RETURN);
    });
    EXPECT_TRUE(searchRegister(desc));
    EXPECT_EQ(name(), "3M ITALIA");
    EXPECT_TRUE(harness->boxes().empty());
    setErrorHandler(previous);
    EXPECT_TRUE(raised.empty());
}

TEST_F(RegisterTest, SearchPromptStartsWithTheKeyTypedAndMovesTheTable) {
    harness->onDialog([](HWND dlg) {
        EXPECT_EQ(GetWindowText(dlg), "Ricerca Articolo");
        // Picture, prompt and entry side by side, none over another.
        std::vector<RECT> parts;
        for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            RECT r;
            GetWindowRect(c, &r);
            if (GetClassName(c) != "BUTTON") parts.push_back(r);
        }
        ASSERT_EQ(parts.size(), 3u);
        for (size_t i = 0; i < parts.size(); ++i)
            for (size_t j = i + 1; j < parts.size(); ++j) {
                const RECT &a = parts[i], &b = parts[j];
                EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
                    << i << " overlaps " << j;
            }
        // The prompt opened with "V" and the caret after it.
        kt::typeText("ERDI");
        kt::pressKey(VK_RETURN);
    });
    EXPECT_TRUE(searchRegister(desc, 'V'));
    EXPECT_EQ(name(), "VERDI");
    // Cancelled: nothing moves.
    harness->onDialog([](HWND) { kt::pressKey(VK_ESCAPE); });
    EXPECT_TRUE(searchRegister(desc));
    EXPECT_EQ(name(), "VERDI");
}

TEST_F(RegisterTest, NewRecordTakesTheProposedCodeOrANewOneWhenTaken) {
    (void)table.setOrder(2);
    (void)table.goTop();
    EXPECT_EQ(proposeCode(desc), Value(Decimal(201)));
    EXPECT_EQ(table.order(), 2);   // the proposal leaves order and record alone
    EXPECT_EQ(name(), "3M ITALIA");
    openSession(kNew);
    buf.ACODICE = 201;
    buf.ANOME = "NUOVO";
    harness->ok();
    EXPECT_TRUE(saveDialogRecord(kNew, desc));
    EXPECT_EQ(harness->boxes().back().text, "Articolo Salvato !");
    EXPECT_EQ(harness->boxes().back().caption, "Contabilita");
    // Another station took 202 after this dialog proposed it.
    buf.ACODICE = 202;
    buf.ANOME = "SECONDO";
    {
        dbf::Area other = dbf::open(file);
        ASSERT_TRUE(other.append());
        ASSERT_TRUE(other.put("CODICE", Value(202)));
        ASSERT_TRUE(other.put("NOME", Value("ALTRO")));
        ASSERT_TRUE(other.commit());
        other.close();
    }
    harness->ok().ok();
    EXPECT_TRUE(saveDialogRecord(kNew, desc));
    EXPECT_NE(harness->boxes()[harness->boxes().size() - 2].text.find("codice 203"), std::string::npos);
    EXPECT_EQ(records().back(), "203 SECONDO");
}

TEST_F(RegisterTest, ARefusedLockKeepsTheDialogOpenAndWritesNothing) {
    ASSERT_TRUE(table.seek(Value("ROSSI")));
    openSession(kModify);
    buf.ANOME = "ROSSI MARIO";
    dbf::Area other = dbf::open(file);
    ASSERT_TRUE(other.goTo(table.recNo()));
    ASSERT_TRUE(other.lock());
    harness->cancel();   // "Il Record è occupato ...": give up
    EXPECT_FALSE(saveDialogRecord(kModify, desc));
    EXPECT_EQ(harness->boxes().back().caption, "Modifica Record");
    other.unlock();
    EXPECT_EQ(records()[0], "1 ROSSI");
    // Free again: the same edits are saved.
    harness->ok();
    EXPECT_TRUE(saveDialogRecord(kModify, desc));
    EXPECT_EQ(harness->boxes().back().text, "Modifiche Salvate !");
    EXPECT_EQ(records()[0], "1 ROSSI MARIO");
}

TEST_F(RegisterTest, AnotherStationsChangeIsOverwrittenOnlyWhenTheUserSaysSo) {
    ASSERT_TRUE(table.seek(Value("BIANCHI")));
    openSession(kModify);
    buf.ANOME = "BIANCHI MIO";
    {
        dbf::Area other = dbf::open(file);
        ASSERT_TRUE(other.goTo(table.recNo()));
        ASSERT_TRUE(other.lock());
        ASSERT_TRUE(other.put("NOME", Value("BIANCHI SUO")));
        ASSERT_TRUE(other.commit());
        other.unlock();
        other.close();
    }
    harness->no();
    EXPECT_FALSE(saveDialogRecord(kModify, desc));
    EXPECT_NE(harness->boxes().back().text.find("modificato da un altro utente"), std::string::npos);
    EXPECT_EQ(records()[1], "2 BIANCHI SUO");
    harness->yes().ok();
    EXPECT_TRUE(saveDialogRecord(kModify, desc));
    EXPECT_EQ(records()[1], "2 BIANCHI MIO");
}

TEST_F(RegisterTest, AWriterThatFailsHalfWayLeavesTheTableAsItWas) {
    // The writer puts the name, then fails: a new record is not kept blank
    // or half written, a modified one gets its old values back, and the
    // dialog stays open with a message.
    registerRoutine("TST_REPL", [this](std::span<const Value> a) {
        dbf::Area t = dbf::area(a[0].asText());
        return Value(t.put("NOME", Value(buf.ANOME)) && false);
    });
    const auto before = records();
    openSession(kNew);
    buf.ACODICE = 201;
    buf.ANOME = "MEZZO";
    harness->ok();
    EXPECT_FALSE(saveDialogRecord(kNew, desc));
    EXPECT_NE(harness->boxes().back().text.find("non salvato"), std::string::npos);
    EXPECT_EQ(records(), before);
    ASSERT_TRUE(table.seek(Value("ROSSI")));
    openSession(kModify);
    buf.ANOME = "ROSSI MEZZO";
    harness->ok();
    EXPECT_FALSE(saveDialogRecord(kModify, desc));
    EXPECT_EQ(records(), before);
}

TEST_F(RegisterTest, DeleteHidesTheRecordAndSaysSo) {
    ASSERT_TRUE(table.seek(Value("VERDI")));
    openSession(kDelete);
    harness->ok();
    EXPECT_TRUE(saveDialogRecord(kDelete, desc));
    EXPECT_EQ(harness->boxes().back().text, "Articolo Cancellato !");
    EXPECT_EQ(records().size(), 4u);
    EXPECT_FALSE(saveDialogRecord(7, desc));   // other modes do nothing
}

TEST_F(RegisterTest, TwoProcessesAddingAtOnceKeepEveryCodeUnique) {
    dbf::closeAll();
    auto codes = ctb::testing::runChildren(4, [this](int) {
        prompts() = Prompts::defaults();
        prompts().info = [](const std::string&, const std::string&) {};
        dbf::OpenOptions so;
        so.alias = "ART";
        dbf::Area t = dbf::open(file, so);
        if (!t) return 1;
        auto d = std::make_shared<RegisterDesc>(*desc);
        Buffer b;
        EditSession s;
        s.nMode = kNew;
        s.buffer = &b;
        d->session = &s;
        for (int i = 0; i < 15; ++i) {
            b.ACODICE = proposeCode(d).asDecimal();   // proposed when the dialog opens ...
            b.ANOME = "FIGLIO";
            if (!saveDialogRecord(kNew, d)) return 2;          // ... drawn again at the save
        }
        return 0;
    });
    EXPECT_EQ(codes, (std::vector<int>{0, 0, 0, 0}));
    auto all = records();
    ASSERT_EQ(all.size(), 65u);
    std::set<std::string> unique;
    for (auto& r : all) unique.insert(r.substr(0, r.find(' ')));
    EXPECT_EQ(unique.size(), all.size());
}

TEST_F(RegisterTest, RightClickMenusHoldTheirItemsAndRunThem) {
    core::TWindow::NewArgs n;
    n.cTitle = "Articoli";
    auto w = core::TWindow::New(n);
    keep(w->hWnd);
    desc->oWnd = w;
    // Shows the items and chooses the one whose text starts with `pick`.
    auto choose = [this](std::vector<std::string>& items, std::string pick) {
        harness->onPopup([&items, pick](HMENU m) {
            UINT id = 0;
            for (int i = 0; i < GetMenuItemCount(m); ++i) {
                items.push_back(GetMenuString(m, UINT(i), MF_BYPOSITION));
                if (!pick.empty() && items.back().rfind(pick, 0) == 0) id = GetMenuItemID(m, i);
            }
            return id;
        });
    };
    std::vector<std::string> items;
    choose(items, "&Modifica");
    EXPECT_TRUE(listMenu(desc, 5, 5));
    EXPECT_EQ(items, (std::vector<std::string>{"&Nuovo\tF1", "&Modifica\tF2", "&Cancella\tF3", "M&ostra\tF4", "",
                                               "&Anteprima\tF5", "&Stampa\tF6", "", "&Ricerca\tF8", "",
                                               "Chi&udi\tCTRL+F4"}));
    EXPECT_EQ(calls, std::vector<std::string>{"GET2"});
    // Without a search routine there is no "&Ricerca".
    desc->cSearch.clear();
    items.clear();
    choose(items, "&Anteprima");
    listMenu(desc, 5, 5);
    EXPECT_EQ(std::count(items.begin(), items.end(), "&Ricerca\tF8"), 0);
    EXPECT_EQ(calls.back(), "PREVIEW");
    // A picker's menu: "&Seleziona" chooses and closes, anything else does not choose.
    desc->cSearch = "TST_SRC";
    items.clear();
    choose(items, "&Nuovo");
    EXPECT_FALSE(pickerMenu(desc, 5, 5));
    EXPECT_EQ(items.back(), "&Seleziona\tINVIO");
    EXPECT_EQ(calls.back(), "GET1");
    items.clear();
    choose(items, "&Seleziona");
    EXPECT_TRUE(pickerMenu(desc, 5, 5));
    EXPECT_TRUE(desc->lChosen);
    kt::pump();
    EXPECT_FALSE(IsWindow(w->hWnd));
}

TEST(RegisterTexts, TipsTitlesLayoutAndItalianNumbers) {
    RegisterDesc d;
    d.cSingular = "Cliente";
    d.cPlural = "Clienti";
    const char* tips[] = {"", "[F1] Nuovo Cliente", "[F2] Modifica Cliente", "[F3] Cancella Cliente",
                          "[F4] Mostra Cliente", "[F5] Anteprima Stampa Elenco Clienti",
                          "[F6] Stampa Elenco Clienti", "[F8] Ricerca Cliente", ""};
    for (int n = 0; n <= 8; ++n) EXPECT_EQ(TIPS(n, d), tips[n]);
    const char* des[] = {"", "Nuovo", "Modifica", "Cancella", "Visualizza", ""};
    for (int n = 0; n <= 5; ++n) EXPECT_EQ(modeWord(n), des[n]);
    // A feminine noun: "Nuova Azienda", and the words of the save agree.
    d.cSingular = "Azienda";
    d.lFeminine = true;
    EXPECT_EQ(TIPS(1, d), "[F1] Nuova Azienda");
    EXPECT_EQ(modeWord(1, true), "Nuova");
    EXPECT_EQ(modeWord(2, true), "Modifica");
    EXPECT_EQ(records::agreed("cancellato", true), "cancellata");
    EXPECT_EQ(records::agreed("cancellato", false), "cancellato");
    EXPECT_DOUBLE_EQ(formFieldRow(0), 0.5);
    EXPECT_DOUBLE_EQ(formFieldRow(10), 12.0);
    EXPECT_DOUBLE_EQ(formLabelRow(10), 10.45);
    EXPECT_DOUBLE_EQ(dialogColumn(50), 512);
    EXPECT_EQ(NUMIT("1.234,56"), *Decimal::parse("1234.56"));
    EXPECT_EQ(NUMIT("12"), Decimal(12));
    EXPECT_EQ(NUMIT("abc"), Decimal(0));
    EXPECT_EQ(NUMIT("1+1"), Decimal(0));   // read, never evaluated
    EXPECT_EQ(listTitle("Clienti", 1234), "ARCHIVIO CLIENTI - [ 1.234 Clienti ]");
    EXPECT_EQ(boxMsgRows("a", "b", ""), 7.6);
    EXPECT_EQ(boxMsgRows("", "", ""), 4);
}

}  // namespace

// A register's list goes through the report engine: titles, the date,
// column headers, every line once in its column, the page footer.
class ListPrintTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        kit::FakePrinter f;
        f.dpiX = f.dpiY = 300;
        kit::InstallFakePrinters({f});
    }
    void TearDown() override {
        kit::RemoveFakePrinters();
        KitTest::TearDown();
    }
    // The list's lines handed out one by one, as a register's are.
    static void feed(ListReport& r, std::vector<std::vector<std::string>> lines) {
        auto next = std::make_shared<size_t>(0);
        r.nextLine = [lines = std::move(lines), next](std::vector<std::string>& cells) {
            if (*next >= lines.size()) return false;
            cells = lines[(*next)++];
            return true;
        };
    }
};

TEST_F(ListPrintTest, RegisterListPrintsThroughTheReportEngine) {
    ListReport r;
    r.name = "Archivio Comuni";
    r.title1 = "ROSSI S.R.L.";
    r.title2 = "Archivio Comuni";
    r.headerLeft = "Data: 15-12-2026";
    r.columns = {{"Comune", 20, false}, {"Abitanti", 10, true}};
    // Typed texts are held in the Windows code page: "FORL\xCC" is FORLÌ.
    std::vector<std::vector<std::string>> lines{
        {"MILANO", "1371498"}, {"ROMA", "2748109"}, {"TORINO", "841600"}, {"FORL\xCC", "117946"}};
    feed(r, lines);
    ASSERT_TRUE(printList(r, false));
    ASSERT_EQ(kit::FakeJobs().size(), 1u);
    std::vector<std::string> texts;
    for (const auto& page : kit::FakeJobs()[0].pages)
        for (const auto& d : page)
            if (d.kind == kit::DrawRecord::Kind::Text) texts.push_back(alltrim(d.utf8));
    auto count = [&](const std::string& t) { return std::count(texts.begin(), texts.end(), t); };
    for (const char* t : {"ROSSI S.R.L.", "Archivio Comuni", "Data: 15-12-2026", "Comune", "Abitanti", "Pag.   1"})
        EXPECT_GE(count(t), 1) << t;
    EXPECT_EQ(count("FORLÌ"), 1) << "accented letters print as typed";
    for (const auto& l : std::vector(lines.begin(), lines.end() - 1)) {
        EXPECT_EQ(count(l[0]), 1) << l[0] << " printed once";
        EXPECT_EQ(count(l[1]), 1) << l[1];
    }
}

// A list's total line (the statement's "SALDO PARTITE APERTE") prints as
// the report's totals do: once, at the end, below a rule and apart from the
// last line, never touching it as a line of the list would.
TEST_F(ListPrintTest, TheTotalLineStandsApartFromTheLastLine) {
    ListReport r;
    r.name = "Partite Aperte";
    r.title1 = "Partite Aperte";
    r.columns = {{"Data Reg.   Data Doc.   Num. Doc.   Causale", 65}, {"IMPORTO", 13, true}, {"SALDO Prog.", 13, true}};
    feed(r, {{"RIGA UNO", "100,00", "100,00"}, {"RIGA DUE", "50,00", "150,00"}});
    r.total = {"SALDO PARTITE APERTE: 150,00", "", ""};
    ASSERT_TRUE(printList(r, false));
    ASSERT_EQ(kit::FakeJobs().size(), 1u);
    std::map<std::string, std::vector<int>> at;   // each text's rows on the page
    for (const auto& page : kit::FakeJobs()[0].pages)
        for (const auto& d : page)
            if (d.kind == kit::DrawRecord::Kind::Text) at[alltrim(d.utf8)].push_back(d.pos.y);
    ASSERT_EQ(at["RIGA UNO"].size(), 1u);
    ASSERT_EQ(at["RIGA DUE"].size(), 1u);
    ASSERT_EQ(at["SALDO PARTITE APERTE: 150,00"].size(), 1u) << "the total printed once";
    const int step = at["RIGA DUE"][0] - at["RIGA UNO"][0];
    ASSERT_GT(step, 0);
    EXPECT_GT(at["SALDO PARTITE APERTE: 150,00"][0] - at["RIGA DUE"][0], step + step / 4)
        << "the total line apart from the last line";
}

// The small dialogs and form rows no window of the program opens yet:
// copies, month, a label + edit pair and the city triple, driven by keys.
class SmallDialogTest : public KitTest {
protected:
    // A dialog holding what `build` puts on it; `act` runs once it is up.
    void run(const std::function<void(core::TDialog*)>& build, std::function<void(HWND)> act) {
        core::TDialog::NewArgs n;
        n.cCaption = "Prova";
        n.nWidth = 600;
        n.nHeight = 200;
        auto d = core::TDialog::New(n);
        build(d.get());
        harness->onDialog([act, d = d.get()](HWND h) {
            act(h);
            if (!d->ended()) d->End(1);
        });
        d->ActivateDialog({});
    }
};

TEST_F(SmallDialogTest, CopiesAreANumberFromOneTo999OrMinusOne) {
    harness->onDialog([](HWND dlg) {
        EXPECT_EQ(GetWindowText(dlg), "Copie da stampare");
        kt::typeText("12");
        kt::pressKey(VK_RETURN);
    });
    EXPECT_EQ(COPIE(), 12);
    // 0 is refused: the dialog stays until cancelled.
    bool stayed = false;
    harness->onDialog([&](HWND dlg) {
        kt::typeText("0");
        kt::pressKey(VK_RETURN);
        stayed = IsWindow(dlg);
        kt::pressKey(VK_ESCAPE);
    });
    EXPECT_EQ(COPIE("Copie", 2), -1);
    EXPECT_TRUE(stayed);
    harness->onDialog([](HWND) { kt::pressKey(VK_RETURN); });
    EXPECT_EQ(COPIE("Copie", 3), 3);   // the copies given, confirmed as they are
}

TEST_F(SmallDialogTest, MonthStartsOnTheProgramDatesMonth) {
    ctb::testing::ScopedWorkDate day(Date::fromYmd(2026, 3, 15));
    harness->onDialog([](HWND dlg) {
        EXPECT_EQ(GetWindowText(dlg), "Seleziona Mese");
        kt::pressKey(VK_RETURN);
    });
    EXPECT_EQ(askMonth(), 3);
    harness->onDialog([](HWND) {
        kt::pressKey(VK_DOWN);
        kt::pressKey(VK_RETURN);
    });
    EXPECT_EQ(askMonth("Mese"), 4);
    harness->onDialog([](HWND) { kt::pressKey(VK_ESCAPE); });
    EXPECT_EQ(askMonth(), 0);
}

TEST_F(SmallDialogTest, LabelAndEditPairStoresWhatIsTyped) {
    std::string code(4, ' '), name(10, ' ');
    std::shared_ptr<controls::TGet> first, second;
    RECT label{}, edit{};
    run(
        [&](core::TDialog* d) {
            first = SAYGET(0, "CODICE", 40, bindText(code), 30, d, "@!");
            // A negative label width: the edit first, the label ending left of it.
            second = SAYGET(1, "NOME", -40, bindText(name), 60, d);
        },
        [&](HWND dlg) {
            kt::typeText("ab");
            kt::pressKey(VK_TAB);
            kt::typeText("Rossi");
            kt::pressKey(VK_TAB);
            GetWindowRect(findChildByText(dlg, "NOME"), &label);
            GetWindowRect(second->hWnd, &edit);
        });
    EXPECT_EQ(code, "AB  ");
    EXPECT_EQ(name, "Rossi     ");
    EXPECT_LE(label.right, edit.left);
}

TEST_F(SmallDialogTest, CityTripleHandsItsFieldsToTheCityLookup) {
    // A city lookup that knows ROMA only.
    int calls = 0;
    registerRoutine("COMUNE", [&](std::span<const Value> a) {
        ++calls;
        auto get = [&](size_t i) {
            return a.size() > i && a[i].isObject() ? dynamic_cast<controls::TGet*>(a[i].asObject().get()) : nullptr;
        };
        controls::TGet *city = get(0), *prov = get(1), *cap = get(2);
        if (city && prov && cap && alltrim(city->Value_().asText()) == "ROMA") {
            prov->cText(Value("RM"));
            cap->cText(Value("00100"));
        }
        return Value(true);
    });
    std::string city(30, ' '), prov(2, ' '), cap(5, ' ');
    run([&](core::TDialog* d) { GETCIT(0, city, prov, cap, 60, d); },
        [](HWND) {
            kt::typeText("roma");
            kt::pressKey(VK_TAB);
        });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(rtrim(city), "ROMA");
    EXPECT_EQ(prov, "RM");
    EXPECT_EQ(cap, "00100");
    // A WHEN that refuses disables the three fields.
    std::vector<bool> enabled;
    run([&](core::TDialog* d) { GETCIT(0, city, prov, cap, 60, d, [](controls::TGet&) { return false; }); },
        [&](HWND dlg) {
            for (const char* t : {"ROMA", "RM", "00100"}) {
                HWND f = nullptr;
                for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                    if (rtrim(GetWindowText(c)) == t && GetClassName(c) != "STATIC") f = c;
                enabled.push_back(!f || IsWindowEnabled(f));   // a field not found fails too
            }
        });
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, false}));
    unregisterRoutine("COMUNE");
}
