// A cell whose value is a list, a hash or an object: it shows its marker,
// and a double click (or an edit, on an editable column) opens a browse
// window of its own over the value; edits there land in the list, the hash
// or the object.  Rows that are hashes: a column per key.
#include <gtest/gtest.h>

#include "grid/xbrowse.h"
#include "grid/xbrwsrcx.h"
#include "grid_util.h"
#include "kit/testing.h"
#include "rt/text.h"

using namespace ctb;
using namespace ctb::grid;
using namespace ctb::grid::testing;
namespace kt = ctb::kit::testing;

namespace {

// An object with three data members, the last one not readable.
class Person : public Object, public IBrowsableMembers {
public:
    std::string className() const override { return "PERSONA"; }
    std::string name = "Rossi";
    Value age = Value(40);
    std::vector<Member> DataMembers() override {
        return {{"CNOME", Value(name), true}, {"NETA", age, true}, {"CSEGRETO", Value("x"), false}};
    }
    bool SetDataMember(const std::string& n, const Value& v) override {
        if (n == "CNOME" && v.isText()) name = rtrim(v.asText());
        else if (n == "NETA") age = v;
        else return false;
        return true;
    }
};

class Bare : public Object {
public:
    std::string className() const override { return "NUDO"; }
};

class GridCellBrowse : public GridFixture {
protected:
    void make() {
        inner = std::make_shared<Array>(Array{Value(Array{Value("a"), Value(1)}), Value(Array{Value("b"), Value(2)})});
        person = std::make_shared<Person>();
        data = std::make_shared<Array>(Array{Value(Array{Value("lista"), Value(inner)}),
                                             Value(Array{Value("oggetto"), Value(std::shared_ptr<Object>(person))}),
                                             Value(Array{Value("testo"), Value("niente")})});
        b = TXBrowse::New(parent.get());
        b->nRight = 399;
        b->nMarqueeStyle = 2;
        b->SetArray(data);
        b->aCols[1]->cHeader = "Dettaglio";
        b->CreateFromCode();
        sizeClient(*b, 380, heightFor(*b, 4));
        b->SetFocus();
        b->Refresh();
    }
    int cellY(int row) const { return b->HeaderHeight() + (row - 1) * b->nRowHeight + b->nRowHeight / 2; }
    int cellX(int col) const { return b->colLeft(col) + 5; }
    // Double click on a cell, made current first.
    std::shared_ptr<TXBrowse> openAt(int row, int col) {
        kt::click(b->hWnd, cellX(col), cellY(row));
        kt::doubleClick(b->hWnd, cellX(col), cellY(row));
        kt::pump();
        return b->oCellBrw.lock();
    }
    void TearDown() override {
        if (auto s = b ? b->oCellBrw.lock() : nullptr) destroy(std::shared_ptr<core::TWindow>(s->oWnd->shared_from_this()));
        GridFixture::TearDown();
    }

    std::shared_ptr<Array> inner, data;
    std::shared_ptr<Person> person;
};

TEST_F(GridCellBrowse, AListCellOpensAGridOverTheList) {
    make();
    EXPECT_EQ(b->aShown[1][1], "{ ... }");
    EXPECT_EQ(b->aShown[2][1], "PERSONA");
    auto sub = openAt(1, 2);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->oWnd->cCaption, "Dettaglio");
    EXPECT_TRUE(kit::IsWindowVisible(sub->oWnd->hWnd));
    EXPECT_EQ(sub->nLen, 2);
    ASSERT_EQ(sub->aCols.size(), 2u);
    ASSERT_GE(sub->aShown.size(), 3u);
    EXPECT_EQ(sub->aShown[1][0], "a");
    EXPECT_EQ(sub->aShown[2][1], "2");
    // Read-only: the column was not editable, so neither is the browse.
    EXPECT_FALSE(sub->aCols[0]->lEditable());
    // A text cell opens nothing.
    destroy(std::shared_ptr<core::TWindow>(sub->oWnd->shared_from_this()));
    b->oCellBrw.reset();
    EXPECT_EQ(openAt(3, 2), nullptr);
}

TEST_F(GridCellBrowse, AnEditableListIsEditedInPlace) {
    make();
    b->aCols[1]->nEditType = 1;
    // Enter on the list cell edits it in its own browse, not in the cell.
    kt::click(b->hWnd, cellX(2), cellY(1));
    kt::pressKey(kit::VK_RETURN);
    kt::pump();
    EXPECT_FALSE(b->lEditMode);
    auto sub = b->oCellBrw.lock();
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(sub->aCols[0]->lEditable());
    kt::pressKey(kit::VK_RETURN, kt::None, sub->hWnd);
    kt::typeText("zeta");
    kt::pressKey(kit::VK_RETURN);
    kt::pump();
    // The list the cell holds changed: it is the same list.
    EXPECT_EQ(rtrim((*inner)[0].asArray()[0].asText()), "zeta");
    EXPECT_TRUE((*data)[0].asArray()[1].asArray()[0].asArray()[0] == Value("zeta"));
}

TEST_F(GridCellBrowse, AnObjectShowsItsMembersAndWritesThemBack) {
    make();
    b->aCols[1]->nEditType = 1;
    kt::click(b->hWnd, cellX(2), cellY(2));
    kt::doubleClick(b->hWnd, cellX(2), cellY(2));
    kt::pump();
    auto sub = b->oCellBrw.lock();
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->aCols.size(), 3u);
    EXPECT_EQ(sub->aCols[0]->cHeader, "Num");
    EXPECT_EQ(sub->aCols[1]->cHeader, "Data");
    EXPECT_EQ(sub->aCols[2]->cHeader, "Value");
    EXPECT_EQ(sub->nLen, 3);
    EXPECT_EQ(sub->aShown[1][1], "cNome");
    EXPECT_EQ(sub->aShown[2][1], "nEta");
    EXPECT_EQ(sub->aShown[3][2], "<protected>");
    EXPECT_TRUE(sub->lFastEdit);
    // The value column writes a readable member back; the protected one is not editable.
    sub->GoDown();
    sub->aCols[2]->PostEdit(Value(41), kit::VK_RETURN);
    EXPECT_TRUE(person->age == Value(41));
    sub->GoDown();
    EXPECT_FALSE(sub->aCols[2]->lEditable());
    // An object with no members known: its class name, not editable.
    auto rows = AOBJDATA(std::make_shared<Bare>());
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_TRUE((*rows)[0].asArray()[2] == Value("NUDO"));
    EXPECT_TRUE((*rows)[0].asArray()[3] == Value(false));
}

// Rows that are hashes: a column per key of the first row (or per key
// asked for), headed by its key; keys found whatever their case; a row
// lacking a key shows an empty cell; an edit writes the key of the current
// row's hash, adding it when the row lacked it.
TEST_F(GridFixture, HashRowsShowAColumnPerKeyAndWriteTheCurrentRowsHash) {
    auto first = THash::New({{"Nome", Value("Rossi")}, {"Eta", Value(40)}});
    auto second = THash::New({{"NOME", Value("Bianchi")}});
    auto third = THash::New({{"nome", Value("Verdi")}, {"eta", Value(7)}, {"Citta", Value("Roma")}});
    auto rows = std::make_shared<Array>(Array{Value(std::shared_ptr<Object>(first)),
                                              Value(std::shared_ptr<Object>(second)),
                                              Value(std::shared_ptr<Object>(third))});
    b = TXBrowse::New(parent.get());
    b->nRight = 399;
    b->SetArray(rows);
    ASSERT_EQ(b->aCols.size(), 2u);
    EXPECT_EQ(b->aCols[0]->cHeader, "Nome");
    EXPECT_EQ(b->aCols[1]->cHeader, "Eta");
    b->CreateFromCode();
    sizeClient(*b, 380, 200);
    b->Refresh();
    EXPECT_EQ(b->aCols[0]->nWidth, 100);
    ASSERT_GE(b->aShown.size(), 4u);
    EXPECT_EQ(b->aShown[1][0], "Rossi");
    EXPECT_EQ(b->aShown[2][0], "Bianchi") << "key found whatever its case";
    EXPECT_EQ(b->aShown[2][1], "") << "a row without the key";
    EXPECT_EQ(b->aShown[3][1], "7");

    b->GoDown();
    b->aCols[1]->PostEdit(Value(33), kit::VK_RETURN);
    EXPECT_TRUE(second->Get("Eta") == Value(33));
    EXPECT_EQ(second->Len(), 2u) << "the key added to the row that lacked it";
    EXPECT_TRUE(first->Get("Eta") == Value(40));

    // The keys asked for, in their order, through the source binder.
    auto other = TXBrowse::New(parent.get());
    ASSERT_TRUE(XBRWSETDATASOURCE(*other, Value(rows), {}, {}, {Value("citta"), Value("nome")}));
    ASSERT_EQ(other->aCols.size(), 2u);
    EXPECT_EQ(other->aCols[0]->cHeader, "citta");
    other->nArrayAt = 3;
    EXPECT_TRUE(other->aCols[0]->VarGet() == Value("Roma"));
    EXPECT_TRUE(other->aCols[1]->VarGet() == Value("Verdi"));
    other->nArrayAt = 1;
    EXPECT_TRUE(other->aCols[0]->VarGet().isNil());
    destroy(other);
}

TEST_F(GridCellBrowse, AHashCellOpensItsKeysAndValuesAndWritesThemBack) {
    make();
    auto hash = THash::New({{"Conto", Value("103001")}, {"Saldo", Value(12)}});
    (*data)[2].asArray()[1] = Value(std::shared_ptr<Object>(hash));
    b->Refresh();
    EXPECT_EQ(b->aShown[3][1], "HASH");
    b->aCols[1]->nEditType = 1;
    auto sub = openAt(3, 2);
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->aCols.size(), 2u);
    EXPECT_EQ(sub->aCols[0]->cHeader, "Key");
    EXPECT_EQ(sub->aCols[1]->cHeader, "Value");
    EXPECT_EQ(sub->nLen, 2);
    EXPECT_EQ(sub->aShown[1][0], "Conto");
    EXPECT_EQ(sub->aShown[2][1], "12");
    EXPECT_FALSE(sub->bSeek) << "no typing search over a hash";
    sub->GoDown();
    sub->aCols[1]->PostEdit(Value(20), kit::VK_RETURN);
    EXPECT_TRUE(hash->Get("Saldo") == Value(20));
}

}  // namespace
