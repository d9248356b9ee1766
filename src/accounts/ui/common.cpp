/*
 * Helpers shared by the accounting windows: a binding between int members and edit fields, value
 * extraction from edit fields and routine arguments, the generic REPL and SRC routines, and a save
 * loop that turns failures into the usual questions and messages.
 */
#include "accounts/ui/common.h"

#include "rt/clock.h"
#include "rt/prompt.h"

namespace ctb::accounts::ui {

using controls::TGet;

// With a value the binding stores it (0 for anything not numeric), and either way it returns the
// member's current value. The member is captured by reference and must outlive the binding.
TGet::Binding bindInt(int& n) {
    return [&n](const Value* v) -> Value {
        if (v) n = v->isNumber() ? int(v->asDecimal().toInt64()) : 0;
        return Value(int64_t(n));
    };
}

std::string textOf(TGet& g) {
    Value v = g.Value_();
    if (v.isText()) return v.asText();
    // Numbers are turned into text with toString; anything else gives an empty string.
    if (v.isNumber()) return v.asDecimal().toString();
    return {};
}

void show(TGet* g, const Value& v) {
    if (!g) return;
    g->VarPut(v);
    g->DispText();
}

TGet* getOf(const Value& v) {
    if (!v.isObject()) return nullptr;
    return dynamic_cast<TGet*>(v.asObject().get());
}

int intArg(std::span<const Value> a, size_t i) {
    return i < a.size() && a[i].isNumber() ? int(a[i].asDecimal().toInt64()) : 0;
}

Value typedRepl(std::span<const Value> a) {
    auto d = a.size() > 1 ? registers::descOf(a[1]) : nullptr;
    // Needs a descriptor with a session and a buffer, plus a text alias in the first argument;
    // otherwise nothing is written and false is returned.
    if (!d || !d->session || !d->session->buffer || !(a.size() > 0 && a[0].isText())) return Value(false);
    auto edit = d->session->buffer->typedEdit();
    dbf::Area area = dbf::area(a[0].asText());
    return Value(edit && edit->write && edit->write(area));
}

Value registerSearch(std::span<const Value> a) {
    auto d = a.size() > 0 ? registers::descOf(a[0]) : nullptr;
    return Value(d ? registers::searchRegister(d, intArg(a, 1)) : false);
}

bool runSave(const std::function<Result<records::Saved>(const records::SaveOptions&)>& save, int nMode,
             const std::string& caption, const std::function<void(const records::Saved&)>& done) {
    records::SaveOptions opt;
    // Each pass calls save again with the same options, which the Changed case may have altered.
    for (;;) {
        Result<records::Saved> r = save(opt);
        if (r) {
            done(*r);
            return true;
        }
        switch (r.fail()) {
        case Fail::Busy:
            if (!msgRetryCancel(r.message(), nMode == records::kNew ? "Nuovo Record" : "Modifica Record")) return false;
            // After Retry the save is tried again following a tenth of a second's pause; Cancel
            // gives up.
            sleepSeconds(0.1);
            continue;
        case Fail::Changed:
            if (!msgNoYes(r.message() + "\r" +
                              (nMode == records::kDelete ? "Cancellarlo ugualmente ?"
                                                         : "Sovrascrivere le sue modifiche ?"),
                          "Modifica Record"))
                return false;
            // Once the user agrees, the next attempt overwrites the other change.
            opt.overwrite = true;
            continue;
        default:
            msgStop(r.message(), caption);
            return false;
        }
    }
}

}  // namespace ctb::accounts::ui
