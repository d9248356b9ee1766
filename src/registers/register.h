// The machinery every classic register runs on: the register descriptor
// (pARR), the routine family reached by name (prefix + "GET", prefix +
// "REPL", the print and search routines the descriptor names), the key and
// right-click handlers of list windows and pickers, the search, the save of a
// record dialog's buffer, the tooltip and title texts and the layout helpers
// of the dialogs.
//
// A register enters its family in the routine table (rt/routines.h) under
// exactly those names; each routine receives the descriptor as a Value
// holding a RegisterDesc.
// Routine codes: BRW_KEY -> listKey, SEL_KEY -> pickerKey, REP_KEY -> printOnlyKey, BRW_POP -> listMenu, SEL_POP -> pickerMenu, REP_POP -> printOnlyMenu, BRW_SRC -> searchRegister, BRW_REG -> saveDialogRecord, GET_DES -> modeWord, SAY_R -> formLabelRow, GET_R -> formFieldRow, BRW_COL -> listColumnWidth, DLG_COL -> dialogColumn.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbf/engine.h"
#include "records/register.h"
#include "rt/value.h"

namespace ctb::core {
class TWindow;
class TIcon;
}  // namespace ctb::core
namespace ctb::browse {
class TWBrowse;
}

namespace ctb::registers {

// Record modes of a record dialog and of saveDialogRecord, and the code rule of a
// register: those of the register's domain (records/register.h).
using records::Mode;
using records::kNew;
using records::kModify;
using records::kDelete;
using records::kShow;
using CodeKind = records::CodeKind;
using CodeRule = records::CodeRule;

// The values a record dialog edits.  A typed register's dialog edits its
// record struct through TypedBuffer<R>, which the save writes through the
// register; an older register derives its own struct (one member per field
// named "A" + the field name) and is written by its writer routine, prefix +
// "REPL", by name.  The save needs the code to draw a new record's code
// again and to keep codes unique.
class EditBuffer {
public:
    virtual ~EditBuffer() = default;
    virtual Value code() const = 0;
    virtual void setCode(const Value& v) = 0;
    // The record's own save (a typed register); nothing: the writer routine.
    virtual std::optional<records::Edit> typedEdit() { return std::nullopt; }
};

// The buffer of a typed register's dialog: the record struct, read from the
// current record and saved through the register.
template <class R>
class TypedBuffer : public EditBuffer {
public:
    explicit TypedBuffer(std::shared_ptr<const records::Register<R>> reg) : reg_(std::move(reg)), b(reg_->blank()) {}
    explicit TypedBuffer(records::Register<R> reg)
        : TypedBuffer(std::make_shared<const records::Register<R>>(std::move(reg))) {}
    Value code() const override { return reg_->code ? reg_->code(b) : Value(); }
    void setCode(const Value& v) override {
        if (reg_->setCode) reg_->setCode(b, v);
    }
    std::optional<records::Edit> typedEdit() override { return reg_->edit(b); }
    void read(const dbf::Area& a) { b = reg_->read(a); }
    const records::Register<R>& reg() const { return *reg_; }

private:
    std::shared_ptr<const records::Register<R>> reg_;

public:
    R b;   // the values the dialog's fields are bound to
};

// The record dialog open on a descriptor: its buffer, the record it edits
// and the record's fields as the dialog read them (to notice a change made
// by another station meanwhile).
struct EditSession {
    int nMode = 0;
    EditBuffer* buffer = nullptr;
    uint32_t recNo = 0;
    std::vector<Value> original;
};

// pARR: the descriptor of a register list window or picker.
class RegisterDesc : public ctb::Object {
public:
    std::string className() const override { return "REGISTERDESC"; }

    std::weak_ptr<core::TWindow> oWnd;        // 1: the list window, or the picker's dialog
    std::string cAlias;                       // 2: the register's open table
    std::weak_ptr<browse::TWBrowse> oBrw;     // 3: the list
    std::shared_ptr<core::TIcon> oIcon;       // 4
    std::string cPrefix;                      // 5: "CLI_"
    std::string cPrint;                       // 6: list print routine; empty = the list's own report
    std::string cSearch;                      // 7: search routine; empty = no search
    std::string cSingular;                    // 8: "Cliente"
    std::string cPlural;                      // 9: "Clienti"
    bool lFeminine = false;                   // the singular is a feminine noun: "Nuova Azienda"
    // A list window's title around its count ("PIANO DEI CONTI", "Conti");
    // empty for other windows, whose title stays as made.
    std::string cTitle, cCountWord;

    CodeRule code;                            // the code at a save
    bool lChosen = false;                     // picker: the user chose the current record
    EditSession* session = nullptr;           // the record dialog open now

    core::TWindow* wnd() const;
    browse::TWBrowse* brw() const;
    // Shows the table again after a write or a change of order (the list
    // window's list and the count in its title; other windows refresh
    // their own view).
    virtual void refreshView();
    // "PIANO DEI CONTI - [ 30 Conti ]": the records the table shows now.
    std::string countTitle() const;
    dbf::Area area() const { return dbf::area(cAlias); }
};
using DescPtr = std::shared_ptr<RegisterDesc>;

// The descriptor passed to a routine of the family (nullptr when the value
// holds none).
DescPtr descOf(const Value& v);
Value descValue(const DescPtr& d);

// The family's routines by name: prefix + "GET"(nMode, pARR), prefix +
// "REPL"(cAlias, pARR), the print routine (pARR, lPreview), the search
// routine (pARR[, nKey]).  A name that is not registered is a programming
// error of the register (reported through the error handler).
Value callGet(const DescPtr& d, int nMode);
Value callRepl(const DescPtr& d);
Value callPrint(const DescPtr& d, bool lPreview);
Value callSearch(const DescPtr& d, int nKey = 0);

// Key handler of a register list window; true.
bool listKey(const DescPtr& d, int nKey);
// Key handler of a picker: true only when Enter chose the current record.
bool pickerKey(const DescPtr& d, int nKey);
// Print-only key handler (F5, F6); false.
bool printOnlyKey(const DescPtr& d, int nKey);
// Right-click menus at (row, col) of the list.
bool listMenu(const DescPtr& d, int nRow, int nCol);
bool pickerMenu(const DescPtr& d, int nRow, int nCol);
bool printOnlyMenu(const DescPtr& d, int nRow, int nCol);

// Space: order 2 becomes 1, any other becomes 2; the list follows.
void toggleOrder(const DescPtr& d);

// What a search text means.  A code only when the whole trimmed text is
// digits (so "3M ITALIA" is a name, never the code 3) and not 0.
struct SearchKey {
    bool byCode = false;
    Value key;   // number or trimmed text (code), upper-cased trimmed text (name)
};
SearchKey searchKey(const std::string& text, CodeKind codeKind);
// Moves the table to the record the text finds (soft seek; past the end:
// the last record) in the order it chose, the key given the type of that
// order's key; false when the table is empty.  A text that is no value of
// the key's type fails with the reason and leaves the table as it was.
Result<bool> seekSearch(dbf::Area& a, const SearchKey& k);

// The search prompt and positioning; true.
bool searchRegister(const DescPtr& d, int nKey = 0, const std::string& cBitmap = "");

// Saves the record dialog's buffer (modes 1-3) through the register's save
// (records::saveRecord) and says what came of it: "Salvato !", the retry
// question of a busy record or table, the overwrite question, a code in
// use, a failed write.  True when the record was written (or deleted): the
// dialog may close.  False when nothing was written: the lock was refused,
// the code is in use, the values were refused, a write failed (the table
// is as before), or the user chose not to overwrite another station's
// change; the dialog stays open with its values.
bool saveDialogRecord(int nMode, const DescPtr& d);

// The fields of the current record, in file order.
using records::recordValues;
// Mode 1: the code proposed when the dialog opens (numeric codes: the last
// code + 1, 1 on an empty table); the table keeps its order and record.
Value proposeCode(const DescPtr& d);

// Tooltip of toolbar button n (1-7).
std::string TIPS(int n, const RegisterDesc& d);
// Title word of a record dialog, agreeing with a feminine noun ("Nuova").
std::string modeWord(int nMode, bool feminine = false);
// Dialog rows of a label and of an edit field on a form row.
double formLabelRow(double nRow);
double formFieldRow(double nRow);
// List column width in pixels: percent of the main window's client width.
int listColumnWidth(double nPercent);
double dialogColumn(double nPercent);
// A number written the Italian way ("1.234,56" -> 1234.56); 0 when the text
// is not a number.
Decimal NUMIT(const std::string& cText);

}  // namespace ctb::registers
