#include "records/register.h"

#include "rt/error.h"
#include "rt/picture.h"
#include "rt/text.h"

namespace ctb::records {

// ---- columns and lines ------------------------------------------------------------------

std::string cellText(const Column& c, const dbf::Area& a) {
    if (c.text) return c.text(a);
    const Value v = a.get(c.field);
    if (!c.picture.empty()) return rtrim(transform(v, c.picture));
    if (v.isText()) return rtrim(v.asText());
    if (v.isNumber()) {
        const int idx = a.fieldIndex(c.field);
        return v.asDecimal().toString(idx >= 0 ? a.fieldInfo(idx).dec : 0);
    }
    if (v.isDate()) return v.asDate().toString();
    if (v.isLogical()) return v.asBool() ? "S" : "N";
    return {};
}

std::string agreed(const std::string& masculine, bool feminine) {
    if (!feminine || masculine.empty() || masculine.back() != 'o') return masculine;
    return masculine.substr(0, masculine.size() - 1) + "a";
}

Result<Value> seekValue(dbf::Area& a, const Value& given) {
    if (!a || a.order() == 0) return given;
    const dbf::CompiledExpr key = a.compile(a.orderKey());
    if (key.empty()) return given;
    const ValueType want = key.resultType();
    if (given.type() == want) return given;
    const std::string text = given.isText() ? alltrim(given.asText()) : std::string();
    auto refused = [&](const char* what) {
        return Result<Value>::failed(Fail::Invalid,
                                     "Valore di ricerca non valido: \"" + text + "\" non \xE8 " + what + ".");
    };
    switch (want) {
    case ValueType::Number:
        if (given.isText()) {
            if (auto d = Decimal::parse(text)) return Value(*d);
            return refused("un numero");
        }
        break;
    case ValueType::Text:
        if (given.isNumber()) return Value(given.asDecimal().toString());
        break;
    case ValueType::Date:
        if (given.isText()) {
            if (auto d = Date::parse(text)) return Value(*d);
            return refused("una data (gg-mm-aaaa)");
        }
        break;
    case ValueType::Logical:
        if (given.isText()) {
            const std::string t = upper(text);
            if (t == "S" || t == "SI" || t == "T" || t == "Y") return Value(true);
            if (t == "N" || t == "NO" || t == "F") return Value(false);
            return refused("un valore logico (S/N)");
        }
        break;
    default: break;
    }
    return given;
}

std::vector<std::vector<std::string>> listLines(dbf::Area& a, const RegisterDef& def) {
    std::vector<std::vector<std::string>> out;
    const uint32_t rec = a.recNo();
    for ((void)a.goTop(); !a.eof(); (void)a.skip(1)) {
        std::vector<std::string> line;
        for (const Column& c : def.columns) line.push_back(cellText(c, a));
        out.push_back(std::move(line));
    }
    (void)a.goTo(rec);   // past the end: the table stays at its end, as it was
    return out;
}

std::vector<Value> recordValues(const dbf::Area& a) {
    std::vector<Value> out;
    for (int i = 0; i < a.fieldCount(); ++i) out.push_back(a.get(i));
    return out;
}

Opened openedAt(const dbf::Area& a) {
    if (a.eof()) return {};
    return {a.recNo(), recordValues(a)};
}

Decimal balance(dbf::Area& a, const std::string& debit, const std::string& credit) {
    const uint32_t rec = a.recNo();
    const int fd = a.fieldIndex(debit), fc = a.fieldIndex(credit);   // a missing field counts 0
    Decimal sum;
    for ((void)a.goTop(); !a.eof(); (void)a.skip(1)) {
        if (fd >= 0) sum = sum + a.get(fd).asDecimal();
        if (fc >= 0) sum = sum - a.get(fc).asDecimal();
    }
    (void)a.goTo(rec);   // past the end: the table stays at its end, as it was
    return sum;
}

// ---- codes ------------------------------------------------------------------------------

Value nextCode(dbf::Area& a, const CodeRule& rule) {
    if (rule.kind != CodeKind::Number) return Value();
    const int order = a.order();
    const uint32_t rec = a.recNo();
    (void)a.setOrder(rule.order);   // a table without that order: the last record decides
    Decimal next = 1;
    if (a.goBottom() && !a.eof()) next = a.get(rule.field).asDecimal() + 1;
    // A code held elsewhere that cannot be told leaves the table's own: the
    // save draws again and fails with the cause.
    if (rule.heldElsewhere)
        if (const Result<int64_t> held = rule.heldElsewhere(); held && Decimal(*held) + 1 > next) next = Decimal(*held) + 1;
    (void)a.setOrder(order);   // back to the caller's order and record: they were valid
    (void)a.goTo(rec);
    return Value(next);
}

uint32_t codeHolder(dbf::Area& a, const CodeRule& rule, const Value& code, uint32_t self) {
    const int order = a.order();
    const uint32_t rec = a.recNo();
    uint32_t holder = 0;
    if (a.setOrder(rule.order)) {
        const Value key = code.isText() ? Value(rtrim(code.asText())) : code;
        if (a.seek(key, true)) {
            for (; !a.eof(); (void)a.skip(1)) {
                const Value v = a.get(rule.field);
                const bool same = code.isText() ? rtrim(v.asText()) == rtrim(code.asText()) : v == code;
                if (!same) break;
                if (a.recNo() != self) {
                    holder = a.recNo();
                    break;
                }
            }
        }
    }
    (void)a.setOrder(order);   // back to the caller's order and record: they were valid
    (void)a.goTo(rec);
    return holder;
}

std::string codeText(const Value& v) {
    if (v.isText()) return alltrim(v.asText());
    if (v.isNumber()) return v.asDecimal().toString();
    return {};
}

const std::string& recordBusyText() {
    static const std::string text = "Il Record \xE8 occupato da un altro utente !";
    return text;
}

// ---- the save ---------------------------------------------------------------------------

namespace {

bool sameValues(const std::vector<Value>& a, const std::vector<Value>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

// Runs a step that writes; an error the engine raised (thrown when no
// handler is installed) counts as a failed write.
template <class F>
bool writing(F&& f) {
    try {
        return f();
    } catch (const RuntimeError&) {
        return false;
    }
}

// The append lock, held from a code check to the commit.
struct AppendLock {
    dbf::Area& a;
    bool held = false;
    bool take() { return held = writing([&] { return a.beginBatch(); }); }
    // False when publishing what the batch wrote failed.
    bool release() {
        if (!held) return true;
        held = false;
        return writing([&] { return a.endBatch(); });
    }
    ~AppendLock() { (void)release(); }   // a failure was raised by the engine already
};

Status busyTable(const RegisterDef& d, bool notYet) {
    return Status::failed(Fail::Busy, "L'Archivio " + d.plural + " \xE8 occupato da un altro utente !\r" + d.singular +
                                          (notYet ? " non ancora salvato." : " non salvato."));
}

Status codeTaken(const RegisterDef& d, const Value& code, bool modify) {
    return Status::failed(Fail::Taken, "Il codice " + codeText(code) + " \xE8 gi\xE0 in uso !\r" +
                                           (modify ? std::string("Modifiche non salvate")
                                                   : d.singular + " non salvato") +
                                           ": scegliere un altro codice.");
}

// After a write that failed: whether the records are as before (`restored`)
// and the index still agrees with them say what the user must do.
Status writeFailed(const RegisterDef& d, dbf::Area& a, bool restored) {
    bool indexOk = false;
    try {
        indexOk = a.checkIndexes().empty();
    } catch (const RuntimeError&) {
    }
    std::string what = d.singular + " non salvato";
    if (!restored) what += ": l'archivio potrebbe essere incompleto, controllarlo";
    else what += ": l'archivio \xE8 rimasto com'era";
    if (!indexOk) what += "; l'indice va ricostruito (Verifica Archivi)";
    return Status::failed(Fail::Io, "Errore di scrittura sull'archivio " + d.plural + " !\r" + what + ".");
}

bool codeChanged(const Edit& e, const Opened& o, const dbf::Area& a, const CodeRule& rule) {
    const int i = a.fieldIndex(rule.field);
    if (i < 0 || size_t(i) >= o.values.size()) return true;
    const Value now = e.code(), was = o.values[size_t(i)];
    if (now.isText() && was.isText()) return rtrim(now.asText()) != rtrim(was.asText());
    return !(now == was);
}

// Puts the record's old values back after a write that failed; true when
// the record holds them again.
bool restore(dbf::Area& a, const std::vector<Value>& before) {
    for (int pass = 0; pass < 2; ++pass) {
        writing([&] {
            for (size_t i = 0; i < before.size(); ++i) (void)a.put(int(i), before[i]);   // checked below
            return a.commit();
        });
        if (sameValues(recordValues(a), before)) return true;
    }
    return false;
}

// Takes out a record appended by a save that failed.  Inside the batch the
// engine has not published it yet; when it had, it stays deleted (hidden,
// and gone at the next pack).
void takeOut(dbf::Area& a, uint32_t rec) {
    writing([&] {
        if (a.recNo() != rec && !a.goTo(rec)) return false;
        if (!a.isLocked(rec) && !a.lock()) return false;
        return a.deleteRecord() && a.commit();
    });
}

Result<Saved> saveNew(dbf::Area& a, const RegisterDef& def, const Edit& e) {
    AppendLock lock{a};
    if (!lock.take()) return busyTable(def, true);
    Saved saved;
    const CodeRule& rule = def.code;
    if (e.code && rule.kind == CodeKind::Number) {
        const Value code = e.code();
        bool held = false;
        if (rule.heldElsewhere) {
            const Result<int64_t> high = rule.heldElsewhere();
            if (!high) return Result<Saved>::failed(high.fail(), def.singular + " non " + agreed("salvato", def.feminine) + ": " + high.message() + ".");
            held = code.isNumber() && code.asDecimal() <= Decimal(*high);
        }
        if (!code.isNumber() || code.asDecimal() <= Decimal() || held || codeHolder(a, rule, code, 0)) {
            const Value drawn = nextCode(a, rule);
            if (e.setCode) e.setCode(drawn);
            if (code.isNumber() && !(code == drawn)) saved.proposed = code;
        }
    } else if (e.code && rule.kind == CodeKind::Text) {
        const Value code = e.code();
        if (!codeText(code).empty() && codeHolder(a, rule, code, 0)) return codeTaken(def, code, false);
    }
    const uint32_t rec = a.recCount() + 1;   // nobody else appends while the lock is held
    setNetErr(false);
    if (!writing([&] { return a.append(); })) {
        if (netErr()) return busyTable(def, false);   // refused, nothing added
        // A write of the append failed: a record the batch holds goes.
        if (a.recCount() >= rec) takeOut(a, rec);
        a.unlock();
        (void)lock.release();   // a failure was raised by the engine already
        return writeFailed(def, a, a.recCount() < rec || (writing([&] { return a.goTo(rec); }) && a.deleted()));
    }
    bool ok = writing([&] { return e.write(a); });
    ok = ok && writing([&] { return a.commit(); });
    std::vector<Value> mine;
    if (ok) mine = recordValues(a);
    else takeOut(a, rec);   // still inside the batch: nobody has seen it
    a.unlock();
    if (!lock.release() && ok) {
        // Publishing failed (the index pages): the engine may have counted
        // the record all the same.  Under the append lock again, the record
        // is taken out when it is still the one written here.
        ok = false;
        AppendLock again{a};
        if (again.take() && a.recCount() >= rec && writing([&] { return a.goTo(rec); }) && !a.deleted() &&
            sameValues(recordValues(a), mine))
            takeOut(a, rec);
        a.unlock();
    }
    if (!ok) {
        // A record the engine did not publish is not counted; one it
        // counted is deleted (hidden, gone at the next pack).
        return writeFailed(def, a, a.recCount() < rec || (writing([&] { return a.goTo(rec); }) && a.deleted()));
    }
    (void)a.goTo(rec);   // the record just written stays current
    saved.recNo = rec;
    if (e.code) saved.code = e.code();
    return saved;
}

// Locks the record the dialog opened on and checks it against what the
// dialog read.
Status lockOpened(dbf::Area& a, const RegisterDef& def, const Opened& o, const SaveOptions& opt) {
    const std::string gone = def.singular + " non pi\xF9 presente nell'archivio !";
    if (o.recNo && a.recNo() != o.recNo && !a.goTo(o.recNo)) return Status::failed(Fail::Gone, gone);
    if (a.eof()) return Status::failed(Fail::Gone, gone);
    if (!writing([&] { return a.lock(); }))
        return Status::failed(Fail::Busy, recordBusyText());
    if (a.deleted()) {
        a.unlock();
        return Status::failed(Fail::Gone,
                              def.singular + " " + agreed("cancellato", def.feminine) + " da un altro utente dopo l'apertura della finestra !");
    }
    if (!opt.overwrite && !o.values.empty() && !sameValues(o.values, recordValues(a))) {
        a.unlock();
        return Status::failed(Fail::Changed,
                              def.singular + " " + agreed("modificato", def.feminine) + " da un altro utente dopo l'apertura della finestra !");
    }
    return Status::done();
}

Result<Saved> saveModify(dbf::Area& a, const RegisterDef& def, const Edit& e, const Opened& o,
                         const SaveOptions& opt) {
    AppendLock lock{a};
    const bool recode = e.code && def.code.kind == CodeKind::Text && codeChanged(e, o, a, def.code);
    if (recode) {
        if (!lock.take()) return busyTable(def, true);
        const Value code = e.code();
        if (!codeText(code).empty() && codeHolder(a, def.code, code, o.recNo)) return codeTaken(def, code, true);
    }
    if (Status s = lockOpened(a, def, o, opt); !s) return s;
    const uint32_t rec = a.recNo();
    const std::vector<Value> before = recordValues(a);
    bool ok = writing([&] { return e.write(a); });
    ok = ok && writing([&] { return a.commit(); });
    bool restored = true;
    if (!ok) restored = restore(a, before);
    a.unlock();
    ok = lock.release() && ok;
    if (!ok) return writeFailed(def, a, restored);
    Saved saved;
    saved.recNo = rec;
    if (e.code) saved.code = e.code();
    return saved;
}

Result<Saved> saveDelete(dbf::Area& a, const RegisterDef& def, const Edit& e, const Opened& o,
                         const SaveOptions& opt) {
    if (Status s = lockOpened(a, def, o, opt); !s) return s;
    if (e.inUse)
        if (Status free = e.inUse(); !free) {
            a.unlock();
            return Status::failed(free.fail, def.singular + " non " + agreed("cancellato", def.feminine) + ": " + free.message + ".");
        }
    const uint32_t rec = a.recNo();
    bool ok = writing([&] { return a.deleteRecord() && a.commit(); });
    bool restored = true;
    if (!ok) {
        restored = writing([&] { return (!a.deleted() || a.recall()) && a.commit(); });
        restored = restored && !a.deleted();
    }
    a.unlock();
    if (!ok) return writeFailed(def, a, restored);
    Saved saved;
    saved.recNo = rec;
    return saved;
}

}  // namespace

Result<Saved> saveRecord(dbf::Area& a, const RegisterDef& def, int mode, const Edit& e, const Opened& opened,
                         const SaveOptions& opt) {
    if (!a) return Result<Saved>::failed(Fail::Failed, "Archivio " + def.plural + " non aperto.");
    if (mode == kNew || mode == kModify) {
        if (!e.write) return Result<Saved>::failed(Fail::Failed, def.singular + ": nessuna scrittura prevista.");
        if (e.check)
            if (Status sound = e.check(); !sound)
                return Result<Saved>::failed(sound.fail, def.singular + " non " + agreed("salvato", def.feminine) + ": " + sound.message);
    }
    switch (mode) {
    case kNew: return saveNew(a, def, e);
    case kModify: return saveModify(a, def, e, opened, opt);
    case kDelete: return saveDelete(a, def, e, opened, opt);
    default: return Result<Saved>::failed(Fail::Failed, "Modo di salvataggio non previsto.");
    }
}

}  // namespace ctb::records
