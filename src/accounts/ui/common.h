// Small pieces the accounting registers' windows share: bindings of int
// members, the text of an edit field, and the messages of a save made by a
// register's own save routine.
#pragma once

#include <functional>
#include <string>

#include "controls/get.h"
#include "records/register.h"
#include "registers/register.h"
#include "rt/result.h"

namespace ctb::accounts::ui {

// An int member bound to a numeric edit field.
controls::TGet::Binding bindInt(int& n);
// The field's text ("" when it holds no text).
std::string textOf(controls::TGet& g);
// Puts a value into another field than the one being checked and shows
// it, leaving the focus where it is.
void show(controls::TGet* g, const Value& v);
// The edit field a routine received (nullptr when the value holds none).
controls::TGet* getOf(const Value& v);
// An integer argument of a routine (0 when missing or not a number).
int intArg(std::span<const Value> a, size_t i);

// The writer routine (prefix + "REPL") of a typed register: the dialog's
// record into the current record of cAlias (args: cAlias, pARR).
Value typedRepl(std::span<const Value> a);
// The search routine (prefix + "SRC"): searchRegister (args: pARR, nKey).
Value registerSearch(std::span<const Value> a);

// Runs a save until it is done or given up, saying what came of it as the
// register machinery does: the retry question of a busy record or table,
// the overwrite question of a change made meanwhile, the reason of any
// other refusal; on success `done` (the caller's message).  True when the
// record was written.
bool runSave(const std::function<Result<records::Saved>(const records::SaveOptions&)>& save, int nMode,
             const std::string& caption, const std::function<void(const records::Saved&)>& done);

}  // namespace ctb::accounts::ui
