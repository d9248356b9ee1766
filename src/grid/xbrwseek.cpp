#include "grid/xbrwseek.h"

#include <algorithm>
#include <cctype>

#include "grid/xbrowse.h"
#include "kit/window.h"
#include "rt/error.h"
#include "rt/picture.h"
#include "rt/text.h"
#include "rt/valhelp.h"

namespace ctb::grid {

namespace {

// The case-blind form of user text (accented letters too).
std::string upper(std::string_view s) { return ctb::upperText(s); }

// Letters outside ASCII: index keys upper-case the ASCII letters only.
bool hasWideLetters(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x80 && lowerChar(u) != upperChar(u);
    });
}

// The forms a typed text may take in a key upper-cased ASCII only: its
// accented letters as they were stored, small or capital.
std::vector<std::string> keyForms(const std::string& text) {
    std::vector<std::string> out{ctb::upper(text)};
    for (std::string f : {ctb::upper(lowerText(text)), ctb::upperText(text)})
        if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
    return out;
}
std::string trim(std::string_view s) { return alltrim(s); }

std::string textForm(const Value& v) {
    if (v.isText()) return v.asText();
    if (v.isNil()) return "";
    return trim(CVALTOCHAR(v));
}

bool matches(const std::string& cell, const std::string& text, bool wild) {
    return wild ? cell.find(text) != std::string::npos : cell.compare(0, text.size(), text) == 0;
}

TXBrwColumn* sortedCol(TXBrowse& b) {
    for (auto& c : b.aCols)
        if (c->cOrder == "A" || c->cOrder == "D") return c.get();
    return nullptr;
}

// A table's condition for a caller's criterion: each term's field read
// from the record and compared as data.  An unknown field is an error of
// the program that gave the criterion.
std::function<bool(dbf::Area&)> criterionPredicate(dbf::Area& a, const SourceCriterion& c) {
    if (c.op == SourceCriterion::AnyOf || c.op == SourceCriterion::AllOf) {
        std::vector<std::function<bool(dbf::Area&)>> terms;
        for (const auto& t : c.terms) terms.push_back(criterionPredicate(a, t));
        const bool any = c.op == SourceCriterion::AnyOf;
        return [terms, any](dbf::Area& ar) {
            for (const auto& t : terms)
                if (t(ar) == any) return any;
            return !any;
        };
    }
    const int idx = a.fieldIndex(c.field);
    if (idx < 0) {
        ErrorObject e;
        e.genCode = gencode::kNoVar;
        e.subSystem = "XBROWSE";
        e.description = "Il campo " + c.field + " non esiste nella tabella " + a.alias();
        (void)raiseError(e);
        return [](dbf::Area&) { return false; };
    }
    return [idx, op = c.op, value = c.value](dbf::Area& ar) { return criterionHolds(op, ar.get(idx), value); };
}

}  // namespace

bool criterionHolds(SourceCriterion::Op op, const Value& field, const Value& value) {
    if (field.isText() && value.isText()) {
        // Without regard to case (accented letters too), trailing blanks disregarded.
        const std::string f = rtrim(upper(field.asText())), v = upper(value.asText());
        switch (op) {
        case SourceCriterion::Equal: return f == rtrim(v);
        case SourceCriterion::StartsWith: return f.compare(0, v.size(), v) == 0;
        case SourceCriterion::Contains: return f.find(v) != std::string::npos;
        case SourceCriterion::GreaterEq: return f >= rtrim(v);
        case SourceCriterion::Greater: return f > rtrim(v);
        default: return false;
        }
    }
    if (field.isNil() || field.type() != value.type() || field.isText()) return false;
    const int k = field.compare(value);
    switch (op) {
    case SourceCriterion::Equal: return k == 0;
    case SourceCriterion::GreaterEq: return k >= 0;
    case SourceCriterion::Greater: return k > 0;
    default: return false;
    }
}

// ---- the grid's search ------------------------------------------------------------------

bool TXBrowse::Seek(const std::optional<std::string>& textIn) {
    if (!bSeek) return false;
    if (lIncrFilter) {
        if (!textIn) return false;
        std::string text = *textIn;
        Value keep = BookMark();
        Value show;
        bool ok = bSeek(text, show);
        if (ok) {
            cSeek = text;
            if (oSeek) oSeek(cSeek);
            if (show.isNil()) {
                Refresh(true);
                if (!(BookMark() == keep)) Change(true);
            } else {
                BookMark(show);
                Refresh();
            }
        } else {
            Value dummy;
            bSeek(cSeek, dummy);
            BookMark(keep);
            Refresh();
        }
        return ok;
    }
    if (!textIn || textIn->empty()) {
        if (!cSeek.empty()) {
            cSeek.clear();
            if (oSeek) oSeek(cSeek);
        }
        return false;
    }
    std::string text = *textIn;
    Value keep = BookMark();
    Value dummy;
    if (!bSeek(text, dummy)) {
        BookMark(keep);
        kit::MessageBeep(0);
        return false;
    }
    cSeek = text;
    if (oSeek) oSeek(cSeek);
    Value found = BookMark();
    // Among the rows painted now?  Walk them from the first one shown.
    BookMark(keep);
    (void)Skip(-(nRowSel - 1));   // fewer when rows went meanwhile: the walk finds nothing then
    int at = 0;
    for (int r = 1; r <= std::max(nDataRows, 1); ++r) {
        Value b = BookMark();
        if (b.type() == found.type() && b == found) {
            at = r;
            break;
        }
        if (r == nDataRows || Skip(1) != 1) break;
    }
    long k = 0;
    if (at > 0 && !FullPaint()) {
        // Only the two rows concerned are painted again.
        BookMark(keep);
        DrawLine(false);
        BookMark(found);
        nRowSel = at;
        DrawLine(true);
        k = KeyNo();
    } else {
        BookMark(found);
        k = KeyNo();
        if (at > 0)
            nRowSel = at;
        else if (k > 0 && nRowSel > k)
            nRowSel = 1;
        Display();
    }
    Change(true);
    VSetPos(k);
    return true;
}

// ---- arrays --------------------------------------------------------------------------------

bool ArrayIncrSeek(TXBrowse& b, const std::string& textIn, Value& at) {
    if (b.lIncrFilter) return ArrayIncrFilter(b, textIn, at);
    TXBrwColumn* c = sortedCol(b);
    if (!c || c->cSortOrder.empty() || !std::all_of(c->cSortOrder.begin(), c->cSortOrder.end(), ::isdigit)) return false;
    int elem = std::stoi(c->cSortOrder);
    std::string text = c->lCaseSensitive ? textIn : upper(textIn);
    for (long r = 1; r <= b.nLen; ++r) {
        Value v = b.ArrCell(r, elem);
        if (!(v.isText() || v.isDate() || v.isLogical() || v.isNumber())) continue;
        std::string cell = textForm(v);
        if (!c->lCaseSensitive) cell = upper(cell);
        if (matches(cell, text, b.lSeekWild)) {
            b.nArrayAt = r;
            at = Value(r);
            return true;
        }
    }
    return false;
}

bool ArrayIncrFilter(TXBrowse& b, const std::string& textIn, Value& at) {
    if (!b.aArrayData) return false;
    Array& rows = *b.aArrayData;
    std::string text = upper(textIn);
    if (text == upper(b.cSeek) && !text.empty()) return true;
    TXBrwColumn* sorted = sortedCol(b);
    auto resort = [&] {
        if (!sorted) return;
        // Sorting flips a sorted column: flip first to keep its direction.
        sorted->cOrder = sorted->cOrder == "A" ? "D" : "A";
        sorted->SortArrayData();
    };
    if (text.empty()) {
        b.nArrayFilterLen = -1;
        b.nLen = long(rows.size());
        resort();
        at = Value(b.nArrayAt);
        return true;
    }
    TXBrwColumn* col = nullptr;
    if (!b.cFilterFld.empty()) col = b.oCol(Value(b.cFilterFld)).get();
    if (!col) col = b.SelectedCol();
    if (!col) return false;
    bool grew = text.size() >= b.cSeek.size() && !b.cSeek.empty() && b.nArrayFilterLen >= 0;
    long n = grew ? b.nArrayFilterLen : long(rows.size());
    long keepAt = b.nArrayAt;
    long current = b.nArrayAt;
    long hits = 0;
    for (long r = 1; r <= n; ++r) {
        b.nArrayAt = r;
        std::string cell = upper(col->CellText());
        if (!matches(b.lSeekWild ? cell : trim(cell), text, b.lSeekWild)) continue;
        ++hits;
        if (r != hits) {
            std::swap(rows[size_t(r - 1)], rows[size_t(hits - 1)]);
            if (current == r)
                current = hits;
            else if (current == hits)
                current = r;
        }
    }
    if (hits == 0) {
        b.nArrayAt = keepAt;
        return false;
    }
    bool currentMatched = current >= 1 && current <= hits;
    b.nArrayAt = currentMatched ? current : 1;
    b.nArrayFilterLen = hits;
    b.nLen = hits;
    if (!grew) resort();
    if (currentMatched) at = Value(b.nArrayAt);
    return true;
}

// ---- tables --------------------------------------------------------------------------------

bool RddIncrSeek(TXBrowse& b, const std::string& text, Value& bookmark) {
    if (b.lIncrFilter) return RddIncrFilter(b, text, bookmark);
    dbf::Area& a = b.oArea;
    if (!a.used() || a.order() == 0) return false;
    std::string key = upper(a.orderKey());
    ValueType kt = a.compile(a.orderKey()).resultType();
    switch (kt) {
    case ValueType::Text: {
        const bool upperKey = key.find("UPPER") != std::string::npos;
        if (b.lSeekWild) {
            // The typed text is taken literally: a "*" or "?" in it is a character.
            if (!upperKey) return a.seekContaining(text);
            for (const std::string& f : keyForms(text))
                if (a.seekContaining(f)) return true;
            return false;
        }
        for (const std::string& f : keyForms(text))
            if (a.seek(Value(f), true) && a.found()) return true;
        return a.seek(Value(text), true) && a.found();
    }
    case ValueType::Number: {
        auto d = Decimal::parse(trim(text));
        if (!d) return false;
        (void)a.seek(Value(*d), true);   // soft: the next greater key counts
        return !a.eof();
    }
    case ValueType::Date: {
        Value cur = a.eval(a.orderKey());
        std::string shown = cur.isDate() ? cur.asDate().toString() : std::string("  -  -    ");
        std::string t = text.size() < shown.size() ? text + shown.substr(text.size()) : text.substr(0, shown.size());
        auto d = Date::parse(t);
        if (!d) return false;
        (void)a.seek(Value(*d), true);   // soft: the next greater key counts
        return !a.eof();
    }
    case ValueType::Logical: {
        (void)a.seek(Value(!text.empty() && (text[0] == 'T' || text[0] == 't')), true);   // soft, as numbers
        return !a.eof();
    }
    default: return false;
    }
}

namespace {

// A typing filter on the controlling key answered from the index: the rows
// are the keys that begin with the text, one stretch of the order, so the
// grid moves, counts and numbers them by seeks and key numbers instead of
// walking the table.  The table adapter's row model comes back when the
// filter goes.
// The grid's moving and counting callbacks, taken off and put back whole.
struct RowModel {
    std::function<void()> goTop, goBottom;
    std::function<long(long)> skip;
    std::function<bool()> bof, eof;
    std::function<long(std::optional<long>)> keyNo;
    std::function<long()> keyCount;

    static RowModel of(const TXBrowse& b) { return {b.bGoTop, b.bGoBottom, b.bSkip, b.bBof, b.bEof, b.bKeyNo, b.bKeyCount}; }
    void into(TXBrowse& b) const {
        b.bGoTop = goTop;
        b.bGoBottom = goBottom;
        b.bSkip = skip;
        b.bBof = bof;
        b.bEof = eof;
        b.bKeyNo = keyNo;
        b.bKeyCount = keyCount;
    }
};

struct KeyRange {
    TXBrowse* b = nullptr;
    std::string prefix;
    std::shared_ptr<dbf::CompiledExpr> key;
    std::string keyText;
    int order = 0;
    bool scoped = true;   // false: the table carries the filter, the adapter's callbacks answer
    RowModel saved;       // the table adapter's

    // The order changed under the filter (a header click): from then on the
    // table is filtered on the old key, the condition compiled with the
    // text bound, and the table adapter's callbacks answer.
    bool answers() {
        if (scoped && a().order() != order) {
            scoped = false;
            const Value params[] = {Value(prefix), Value(long(prefix.size()))};
            (void)a().setFilter("LEFT(UPPER(" + keyText + "), ?2) == ?1", params);
        }
        return scoped;
    }

    dbf::Area& a() const { return b->oArea; }
    bool inRange() const {
        if (a().eof() || a().recNo() == 0) return false;
        Value k = a().eval(*key);
        return k.isText() && k.asText().compare(0, prefix.size(), prefix) == 0;
    }
    bool first() const { return a().seek(Value(prefix), true, false) && a().found(); }
    bool last() const { return a().seek(Value(prefix), true, true) && a().found(); }
    // Runs f and puts the table back on the record it stood on.
    template <class F>
    auto keeping(F&& f) const {
        const uint32_t here = a().recNo();
        const bool atEnd = a().eof();
        auto r = f();
        if (!atEnd && here > 0) (void)a().goTo(here);
        return r;
    }
    long firstNo() const { return first() ? long(a().keyNo()) : 0; }
    long count() const {
        return keeping([&] {
            long f = firstNo();
            if (f == 0) return 0L;
            return last() ? long(a().keyNo()) - f + 1 : 0L;
        });
    }
    long number() const {
        if (!inRange()) return 0;
        const long k = long(a().keyNo());
        return keeping([&] { return k - firstNo() + 1; });
    }
    void goToNumber(long n) const {
        const long f = firstNo();
        if (f == 0) return;
        if (!a().keyGoTo(uint32_t(std::max(1L, f + n - 1))) || !inRange()) (void)last();
    }
    long move(long n) const {
        if (!inRange() && !first()) return 0;
        long moved = 0;
        for (; moved < n; ++moved) {
            const uint32_t at = a().recNo();
            if (a().skip(1) != 1 || !inRange()) {
                (void)a().goTo(at);
                break;
            }
        }
        for (; moved > n; --moved) {
            const uint32_t at = a().recNo();
            if (a().skip(-1) != -1 || !inRange()) {
                (void)a().goTo(at);
                break;
            }
        }
        return moved;
    }
};

// The range installed on the grid, if any (its count callback carries it).
struct RangeCount {
    std::shared_ptr<KeyRange> r;
    long operator()() const { return r->answers() ? r->count() : r->saved.keyCount(); }
};

KeyRange* installedRange(TXBrowse& b) {
    auto* f = b.bKeyCount.target<RangeCount>();
    return f ? f->r.get() : nullptr;
}

void dropRange(TXBrowse& b) {
    auto* f = b.bKeyCount.target<RangeCount>();
    if (!f) return;
    auto r = f->r;   // the callbacks put back replace the one holding it
    r->saved.into(b);
}

void installRange(TXBrowse& b, const std::string& prefix, std::shared_ptr<dbf::CompiledExpr> key) {
    if (KeyRange* r = installedRange(b)) {
        r->prefix = prefix;
        return;
    }
    auto r = std::make_shared<KeyRange>();
    r->b = &b;
    r->prefix = prefix;
    r->key = std::move(key);
    r->keyText = b.oArea.orderKey();
    r->order = b.oArea.order();
    r->saved = RowModel::of(b);
    KeyRange* k = r.get();
    RowModel{[k] { k->answers() ? (void)k->first() : k->saved.goTop(); },
             [k] { k->answers() ? (void)k->last() : k->saved.goBottom(); },
             [k](long n) { return k->answers() ? k->move(n) : k->saved.skip(n); },
             [k] { return k->answers() ? k->a().bof() || !k->inRange() : k->saved.bof(); },
             [k] { return k->answers() ? !k->inRange() : k->saved.eof(); },
             [k](std::optional<long> n) {
                 if (!k->answers()) return k->saved.keyNo(n);
                 if (n) k->goToNumber(*n);
                 return k->number();
             },
             RangeCount{r}}
        .into(b);
}

bool hasLetters(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return std::isalpha(c) || c >= 0x80; });
}

}  // namespace

bool RddIncrFilter(TXBrowse& b, const std::string& text, Value& bookmark) {
    dbf::Area& a = b.oArea;
    if (!a.used()) return false;
    std::string t = upper(trim(text));
    if (KeyRange* r = installedRange(b); r && !r->answers()) dropRange(b);   // the order changed since
    const std::string orderKey = a.orderKey();
    // A text with accented letters cannot be a stretch of a key that
    // upper-cases ASCII only: the rows are found by comparing each.
    const bool onKey = !b.bFilterExp && !b.lSeekWild && !t.empty() && a.order() > 0 && !hasWideLetters(t) &&
                       (b.cFilterFld.empty() || upper(b.cFilterFld) == upper(orderKey));
    if (onKey) {
        auto key = std::make_shared<dbf::CompiledExpr>(a.compile(orderKey));
        // Keys that begin with the text make one stretch of the order when
        // the key is upper case already (or the text has no letters).
        if (!key->empty() && key->resultType() == ValueType::Text &&
            (upper(orderKey).find("UPPER(") != std::string::npos || !hasLetters(t))) {
            a.clearFilter();
            bool here = false;
            if (a.recNo() > 0 && !a.eof()) {
                Value k = a.eval(*key);
                here = k.isText() && k.asText().compare(0, t.size(), t) == 0;
            }
            if (here) bookmark = Value(long(a.recNo()));
            installRange(b, t, key);
            b.bGoTop();
            return b.KeyCount() > 0;
        }
    }
    dropRange(b);
    if (b.bFilterExp) {
        FilterExp f = b.bFilterExp(text);
        auto pred = f.table ? f.table : f.source ? criterionPredicate(a, *f.source) : nullptr;
        if (pred && a.recNo() > 0 && !a.eof() && pred(a)) bookmark = Value(long(a.recNo()));
        if (pred)
            a.setFilter(pred);
        else
            a.clearFilter();
    } else if (t.empty()) {
        a.clearFilter();
    } else {
        std::string field = b.cFilterFld.empty() ? a.orderKey() : b.cFilterFld;
        if (field.empty()) return false;
        auto expr = std::make_shared<dbf::CompiledExpr>(a.compile(field));
        if (expr->empty()) return false;
        const bool onRecord = a.recNo() > 0 && !a.eof();
        bool keep = false;
        if (expr->resultType() == ValueType::Text) {
            // The typed text compared as data with the field, both in the
            // one case-blind form of user text.
            const bool wild = b.lSeekWild;
            auto pred = [expr, t, wild](dbf::Area& ar) {
                Value v = ar.eval(*expr);
                return v.isText() && matches(upper(v.asText()), t, wild);
            };
            keep = onRecord && pred(a);
            a.setFilter(pred);
        } else {
            // Numbers, dates and logicals compare in their display form.
            bool wild = b.lSeekWild;
            auto pred = [expr, t, wild](dbf::Area& ar) { return matches(textForm(ar.eval(*expr)), t, wild); };
            keep = onRecord && pred(a);
            a.setFilter(pred);
        }
        if (keep) bookmark = Value(long(a.recNo()));   // the current record stays shown
    }
    a.goTop();
    return b.KeyCount() > 0;
}

}  // namespace ctb::grid
