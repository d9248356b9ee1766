// A register as a typed domain transaction: the table, its code rule, the
// one column list from which the list window, the picker and the list print
// are derived, the validation of the values a dialog edits, and the save of
// a record in its four modes.
//
// Nothing here opens a window or asks the user: every outcome comes back as
// a result (ctb::Result), and the window library turns each one into its
// message or question (src/registers).  A save that fails leaves the table
// as it was: no blank record, no record with half of its new values.
//
// A register of the application is a record struct, its RecordLayout (the
// application's catalogue, tables/record.h), a RegisterDef and a dialog;
// tables/register.h builds the Register<R> from the layout.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbf/engine.h"
#include "rt/result.h"
#include "rt/value.h"

namespace ctb::records {

// Record modes of a record dialog and of its save.
enum Mode : int { kNew = 1, kModify = 2, kDelete = 3, kShow = 4 };

// How a register's code behaves at a save.
enum class CodeKind {
    None,     // no rule
    Number,   // drawn by the program: last code + 1, drawn again under the append lock
    Text,     // typed by the user: a code that is not blank must be unused
};
struct CodeRule {
    CodeKind kind = CodeKind::None;
    int order = 1;          // the order sorted by the code
    std::string field;      // the code's field
    // Number codes: the highest code still held outside the table (journal
    // rows naming a deleted record's code); a drawn code is above it too,
    // and a proposed code at or below it is drawn again.  Empty: none.  When
    // it cannot be told (its table unreadable) a new record is not saved.
    std::function<Result<int64_t>()> heldElsewhere;
};

// One column of a register.  The list window, the picker and the list print
// all come from the same list.
struct Column {
    std::string field;           // the field shown (searched and sorted by `order`)
    std::string heading;
    int width = 10;              // the list print's width, characters
    std::string picture;         // how the value is shown ("" = as stored, trailing blanks cut)
    int order = 0;               // the order a click on the heading selects (0: none)
    bool right = false;          // right-aligned
    double listWidth = 0;        // list window: percent of the main window's width (0: `width`)
    int pickerWidth = 0;         // picker: pixels (0: not in the picker)
    std::string pickerHeading;   // the picker's heading when it differs
    std::string listLead;        // put before the cell in the list window only
    std::string expr;            // generic table window: the column's expression ("#" = the table); empty: the field
    std::function<std::string(const dbf::Area&)> text;   // the cell; empty: the field through the picture
};

// The cell of a column on the current record (print and picker form; the
// list window puts `listLead` before it).
std::string cellText(const Column& c, const dbf::Area& a);

struct RegisterDef {
    std::string table;               // the table file (path, or bare name in the current folder)
    std::string singular, plural;    // "Comune", "Comuni": the messages' names
    bool feminine = false;           // the singular is a feminine noun ("Nuova Causale Contabile")
    CodeRule code;
    std::vector<Column> columns;
};

// A word that agrees with the register's noun: its final "o" becomes "a"
// for a feminine one ("salvato" -> "salvata", "Nuovo" -> "Nuova").
std::string agreed(const std::string& masculine, bool feminine);

// The value a search seeks in the table's controlling order for what the
// user gave: a text becomes a number, a date or a logical when the key is
// one, a number becomes its text for a text key; any other value as it is.
// A text that is not a value of the key's type fails (Fail::Invalid) with
// the reason in Italian, and nothing is sought.  Without an order the value
// is returned unchanged.
Result<Value> seekValue(dbf::Area& a, const Value& given);

// The lines of the list print: one per record shown, from the first, each
// the cells of every column; the table goes back to its record afterwards.
std::vector<std::vector<std::string>> listLines(dbf::Area& a, const RegisterDef& def);

// The record a dialog opened on, as it read it (to notice a change made by
// another station meanwhile).
struct Opened {
    uint32_t recNo = 0;
    std::vector<Value> values;
};
Opened openedAt(const dbf::Area& a);
// The fields of the current record, in file order.
std::vector<Value> recordValues(const dbf::Area& a);

// What a save did.
struct Saved {
    uint32_t recNo = 0;    // the record written (or deleted)
    Value code;            // the code stored (nil without a code rule)
    Value proposed;        // a new record's code the dialog proposed, when another was drawn in its place; nil otherwise
};

// The values being saved, as the save sees them.
struct Edit {
    std::function<Value()> code;                  // empty: no code
    std::function<void(const Value&)> setCode;
    // Whether the values can be stored: a refusal says why (Fail::Invalid
    // for a rule; the kind of the failure when what the rule reads cannot be
    // read).  Empty: always.
    std::function<Status()> check;
    std::function<bool(dbf::Area&)> write;        // into the current record (locked, or just appended)
    // Whether the record may be deleted: Fail::Invalid with why while it is
    // still in use, the failure itself when that cannot be told (a table
    // that cannot be read: never deleted on a guess).  Asked with the record
    // locked, before it is deleted.  Empty: always.
    std::function<Status()> inUse;
};

struct SaveOptions {
    bool overwrite = false;   // the user agreed to overwrite (or delete) another station's change
};

// Saves in mode 1-3 on the open table `a`:
//  - the values are checked first (the check's failure, its reason after
//    "<singular> non salvato: ");
//  - a new record is appended under the table's append lock, held from the
//    code check to the commit: a numeric code is drawn again there when it
//    is not above 0 or is taken (Saved::proposed then holds the one given),
//    a typed code that is not blank must be unused (Fail::Taken);
//  - a delete the register refuses (the record is still in use, or that
//    cannot be told) fails as its check did, the reason after
//    "<singular> non cancellato: ", nothing written;
//  - a modify or delete locks the record the dialog opened on
//    (Fail::Busy), finds it deleted (Fail::Gone) or changed since
//    (Fail::Changed, unless opt.overwrite); a typed code changed in a modify
//    is checked and written under the append lock as a new record's;
//  - a refused append lock: Fail::Busy;
//  - a write that fails (Fail::Io) leaves the table as before: a modified
//    record gets its old values back, an appended one is taken out (it
//    stays, deleted, when the engine had already counted it).
// Other modes: Fail::Failed.  The table stands on the record afterwards.
[[nodiscard]] Result<Saved> saveRecord(dbf::Area& a, const RegisterDef& def, int mode, const Edit& e,
                                       const Opened& opened, const SaveOptions& opt = {});

// The reason of a Fail::Busy when the record itself is locked by another
// station (the other Busy is the table's append lock).
const std::string& recordBusyText();

// The code a new record gets: last code + 1 (1 on an empty table) for a
// numeric code, nil otherwise.  The table keeps its order and record.
Value nextCode(dbf::Area& a, const CodeRule& rule);
// Another live record than `self` holding the code (its number; 0: none).
uint32_t codeHolder(dbf::Area& a, const CodeRule& rule, const Value& code, uint32_t self);
// A code as the messages show it.
std::string codeText(const Value& v);

// The debit sum less the credit sum over the records the table shows (its
// filter in force), from the first; the table goes back to its record.
Decimal balance(dbf::Area& a, const std::string& debit, const std::string& credit);

// A register over the record struct R: the definition plus how R is read,
// written, coded and checked.  tables/register.h builds one from a
// RecordLayout.
template <class R>
struct Register {
    RegisterDef def;
    std::function<R(const dbf::Area&)> read;
    std::function<bool(dbf::Area&, const R&)> write;
    std::function<Value(const R&)> code;               // empty: no code
    std::function<void(R&, const Value&)> setCode;
    std::function<Status(const R&)> check;              // as Edit::check; empty: every value is accepted
    std::function<Status(const R&)> inUse;              // as Edit::inUse; empty: never in use

    // A blank record of the register (what a new record's dialog starts with).
    R blank() const { return R{}; }

    [[nodiscard]] Result<Saved> save(dbf::Area& a, int mode, R& r, const Opened& o,
                                     const SaveOptions& opt = {}) const {
        return saveRecord(a, def, mode, edit(r), o, opt);
    }

    // The erased form of `r` (kept alive by the caller).
    Edit edit(R& r) const {
        Edit e;
        if (code) e.code = [this, &r] { return code(r); };
        if (setCode) e.setCode = [this, &r](const Value& v) { setCode(r, v); };
        if (check) e.check = [this, &r] { return check(r); };
        e.write = [this, &r](dbf::Area& a) { return write(a, r); };
        if (inUse) e.inUse = [this, &r] { return inUse(r); };
        return e;
    }
};

}  // namespace ctb::records
