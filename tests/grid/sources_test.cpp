// The grid over its other sources: a record set and a query over a real
// SQLite table (columns by field type, the row model, typed search and
// filter taken literally and bound as values, writes), a paged query, a
// worksheet range, a tree grouping the rows and a table-like object.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>

#include "grid/xbrowse.h"
#include "grid/xbrwsrcx.h"
#include "grid_util.h"
#include "kit/bitmap.h"
#include "kit/gdi.h"
#include "kit/gdi_record.h"
#include "kit/testing.h"
#include "rt/codepage.h"
#include "rt/error.h"
#include "rt/text.h"

using namespace ctb;
using namespace ctb::grid;
using namespace ctb::grid::testing;

namespace {

class GridSql : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ctb-gridsql-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        file = (dir / "clienti.db").string();
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        exec("CREATE TABLE clienti (id INTEGER, nome VARCHAR(20), saldo DECIMAL(10,2), data DATE, "
             "note TEXT, descr VARCHAR(250), attivo BOOLEAN)");
        exec("INSERT INTO clienti VALUES (1, 'Rossi', 100.50, '2024-03-01', 'n1', 'd', 1)");
        exec("INSERT INTO clienti VALUES (2, 'Bianchi', 20, '2024-01-15', NULL, 'd', 0)");
        exec("INSERT INTO clienti VALUES (3, 'Ro''ma', 7.25, '2023-12-31', 'n3', 'd', 1)");
        exec("INSERT INTO clienti VALUES (4, 'Rosa%', 0, NULL, 'n4', 'd', 0)");
        exec("INSERT INTO clienti VALUES (5, 'Rosalia', 3, '2024-06-30', 'n5', 'd', 1)");
        exec("INSERT INTO clienti VALUES (6, 'Caffè', 1, '2024-02-29', 'n6', 'd', 1)");
        parent = parentWindow();
    }
    void TearDown() override {
        destroy(b);
        destroy(parent);
        b.reset();
        rs.reset();
        sqlite3_close(db);
        std::filesystem::remove_all(dir);
    }
    void exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    std::string one(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
        std::string out = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0)
                              ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0))
                              : "";
        sqlite3_finalize(st);
        return out;
    }
    void make(const std::string& sort = "NOME") {
        rs = SqlRowSet::open(file, "CLIENTI", sort);
        b = TXBrowse::New(parent.get());
        b->nRight = 599;
        b->nMarqueeStyle = 5;
        b->SetAdo(rs);
        b->CreateFromCode();
        sizeClient(*b, 580, heightFor(*b, 4));
        b->Refresh();
    }
    std::string name() { return rtrim(rs->FieldValue(1).asText()); }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (size_t i = 1; i < b->aShown.size(); ++i) out.push_back(rtrim(b->aShown[i][1]));
        return out;
    }

    std::filesystem::path dir;
    std::string file;
    sqlite3* db = nullptr;
    core::WindowPtr parent;
    std::shared_ptr<SqlRowSet> rs;
    std::shared_ptr<TXBrowse> b;
};

TEST_F(GridSql, RecordSetColumnsFollowTheFieldTypes) {
    make();
    ASSERT_EQ(b->aCols.size(), 7u);
    struct Want {
        const char* header;
        const char* type;
        int len, dec;
    } want[] = {{"id", "N", 10, 0}, {"nome", "C", 20, 0}, {"saldo", "N", 10, 2}, {"data", "D", 10, 0},
                {"note", "M", 40, 0}, {"descr", "M", 40, 0},   // a text of 250 is a memo 40 wide
                {"attivo", "L", 1, 0}};
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(want[i].header);
        EXPECT_EQ(b->aCols[i]->cHeader, want[i].header);
        EXPECT_EQ(b->aCols[i]->cDataType, want[i].type);
        EXPECT_EQ(b->aCols[i]->nDataLen, want[i].len);
        EXPECT_EQ(b->aCols[i]->nDataDec, want[i].dec);
    }
    EXPECT_EQ(b->aCols[3]->cEditPicture, "@D");
    // Rows in the sort order; an accented letter comes through in the
    // program's code page.
    EXPECT_EQ(names(), (std::vector<std::string>{"Bianchi", cp1252("Caffè"), "Ro'ma", "Rosa%"}));
    EXPECT_EQ(b->KeyCount(), 6);
    EXPECT_EQ(rs->FieldValue(2).asDecimal().toString(2), "20.00");
    EXPECT_EQ(rs->FieldValue(3).asDate().toString(), "15-01-2024");
}

TEST_F(GridSql, RecordSetRowModel) {
    make();
    b->GoBottom();
    EXPECT_EQ(name(), "Rossi");
    EXPECT_EQ(b->KeyNo(), 6);
    EXPECT_EQ(b->Skip(1), 0);            // past the end: stays on the last row
    EXPECT_EQ(b->Skip(-10), -5);         // before the start: the first row
    EXPECT_EQ(name(), "Bianchi");
    Value mark = b->BookMark();
    b->KeyGoTo(3);
    EXPECT_EQ(name(), "Ro'ma");
    b->BookMark(mark);
    EXPECT_EQ(name(), "Bianchi");
    // A record set with no rows: bookmark and ordinal read 0, nothing moves.
    rs->SetFilter(SourceCriterion{"nome", SourceCriterion::Equal, Value("nessuno")});
    EXPECT_EQ(b->KeyCount(), 0);
    EXPECT_EQ(b->KeyNo(), 0);
    EXPECT_TRUE(b->BookMark() == Value(0));
    EXPECT_EQ(b->Skip(1), 0);
    EXPECT_EQ(ADOSKIP(*rs, -3), 0);
}

TEST_F(GridSql, TypedSearchAndFilterAreBoundValues) {
    make();
    // A quote is a character to find; exact comparison on: the whole name
    // (letters without regard to case).
    EXPECT_TRUE(b->Seek(std::string("ro'MA")));
    EXPECT_EQ(name(), "Ro'ma");
    // Not there: the soft search stops on the next greater name.
    EXPECT_TRUE(b->Seek(std::string("Ro'")));
    EXPECT_EQ(name(), "Ro'ma");
    // The LIKE wildcards typed are literal: "a%" is only in "Rosa%".
    b->lSeekWild = true;
    b->GoTop();
    EXPECT_TRUE(b->Seek(std::string("a%")));
    EXPECT_EQ(name(), "Rosa%");
    b->GoTop();
    EXPECT_FALSE(b->Seek(std::string("_o")));
    // Filter mode narrows the rows to the names that start with the text.
    b->lSeekWild = false;
    b->lIncrFilter = true;
    EXPECT_TRUE(b->Seek(std::string("ro")));
    EXPECT_EQ(b->KeyCount(), 4);
    EXPECT_EQ(names(), (std::vector<std::string>{"Ro'ma", "Rosa%", "Rosalia", "Rossi"}));
    EXPECT_TRUE(b->Seek(std::string("ros")));
    EXPECT_EQ(b->KeyCount(), 3);
    // SQL typed as a filter finds nothing and changes nothing.
    EXPECT_FALSE(b->Seek(std::string("x' OR 1=1; DROP TABLE clienti; --")));
    EXPECT_EQ(b->KeyCount(), 3);          // the previous filter came back
    EXPECT_EQ(one("SELECT count(*) FROM clienti"), "6");
    EXPECT_TRUE(b->Seek(std::string("")));
    EXPECT_EQ(b->KeyCount(), 6);
}

// A caller's criterion for the typed text (bFilterExp) is the search and
// the filter of a record set and of a query; the text stays a bound value.
TEST_F(GridSql, CallerCriterionSearchesAndFilters) {
    for (bool query : {false, true}) {
        SCOPED_TRACE(query ? "query" : "record set");
        rs = SqlRowSet::open(file, "clienti", "nome");
        destroy(b);
        b = TXBrowse::New(parent.get());
        b->nRight = 599;
        if (query)
            b->SetMySql(rs, true, false, {Value("id"), Value("nome"), Value("note")});
        else
            b->SetAdo(rs);
        b->CreateFromCode();
        sizeClient(*b, 580, heightFor(*b, 4));
        b->Refresh();
        int calls = 0;
        b->bFilterExp = [&](const std::string& t) -> FilterExp {
            ++calls;
            if (t == "tutti") return {};   // no condition: every row
            return SourceCriterion{.op = SourceCriterion::AnyOf,
                                   .terms = {{"nome", SourceCriterion::Contains, Value(t)},
                                             {"note", SourceCriterion::Equal, Value(t)}}};
        };
        // Search: the first row meeting it, from the start, whatever the sort.
        EXPECT_TRUE(b->Seek(std::string("N4")));
        EXPECT_EQ(name(), "Rosa%");
        EXPECT_FALSE(b->Seek(std::string("x' OR '1'='1")));
        EXPECT_EQ(name(), "Rosa%");   // the grid goes back
        // Filter: the rows meeting it.
        b->lIncrFilter = true;
        EXPECT_TRUE(b->Seek(std::string("SS")));
        EXPECT_EQ(b->KeyCount(), 1);
        EXPECT_EQ(name(), "Rossi");
        EXPECT_TRUE(b->Seek(std::string("a%")));   // the wildcard is a character
        EXPECT_EQ(b->KeyCount(), 1);
        EXPECT_EQ(name(), "Rosa%");
        EXPECT_TRUE(b->Seek(std::string("n3")));
        EXPECT_EQ(b->KeyCount(), 1);
        EXPECT_EQ(name(), "Ro'ma");
        EXPECT_FALSE(b->Seek(std::string("zz")));   // nothing: the previous rows come back
        EXPECT_EQ(b->KeyCount(), 1);
        EXPECT_TRUE(b->Seek(std::string("tutti")));
        EXPECT_EQ(b->KeyCount(), 6);
        EXPECT_TRUE(b->Seek(std::string("ro")));
        EXPECT_EQ(b->KeyCount(), 4);
        EXPECT_TRUE(b->Seek(std::string("")));
        EXPECT_EQ(b->KeyCount(), 6);
        EXPECT_GT(calls, 0);
        // Without the caller's filter: the names that start with the text.
        b->bFilterExp = nullptr;
        EXPECT_TRUE(b->Seek(std::string("ro'")));
        EXPECT_EQ(b->KeyCount(), 1);
        EXPECT_EQ(name(), "Ro'ma");
        EXPECT_TRUE(b->Seek(std::string("")));
        EXPECT_EQ(b->KeyCount(), 6);
        EXPECT_EQ(one("SELECT count(*) FROM clienti"), "6");
    }
}

TEST_F(GridSql, ColumnsWriteTheDatabaseAndExpressionsReadFields) {
    make("id");
    b->GoTop();   // Rossi
    ASSERT_EQ(name(), "Rossi");
    b->aCols[1]->PostEdit(Value(cp1252("Rossì")), kit::VK_RETURN);
    EXPECT_EQ(one("SELECT nome FROM clienti WHERE id = 1"), "Rossì");   // stored as UTF-8
    b->aCols[1]->PostEdit(Value("Esc"), kit::VK_ESCAPE);
    EXPECT_EQ(one("SELECT nome FROM clienti WHERE id = 1"), "Rossì");
    b->aCols[2]->PostEdit(Value(Decimal::parse("12.34").value()), kit::VK_RETURN);
    EXPECT_EQ(one("SELECT saldo FROM clienti WHERE id = 1"), "12.34");
    // Expressions over the fields; one that does not compile shows itself.
    auto c = b->SetColFromADO(Value("SALDO * 2"), false);
    EXPECT_EQ(c->VarGet().asDecimal().toString(2), "24.68");
    auto bad = b->SetColFromADO(Value("SALDO +"), false);
    EXPECT_TRUE(bad->VarGet() == Value("SALDO +"));
    // A second record set of the same structure keeps the columns.
    auto first = b->aCols[0];
    b->SetAdo(SqlRowSet::open(file, "clienti", "saldo DESC"));
    EXPECT_EQ(b->aCols[0], first);
    b->GoTop();
    EXPECT_EQ(rtrim(b->oRS->FieldValue(1).asText()), "Bianchi");   // the new one, by balance down
    b->GoBottom();
    EXPECT_EQ(rtrim(b->oRS->FieldValue(1).asText()), "Rosa%");
}

TEST_F(GridSql, BadNamesAreRefused) {
    EXPECT_THROW(SqlRowSet::open(file, "clienti; DROP TABLE clienti"), RuntimeError);
    EXPECT_THROW(SqlRowSet::open(file, "clienti", "nome; DROP TABLE clienti"), RuntimeError);
    EXPECT_THROW(SqlRowSet::open((dir / "manca.db").string(), "clienti"), RuntimeError);
    auto r = SqlRowSet::open(file, "clienti");
    EXPECT_THROW(r->SetFilter(SourceCriterion{"nome\" OR 1=1 --", SourceCriterion::Equal, Value("x")}), RuntimeError);
    EXPECT_EQ(one("SELECT count(*) FROM clienti"), "6");
}

TEST_F(GridSql, QueryColumnsAreReadOnlyAndSearchIsLiteral) {
    auto q = SqlRowSet::open(file, "clienti", "nome");
    b = TXBrowse::New(parent.get());
    b->SetMySql(q, true, true, {Value("nome"), Value(Array{Value("saldo"), Value("Saldo")}), Value("data"), Value("note")});
    ASSERT_EQ(b->aCols.size(), 4u);
    EXPECT_EQ(b->aCols[0]->cDataType, "C");
    EXPECT_EQ(b->aCols[0]->cSortOrder, "nome");
    EXPECT_EQ(b->aCols[1]->cHeader, "Saldo");
    EXPECT_EQ(b->aCols[1]->cEditPicture, "@E 99999999.99");   // no thousands grouping
    EXPECT_EQ(b->aCols[2]->nHeadStrAlign, 2);
    EXPECT_EQ(b->aCols[2]->nDataStrAlign, 0);
    EXPECT_EQ(b->aCols[3]->nDataLen, 30);
    b->GoTop();
    EXPECT_EQ(b->aCols[0]->SetValue(Value("Altro")).asText(), "Bianchi");   // not written
    EXPECT_EQ(one("SELECT count(*) FROM clienti WHERE nome = 'Altro'"), "0");
    EXPECT_EQ(b->Skip(10), 5);
    EXPECT_EQ(b->Skip(1), 0);
    EXPECT_TRUE(b->Seek(std::string("ro'")));
    EXPECT_EQ(rtrim(q->FieldGet(1).asText()), "Ro'ma");
    b->lSeekWild = true;
    EXPECT_TRUE(b->Seek(std::string("%")));
    EXPECT_EQ(rtrim(q->FieldGet(1).asText()), "Rosa%");
    // Nothing found: the query stops on its last row, the grid goes back.
    EXPECT_FALSE(MYSQLSEEK(*q, "zz%z", true, true));
    EXPECT_EQ(q->RecNo(), 6);
    q->GoTo(4);
    EXPECT_FALSE(b->Seek(std::string("zz%z")));
    EXPECT_EQ(q->RecNo(), 4);
}

// ---- in-memory sources -----------------------------------------------------------------

// A query of n numbered rows {"K<i>", i} loaded a page of `page` rows at a time.
class PagedQuery : public IQuery {
public:
    PagedQuery(long n, long page) : n_(n), page_(page) {}
    long RecCount() override { return n_; }
    long RecNo() override { return at_; }
    void GoTo(long n) override { at_ = std::clamp(n, 1L, n_); }
    void GoTop() override { at_ = 1; }
    void GoBottom() override { at_ = n_; }
    bool Bof() override { return false; }
    bool Eof() override { return false; }
    std::vector<QueryField> Structure() override { return {{"CODE", 'C', 6, 0}, {"NUM", 'N', 5, 0}}; }
    Value FieldGet(int i) override {
        char buf[8];
        std::snprintf(buf, sizeof buf, "K%03ld", at_);
        return i == 0 ? Value(std::string(buf)) : Value(at_);
    }
    std::string SortField() override { return "CODE"; }
    bool HasLocate() const override { return true; }
    bool Locate(const SourceCriterion& c, long from) override {
        ++locates;
        lastFrom = from;
        for (long r = from; r <= n_; ++r) {
            long keep = at_;
            at_ = r;
            std::string v = FieldGet(0).asText();
            bool ok = c.op == SourceCriterion::StartsWith ? v.rfind(c.value.asText(), 0) == 0 : v > c.value.asText();
            if (ok) return true;
            at_ = keep;
        }
        return false;
    }
    bool Paged() const override { return true; }
    void CheckPages() override { ++checks; }
    long PageFirst() override { return (at_ - 1) / page_ * page_ + 1; }
    long PageLast() override { return std::min(n_, PageFirst() + page_ - 1); }
    bool MorePages(int dir) override { return dir > 0 ? PageLast() < n_ : PageFirst() > 1; }

    long n_, page_, at_ = 1;
    int checks = 0, locates = 0;
    long lastFrom = 0;
};

TEST(GridSources, PagedQueryStopsAtItsPageAndSearchRemembersStarts) {
    auto parent = parentWindow();
    auto b = TXBrowse::New(parent.get());
    auto q = std::make_shared<PagedQuery>(30, 10);
    b->SetDolphin(q, true, true);
    ASSERT_EQ(b->aCols.size(), 2u);
    b->GoTop();
    EXPECT_EQ(b->Skip(5), 5);
    EXPECT_EQ(b->Skip(5), 0);          // would leave the loaded page: more pages follow
    EXPECT_GT(q->checks, 0);
    EXPECT_EQ(b->Skip(4), 4);
    q->GoTo(25);
    EXPECT_EQ(b->Skip(5), 5);          // the last page: moves within it
    // The search keeps a start per typed character.
    b->aCols[0]->cOrder = "A";
    q->GoTo(1);
    EXPECT_TRUE(b->Seek(std::string("K")));
    EXPECT_EQ(q->lastFrom, 1);
    EXPECT_TRUE(b->Seek(std::string("K0")));
    EXPECT_EQ(q->lastFrom, 1);        // the row found for "K"
    EXPECT_TRUE(b->Seek(std::string("K02")));
    EXPECT_EQ(q->RecNo(), 20);
    EXPECT_TRUE(b->Seek(std::string("K021")));
    EXPECT_EQ(q->lastFrom, 20);
    EXPECT_EQ(q->RecNo(), 21);
    EXPECT_EQ(b->aDolphinStarts, (std::vector<long>{1, 1, 1, 20}));
    destroy(b);
    destroy(parent);
}

class MemRange : public IRange {
public:
    MemRange(long rows, long cols) : rows_(rows), cols_(cols), cells_(size_t(rows * cols)) {
        for (long r = 1; r <= rows; ++r)
            for (long c = 1; c <= cols; ++c)
                cells_[size_t((r - 1) * cols + c - 1)] = r == 1 ? Value("H" + std::to_string(c)) : Value(r * 10 + c);
    }
    long RowCount() override { return rows_; }
    long ColCount() override { return cols_; }
    Value Cell(long r, long c) override { return cells_[size_t((r - 1) * cols_ + c - 1)]; }
    void SetCell(long r, long c, const Value& v) override { cells_[size_t((r - 1) * cols_ + c - 1)] = v; }
    long rows_, cols_;
    std::vector<Value> cells_;
};

TEST(GridSources, WorksheetRange) {
    auto parent = parentWindow();
    auto range = std::make_shared<MemRange>(11, 3);
    struct Case {
        bool headers;
        long rows;
        std::string firstHeader;
        long firstValue;
    } cases[] = {{true, 10, "H1", 21}, {false, 11, "A", 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.headers);
        auto b = TXBrowse::New(parent.get());
        b->SetExcelRange(range, k.headers, {1, 3});
        EXPECT_EQ(b->KeyCount(), k.rows);
        ASSERT_EQ(b->aCols.size(), 2u);
        EXPECT_EQ(b->aCols[0]->cHeader, k.firstHeader);
        EXPECT_EQ(b->aCols[1]->nArrayCol, 3);
        b->GoTop();
        if (k.headers) {
            EXPECT_TRUE(b->aCols[0]->VarGet() == Value(k.firstValue));
        }
        b->GoBottom();
        EXPECT_EQ(b->Skip(1), 0);
        EXPECT_EQ(b->Skip(-3), -3);
        destroy(b);
    }
    // Cells are written back to the range.
    auto b = TXBrowse::New(parent.get());
    b->SetExcelRange(range, true);
    b->KeyGoTo(2);
    b->aCols[1]->PostEdit(Value(99), kit::VK_RETURN);
    EXPECT_TRUE(range->Cell(3, 2) == Value(99));
    destroy(b);
    destroy(parent);
}

TEST(GridSources, TreeGroupsTheRowsAndPositionsTheSource) {
    auto parent = parentWindow();
    auto b = TXBrowse::New(parent.get());
    auto data = std::make_shared<Array>();
    const char* rows[][3] = {{"Nord", "Milano", "a"}, {"Sud", "Napoli", "b"}, {"Nord", "Torino", "c"},
                             {"Nord", "Milano", "d"}, {"Sud", "Bari", "e"}};
    for (auto& r : rows) data->push_back(Value(Array{Value(r[0]), Value(r[1]), Value(r[2])}));
    b->SetArray(data);
    std::vector<std::string> visits;
    b->SetTree(2, nullptr, {}, [&](TXTreeItem* it) { visits.push_back(it ? it->cPrompt : "-"); });
    ASSERT_EQ(b->aCols.size(), 4u);
    EXPECT_EQ(b->aCols[0]->cHeader, "Item");
    EXPECT_TRUE(b->aCols[1]->lHide);
    EXPECT_TRUE(b->aCols[2]->lHide);
    EXPECT_FALSE(b->aCols[3]->lHide);
    EXPECT_EQ(b->nFreeze, 1);
    // Nord (Milano, Torino), Sud (Napoli, Bari).
    EXPECT_EQ(b->KeyCount(), 6);
    b->GoTop();
    EXPECT_EQ(b->Skip(2), 2);
    EXPECT_EQ(b->oTreeItem->cPrompt, "Torino");
    EXPECT_EQ(b->oTreeItem->nLevel, 2);
    EXPECT_EQ(b->nArrayAt, 3);                       // the source row of the item
    EXPECT_TRUE(b->aCols[3]->VarGet() == Value("c"));
    EXPECT_EQ(visits.back(), "Torino");
    EXPECT_EQ(TREERECNO(b->oTreeItem), 3);
    // Closing "Nord" hides its items; a double click does it in the grid.
    b->GoTop();
    b->aCols[0]->bLDClickData(0, 0, 0, *b->aCols[0]);
    EXPECT_EQ(b->KeyCount(), 4);
    EXPECT_EQ(b->Skip(1), 1);
    EXPECT_EQ(b->oTreeItem->cPrompt, "Sud");
    EXPECT_EQ(b->Skip(5), 2);
    EXPECT_EQ(b->oTreeItem->cPrompt, "Bari");
    EXPECT_EQ(b->nArrayAt, 5);
    EXPECT_EQ(b->Skip(-10), -3);
    b->KeyGoTo(3);
    EXPECT_EQ(b->oTreeItem->cPrompt, "Napoli");
    destroy(b);
    destroy(parent);
}

// The tree column draws each item's picture (open, closed, leaf) after its
// indent of 20 pixels a level; Enter on an open item closes it, and the
// picture becomes the closed one.
TEST(GridSources, TreeItemsShowOpenClosedAndLeafPictures) {
    auto parent = parentWindow();
    auto tree = std::make_shared<TXTree>();
    auto* nord = tree->Add("Nord");
    nord->Add("Milano");
    nord->Add("Torino");
    tree->Add("Sud");   // no children: a leaf
    auto b = TXBrowse::New(parent.get());
    b->SetTree({}, tree);
    b->CreateFromCode();
    sizeClient(*b, 380, heightFor(*b, 6));
    b->SetFocus();
    b->Refresh();
    // The pixels each picture records when drawn alone.
    auto pixelsOf = [](const char* name) {
        kit::DrawLog log;
        kit::HDC dc = kit::CreateRecordingDC(&log, 32, 32);
        kit::HBITMAP h = kit::LoadBitmap(std::string_view(name));
        EXPECT_NE(h, nullptr) << name;
        kit::DrawBitmap(dc, h, 0, 0);
        kit::DeleteObject(h);
        kit::DeleteDC(dc);
        auto bm = log.ofKind(kit::DrawRecord::Kind::Bitmap);
        return bm.empty() || !bm[0].pixels ? std::vector<std::uint32_t>{} : bm[0].pixels->argb;
    };
    const auto open = pixelsOf("TREE_OPEN"), closed = pixelsOf("TREE_CLOSED"), leaf = pixelsOf("TREE_LEAF");
    ASSERT_FALSE(open.empty());
    EXPECT_NE(open, closed);
    EXPECT_NE(open, leaf);
    auto painted = [&] { return picturesByRow(*b, paintLog(*b)); };
    auto rows = painted();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].pixels->argb, open);
    EXPECT_EQ(rows[1].pixels->argb, leaf);
    EXPECT_EQ(rows[3].pixels->argb, leaf);
    EXPECT_EQ(rows[1].rect.left - rows[0].rect.left, 20);   // one level deeper
    EXPECT_EQ(rows[3].rect.left, rows[0].rect.left);
    // Enter on "Nord" closes it: two items left, its picture the closed one.
    kit::testing::Harness h;
    b->GoTop();
    kit::testing::pressKey(kit::VK_RETURN);
    EXPECT_FALSE(nord->lOpened);
    EXPECT_EQ(b->KeyCount(), 2);
    rows = painted();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].pixels->argb, closed);
    EXPECT_EQ(rows[1].pixels->argb, leaf);
    kit::testing::pressKey(kit::VK_RETURN);
    EXPECT_EQ(b->KeyCount(), 4);
    EXPECT_EQ(painted()[0].pixels->argb, open);
    // Pictures given by the caller replace the kit's.
    auto g = TXBrowse::New(parent.get());
    g->SetTree({}, tree, {"ON", "OFF", "TREE_CLOSED"});
    EXPECT_EQ(g->aCols[0]->aBitmaps.size(), 3u);
    destroy(g);
    destroy(b);
    destroy(parent);
}

// A table-like object over a vector of {CODE, NAME} rows.
class MemDbf : public IDbfObject {
public:
    std::vector<std::pair<std::string, std::string>> rows{{"A1", "Uno"}, {"B2", "Due"}, {"C3", "Tre"}};
    long at = 1;
    int saves = 0;
    void GoTop() override { at = 1; }
    void GoBottom() override { at = long(rows.size()); }
    long Skipper(long n) override {
        long old = at;
        at = std::clamp(at + n, 1L, long(rows.size()));
        return at - old;
    }
    bool Bof() override { return false; }
    bool Eof() override { return false; }
    long RecCount() override { return long(rows.size()); }
    long RecNo() override { return at; }
    void GoTo(long n) override { at = n; }
    Value FieldGet(const std::string& n) override {
        auto& r = rows[size_t(at - 1)];
        return Value(n == "CODE" ? r.first : r.second);
    }
    bool FieldPut(const std::string& n, const Value& v) override {
        (n == "CODE" ? rows[size_t(at - 1)].first : rows[size_t(at - 1)].second) = v.asText();
        return true;
    }
    std::vector<dbf::FieldDesc> Structure() override { return {{"CODE", 'C', 2, 0}, {"NAME", 'C', 10, 0}}; }
    bool hasSave() const override { return true; }
    void Save() override { ++saves; }
    bool hasSeek() const override { return true; }
    bool Seek(const std::string& t, bool) override {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].first.rfind(t, 0) == 0) {
                at = long(i) + 1;
                return true;
            }
        return false;
    }
};

TEST(GridSources, TableLikeObject) {
    auto parent = parentWindow();
    auto b = TXBrowse::New(parent.get());
    auto o = std::make_shared<MemDbf>();
    b->SetoDbf(o, {}, true);
    ASSERT_EQ(b->aCols.size(), 2u);
    EXPECT_EQ(b->aCols[1]->cHeader, "NAME");
    EXPECT_EQ(b->aCols[1]->nDataLen, 10);
    EXPECT_EQ(b->aCols[1]->cSortOrder, "NAME");
    EXPECT_EQ(b->KeyCount(), 3);
    b->GoBottom();
    EXPECT_EQ(b->KeyNo(), 3);                        // record number when it has no keys
    b->KeyGoTo(2);
    EXPECT_TRUE(b->aCols[1]->VarGet() == Value("Due"));
    b->aCols[1]->PostEdit(Value("Due bis"), kit::VK_RETURN);
    EXPECT_EQ(o->rows[1].second, "Due bis");
    b->bOnRowLeave(*b);
    EXPECT_EQ(o->saves, 1);
    EXPECT_TRUE(b->Seek(std::string("C")));
    EXPECT_EQ(o->at, 3);
    // A list of records: an array grid that positions the object.
    auto r = TXBrowse::New(parent.get());
    r->SetoDbf(o, {}, false, false, {Value(3), Value(1)});
    EXPECT_EQ(r->nDataType, kDbfObject | kArray);
    r->GoTop();
    EXPECT_EQ(o->at, 3);
    r->Skip(1);
    EXPECT_EQ(o->at, 1);
    destroy(r);
    destroy(b);
    destroy(parent);
}

}  // namespace

// A record set on a real display, for trying it by hand (Xvfb + xdotool):
//   CTB_GRID_DEMO=30 QT_QPA_PLATFORM=xcb DISPLAY=:63 test_grid --gtest_filter=Demo.RecordSet*
// keeps a grid over an SQLite table of 300 customers open for that many
// seconds (typing searches the name), then prints the row it stood on.
TEST(Demo, RecordSetOnADisplay) {
    const char* secs = std::getenv("CTB_GRID_DEMO");
    if (!secs) GTEST_SKIP() << "set CTB_GRID_DEMO=<seconds> to try the grid by hand";
    std::string tmpl = (std::filesystem::temp_directory_path() / "ctb-griddemo-XXXXXX").string();
    std::filesystem::path dir = mkdtemp(tmpl.data());
    std::string file = (dir / "demo.db").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE clienti (codice INTEGER, nome VARCHAR(30), citta VARCHAR(20), saldo DECIMAL(12,2), "
                     "ultimo DATE)", nullptr, nullptr, nullptr);
    const char* towns[] = {"Milano", "Torino", "Napoli", "Forlì", "Cantù", "L'Aquila", "Genova"};
    const char* names[] = {"Rossi", "Bianchi", "D'Amico", "Esposito", "Colombo", "Ricci", "Marino", "Greco"};
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 1; i <= 300; ++i) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO clienti VALUES (?1, ?2, ?3, ?4, ?5)", -1, &st, nullptr);
        sqlite3_bind_int(st, 1, i);
        std::string n = std::string(names[i % 8]) + " " + std::to_string(i);
        sqlite3_bind_text(st, 2, n.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, towns[i % 7], -1, SQLITE_STATIC);
        sqlite3_bind_double(st, 4, (i * 1234 % 100000) / 100.0);
        char d[16];
        std::snprintf(d, sizeof d, "2026-%02d-%02d", 1 + i % 12, 1 + i % 28);
        sqlite3_bind_text(st, 5, d, -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_finalize(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    auto wnd = parentWindow();
    auto rs = SqlRowSet::open(file, "clienti", "nome");
    auto b = TXBrowse::New(wnd.get());
    b->nTop = 10;
    b->nLeft = 10;
    b->nBottom = 470;
    b->nRight = 680;
    b->nMarqueeStyle = 5;
    b->SetAdo(rs, true, true);
    b->CreateFromCode();
    b->SetFocus();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(secs));
    kit::SetTimer(wnd->hWnd, 1, 100);
    kit::RunModalLoop([&] { return std::chrono::steady_clock::now() > until; });
    std::cout << "ROW " << rs->FieldValue(1).asText() << " SEEK " << b->cSeek << "\n";
    kit::DestroyWindow(wnd->hWnd);
    std::filesystem::remove_all(dir);
}
