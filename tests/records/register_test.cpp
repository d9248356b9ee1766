// The save of a register's record without any window: codes drawn and kept
// unique by several processes at once, the checks against another station's
// change, and a write failing anywhere in each mode leaving the table as it
// was (local and network ways of writing).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>

#include "dbf/engine.h"
#include "dbf/fileio.h"
#include "dbf/netfs.h"
#include "records/register.h"
#include "rt/error.h"
#include "rt/text.h"
#include "support/fork.h"

using namespace ctb;
using namespace ctb::records;

namespace {

struct Item {
    Decimal CODICE;
    std::string NOME = std::string(30, ' ');
    std::string SIGLA = std::string(4, ' ');
};

// ARTICOLI: CODICE N 6, NOME C 30, SIGLA C 4; orders code, name, sigla.
Register<Item> itemRegister(CodeKind kind) {
    Register<Item> r;
    r.def.singular = "Articolo";
    r.def.plural = "Articoli";
    r.def.code = kind == CodeKind::Text ? CodeRule{kind, 3, "SIGLA"} : CodeRule{kind, 1, "CODICE"};
    r.def.columns = {{.field = "CODICE", .heading = "Codice", .width = 6, .order = 1, .right = true},
                     {.field = "NOME", .heading = "Nome", .width = 30, .order = 2}};
    r.read = [](const dbf::Area& a) {
        return Item{a.get("CODICE").asDecimal(), a.get("NOME").asText(), a.get("SIGLA").asText()};
    };
    r.write = [](dbf::Area& a, const Item& i) {
        return a.put("CODICE", Value(i.CODICE)) && a.put("NOME", Value(i.NOME)) && a.put("SIGLA", Value(i.SIGLA));
    };
    if (kind == CodeKind::Number) {
        r.code = [](const Item& i) { return Value(i.CODICE); };
        r.setCode = [](Item& i, const Value& v) { i.CODICE = v.isNumber() ? v.asDecimal() : Decimal(); };
    } else if (kind == CodeKind::Text) {
        r.code = [](const Item& i) { return Value(i.SIGLA); };
        r.setCode = [](Item& i, const Value& v) { i.SIGLA = padTo(v.isText() ? v.asText() : "", 4); };
    }
    r.check = [](const Item& i) {
        return alltrim(i.NOME).empty() ? Status::failed(Fail::Invalid, "il nome manca") : Status::done();
    };
    return r;
}

class RecordsSave : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ctbrecXXXXXX";
        dir = mkdtemp(tmpl);
        file = (dir / "ARTICOLI").string();
        std::vector<dbf::FieldInfo> f{{"CODICE", 'N', 6, 0}, {"NOME", 'C', 30, 0}, {"SIGLA", 'C', 4, 0}};
        ASSERT_TRUE(dbf::createTable(file, f));
        dbf::OpenOptions o;
        o.mode = dbf::OpenMode::Exclusive;
        dbf::Area a = dbf::open(file, o);
        for (auto [c, n, s] : std::vector<std::tuple<int, const char*, const char*>>{
                 {1, "ROSSI", "RO"}, {2, "BIANCHI", "BI"}, {3, "VERDI", "VE"}, {125, "3M ITALIA", "3M"},
                 {200, "ZETA", "ZE"}}) {
            ASSERT_TRUE(a.append());
            ASSERT_TRUE(a.put("CODICE", Value(c)) && a.put("NOME", Value(std::string(n))) &&
                        a.put("SIGLA", Value(std::string(s))));
        }
        ASSERT_TRUE(a.createTag("CODICE", "CODICE"));
        ASSERT_TRUE(a.createTag("NOME", "NOME"));
        ASSERT_TRUE(a.createTag("SIGLA", "SIGLA"));
        a.close();
        previous = setErrorHandler([this](ErrorObject& e) {
            errors.push_back(e.description);
            return ErrorAnswer::Default;
        });
    }
    void TearDown() override {
        dbf::setWriteFault(0);
        dbf::closeAll();
        setErrorHandler(previous);
        std::filesystem::remove_all(dir);
    }
    dbf::Area open() {
        dbf::Area a = dbf::open(file);
        EXPECT_TRUE(a);
        (void)a.setOrder(2);
        (void)a.goTop();
        return a;
    }
    // Every record as "code name sigla", deleted ones marked, in record order
    // (read by a fresh area, from the files).
    std::vector<std::string> live() {
        dbf::Area a = dbf::open(file);
        std::vector<std::string> out;
        for ((void)a.goTop(); !a.eof(); (void)a.skip(1))
            out.push_back(a.get("CODICE").asDecimal().toString() + " " + rtrim(a.get("NOME").asText()) + " " +
                          rtrim(a.get("SIGLA").asText()));
        a.close();
        return out;
    }
    bool seekName(dbf::Area& a, const std::string& n) { return a.setOrder(2) && a.seek(Value(n)) && !a.eof(); }

    std::filesystem::path dir;
    std::string file;
    ErrorHandler previous;
    std::vector<std::string> errors;
};

TEST_F(RecordsSave, ProcessesSavingTheSameProposedCodesStoreEveryRecordUnderItsOwnCode) {
    const auto reg = itemRegister(CodeKind::Number);
    auto codes = ctb::testing::runChildren(4, [&](int child) {
        dbf::Area a = dbf::open(file);
        if (!a) return 1;
        for (int i = 0; i < 15; ++i) {
            Item it;
            it.CODICE = nextCode(a, reg.def.code).asDecimal();   // proposed when the dialog opens ...
            it.NOME = "FIGLIO " + std::to_string(child);
            auto r = reg.save(a, kNew, it, {});                   // ... all four propose the same ones
            if (!r) return r.fail() == Fail::Busy ? 3 : 2;
            if (!(r->code == Value(it.CODICE)) || a.recNo() != r->recNo) return 4;
        }
        return 0;
    });
    EXPECT_EQ(codes, (std::vector<int>{0, 0, 0, 0}));
    auto all = live();
    ASSERT_EQ(all.size(), 65u);
    std::set<std::string> unique;
    for (auto& r : all) unique.insert(r.substr(0, r.find(' ')));
    EXPECT_EQ(unique.size(), all.size());
}

TEST_F(RecordsSave, CodesProposedTakenAndChecked) {
    auto a = open();
    auto reg = itemRegister(CodeKind::Number);
    // A proposed code taken meanwhile: the next one is drawn and the result says which was proposed.
    Item it;
    it.CODICE = 3;
    it.NOME = "NUOVO";
    auto r = reg.save(a, kNew, it, {});
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(r->code, Value(Decimal(201)));
    EXPECT_EQ(r->proposed, Value(Decimal(3)));
    EXPECT_EQ(it.CODICE, Decimal(201));
    EXPECT_EQ(rtrim(a.get("NOME").asText()), "NUOVO");   // the table stands on it

    // A typed code in use refuses a new record and a modify that takes it.
    auto text = itemRegister(CodeKind::Text);
    Item dup;
    dup.NOME = "ALTRO";
    dup.SIGLA = "VE";
    r = text.save(a, kNew, dup, {});
    EXPECT_EQ(r.fail(), Fail::Taken);
    EXPECT_NE(r.message().find("VE"), std::string::npos);
    ASSERT_TRUE(seekName(a, "ROSSI"));
    Opened o = openedAt(a);
    Item rossi = text.read(a);
    rossi.SIGLA = "BI";
    EXPECT_EQ(text.save(a, kModify, rossi, o).fail(), Fail::Taken);
    rossi.SIGLA = "RS";   // free: written
    EXPECT_TRUE(text.save(a, kModify, rossi, o));
    // Values the check refuses are not written.
    Item empty;
    EXPECT_EQ(reg.save(a, kNew, empty, {}).fail(), Fail::Invalid);
    EXPECT_EQ(live().size(), 6u);
    EXPECT_EQ(reg.save(a, kShow, empty, {}).fail(), Fail::Failed);
}

// A delete asks whether the record is in use: in use is refused with the
// reason, and a use that cannot be told (what it reads is unreadable) is
// refused as that failure, never taken as free; nothing is deleted.
TEST_F(RecordsSave, ADeleteIsRefusedWhileInUseOrWhenTheUseCannotBeTold) {
    auto reg = itemRegister(CodeKind::Number);
    auto a = open();
    ASSERT_TRUE(seekName(a, "VERDI"));
    const Opened o = openedAt(a);
    Item verdi = reg.read(a);
    struct Case {
        Status use;
        Fail fail;
        const char* message;
    } cases[] = {
        {Status::failed(Fail::Invalid, "il codice \xE8 usato"), Fail::Invalid, "Articolo non cancellato: il codice \xE8 usato."},
        {Status::failed(Fail::Io, "l'archivio RIGHE \xE8 danneggiato"), Fail::Io,
         "Articolo non cancellato: l'archivio RIGHE \xE8 danneggiato."},
        {Status::failed(Fail::Busy, "l'archivio RIGHE \xE8 occupato"), Fail::Busy,
         "Articolo non cancellato: l'archivio RIGHE \xE8 occupato."},
    };
    for (const Case& c : cases) {
        reg.inUse = [&c](const Item&) { return c.use; };
        const auto r = reg.save(a, kDelete, verdi, o);
        EXPECT_EQ(r.fail(), c.fail) << c.message;
        EXPECT_EQ(r.message(), c.message);
        EXPECT_EQ(live().size(), 5u);
    }
    reg.inUse = [](const Item&) { return Status::done(); };
    EXPECT_TRUE(reg.save(a, kDelete, verdi, o));
    EXPECT_EQ(live().size(), 4u);
}

TEST_F(RecordsSave, AnotherStationsChangeLockOrDeleteIsReported) {
    const auto reg = itemRegister(CodeKind::Number);
    auto a = open();
    ASSERT_TRUE(seekName(a, "BIANCHI"));
    const Opened o = openedAt(a);
    Item mine = reg.read(a);
    mine.NOME = "BIANCHI MIO";
    dbf::Area other = dbf::open(file);
    ASSERT_TRUE(other.goTo(o.recNo) && other.lock());
    EXPECT_EQ(reg.save(a, kModify, mine, o).fail(), Fail::Busy);   // locked elsewhere
    ASSERT_TRUE(other.put("NOME", Value("BIANCHI SUO")) && other.commit());
    other.unlock();
    auto r = reg.save(a, kModify, mine, o);
    EXPECT_EQ(r.fail(), Fail::Changed);
    EXPECT_NE(r.message().find("modificato da un altro utente"), std::string::npos);
    EXPECT_EQ(reg.save(a, kDelete, mine, o).fail(), Fail::Changed);
    EXPECT_EQ(live()[1], "2 BIANCHI SUO BI");
    SaveOptions yes;
    yes.overwrite = true;   // the user said so
    EXPECT_TRUE(reg.save(a, kModify, mine, o, yes));
    EXPECT_EQ(live()[1], "2 BIANCHI MIO BI");

    ASSERT_TRUE(other.goTo(o.recNo) && other.lock() && other.deleteRecord() && other.commit());
    other.unlock();
    EXPECT_EQ(reg.save(a, kModify, mine, openedAt(a), yes).fail(), Fail::Gone);

    // The append lock held by another station: a new record is refused, nothing added.
    ASSERT_TRUE(other.beginBatch());
    Item it;
    it.NOME = "ATTESA";
    const double wait = dbf::appendLockTimeout();
    dbf::setAppendLockTimeout(0.2);
    EXPECT_EQ(reg.save(a, kNew, it, {}).fail(), Fail::Busy);
    dbf::setAppendLockTimeout(wait);
    ASSERT_TRUE(other.endBatch());
    EXPECT_EQ(live().size(), 4u);
}

// Every write a save makes fails in turn (whole or short): the save says
// so and the table is as before; past the last one the save goes through.
TEST_F(RecordsSave, AWriteFailingAnywhereLeavesTheTableAsItWas) {
    const std::filesystem::path pristine = dir / "pristine";
    std::filesystem::create_directories(pristine);
    for (auto ext : {".DBF", ".CDX"}) std::filesystem::copy_file(file + ext, (pristine / "ARTICOLI").string() + ext);
    auto putBack = [&] {
        dbf::closeAll();
        for (auto ext : {".DBF", ".CDX"})
            std::filesystem::copy_file((pristine / "ARTICOLI").string() + ext, file + ext,
                                       std::filesystem::copy_options::overwrite_existing);
    };
    const auto before = live();
    const auto reg = itemRegister(CodeKind::Number);
    struct Case {
        const char* name;
        int mode;
        std::vector<std::string> after;   // what a save that went through leaves
    };
    const std::vector<Case> cases{
        {"new", kNew, {"1 ROSSI RO", "2 BIANCHI BI", "3 VERDI VE", "125 3M ITALIA 3M", "200 ZETA ZE", "201 NUOVO NU"}},
        {"modify", kModify, {"1 ROSSI RO", "2 BIANCHI BI", "3 NUOVO NU", "125 3M ITALIA 3M", "200 ZETA ZE"}},
        {"delete", kDelete, {"1 ROSSI RO", "2 BIANCHI BI", "125 3M ITALIA 3M", "200 ZETA ZE"}},
    };
    for (dbf::NetworkMode net : {dbf::NetworkMode::Off, dbf::NetworkMode::On}) {
        dbf::setNetworkMode(net);
        for (const Case& c : cases) {
            for (bool shortWrite : {false, true}) {
                bool wentThrough = false;
                int failures = 0;
                for (long nth = 1; nth < 40 && !wentThrough; ++nth) {
                    SCOPED_TRACE(std::string(c.name) + (net == dbf::NetworkMode::On ? " network" : " local") +
                                 (shortWrite ? " short" : "") + " write " + std::to_string(nth));
                    putBack();
                    auto a = open();
                    ASSERT_TRUE(seekName(a, "VERDI"));
                    Opened o = c.mode == kNew ? Opened{} : openedAt(a);
                    Item it = c.mode == kNew ? Item{} : reg.read(a);
                    it.NOME = "NUOVO";
                    it.SIGLA = "NU";
                    errors.clear();
                    dbf::setWriteFault(nth, shortWrite);
                    auto r = reg.save(a, c.mode, it, o);
                    const bool faultHit = dbf::writeCalls() >= nth;
                    dbf::setWriteFault(0);
                    a.close();
                    if (r) {
                        EXPECT_EQ(live(), c.after);
                        wentThrough = !faultHit;
                    } else {
                        ++failures;
                        EXPECT_EQ(r.fail(), Fail::Io) << r.message();
                        EXPECT_FALSE(errors.empty());
                        EXPECT_EQ(live(), before);
                        dbf::Area check = dbf::open(file);
                        auto problems = check.checkIndexes();
                        check.close();
                        // An index page that did not reach the file: the user is told to rebuild it.
                        EXPECT_EQ(problems.empty(), r.message().find("indice") == std::string::npos) << r.message();
                    }
                }
                EXPECT_TRUE(wentThrough);
                // (A local delete changes one byte through the mapping: no write to break.)
                if (c.mode != kDelete || net == dbf::NetworkMode::On) EXPECT_GT(failures, 0);
            }
        }
    }
    dbf::setNetworkMode(dbf::NetworkMode::Auto);
}

// A value typed for a search takes the type of the controlling order's key;
// a text that is no value of it is refused with a reason, never raised.
TEST_F(RecordsSave, ASearchValueTakesTheTypeOfTheOrdersKey) {
    dbf::Area a = open();
    struct Case {
        int order;
        Value given;
        Value sought;   // nil: refused
    } cases[] = {
        {1, Value(" 125 "), Value(Decimal(125))},   // a code typed for a numeric key
        {1, Value(Decimal(3)), Value(Decimal(3))},
        {1, Value("   "), Value(Decimal(0))},       // nothing typed: the first key
        {1, Value("12ABC"), Value()},
        {1, Value("ROSSI"), Value()},
        {2, Value("ROSSI"), Value("ROSSI")},
        {2, Value(Decimal(125)), Value("125")},     // a number for a text key
        {0, Value("ROSSI"), Value("ROSSI")},        // no order: as given
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(a.setOrder(c.order));
        Result<Value> r = seekValue(a, c.given);
        if (c.sought.isNil()) {
            ASSERT_FALSE(r) << c.given.asText();
            EXPECT_EQ(r.fail(), Fail::Invalid);
            EXPECT_EQ(r.message(), "Valore di ricerca non valido: \"" + alltrim(c.given.asText()) +
                                       "\" non \xE8 un numero.");
        } else {
            ASSERT_TRUE(r) << r.message();
            EXPECT_EQ(*r, c.sought);
            if (c.order) (void)a.seek(*r, true);   // the engine takes it: nothing raised below
        }
    }
    EXPECT_TRUE(errors.empty());
}

TEST(RecordsColumns, CellsLinesAndBalance) {
    char tmpl[] = "/tmp/ctbrecXXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    const std::string file = (dir / "MOVI").string();
    std::vector<dbf::FieldInfo> f{{"DES", 'C', 10, 0}, {"DARE", 'N', 12, 2}, {"AVERE", 'N', 12, 2},
                                  {"DATA", 'D', 8, 0}};
    ASSERT_TRUE(dbf::createTable(file, f));
    dbf::Area a = dbf::open(file);
    for (auto [d, dare, avere] : std::vector<std::tuple<const char*, int, int>>{{"UNO", 100, 0}, {"DUE", 0, 30}, {"TRE", 5, 0}}) {
        ASSERT_TRUE(a.append() && a.put("DES", Value(std::string(d))) &&
                    a.put("DARE", Value::number(Decimal(dare), 12, 2)) && a.put("AVERE", Value::number(Decimal(avere), 12, 2)) &&
                    a.put("DATA", Value(Date::fromYmd(2013, 3, 12))) && a.commit());
    }
    a.unlock();
    RegisterDef def;
    def.columns = {{.field = "DES", .heading = "Descrizione"},
                   {.field = "DARE", .heading = "Dare", .right = true},
                   {.field = "DATA", .heading = "Data"},
                   {.field = "DES", .heading = "Minuscolo", .text = [](const dbf::Area& x) { return lower(rtrim(x.get("DES").asText())); }}};
    ASSERT_TRUE(a.goTo(2));
    auto lines = listLines(a, def);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], (std::vector<std::string>{"UNO", "100.00", "12-03-2013", "uno"}));
    EXPECT_EQ(a.recNo(), 2u);   // back on its record
    a.setFilter([](dbf::Area& x) { return x.get("DES").asText().substr(0, 3) != "TRE"; });
    EXPECT_EQ(balance(a, "DARE", "AVERE"), Decimal(70));   // the filter in force
    a.clearFilter();
    EXPECT_EQ(balance(a, "DARE", "AVERE"), Decimal(75));
    EXPECT_EQ(a.recNo(), 2u);
    a.close();
    std::filesystem::remove_all(dir);
}

}  // namespace
