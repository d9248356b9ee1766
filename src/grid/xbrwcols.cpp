// The column set: adding, inserting, deleting, swapping, moving and
// re-ordering columns, fields of all columns at once, and the saved layout.
#include <algorithm>
#include <cctype>
#include <map>

#include "grid/xbrowse.h"
#include "kit/window.h"

namespace ctb::grid {

namespace {

// Upper-cases byte by byte, so field names and saved-state keys are matched without regard to
// case.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), ::toupper);
    return s;
}

// A getter and setter pair that reaches one column member. GetColsData and SetColsData look it up
// by upper-case name in fields().
struct Field {
    std::function<Value(const TXBrwColumn&)> get;
    std::function<void(TXBrwColumn&, const Value&)> set;
};

// Gives a number's value cut to a long through toInt64; anything that is not a number gives def,
// so num(Value("7"), 5) returns 5.
long num(const Value& v, long def = 0) { return v.isNumber() ? long(v.asDecimal().toInt64()) : def; }

// Built once on first call and keyed by upper-case names, so callers must pass upper(name). The
// setters coerce what they get. NWIDTH is raised to at least 1: 0 becomes 1, and a non-number
// keeps the old width. Text fields become "" for non-text. LHIDE is true only for a true logical.
// The alignment and edit-type fields fall to 0 for non-numbers, and NCREATIONORDER keeps its value
// for non-numbers.
const std::map<std::string, Field>& fields() {
    static const std::map<std::string, Field> f = {
        {"NCREATIONORDER", {[](const TXBrwColumn& c) { return Value(c.nCreationOrder); },
                            [](TXBrwColumn& c, const Value& v) { c.nCreationOrder = int(num(v, c.nCreationOrder)); }}},
        {"NWIDTH", {[](const TXBrwColumn& c) { return Value(c.nWidth); },
                    [](TXBrwColumn& c, const Value& v) { c.nWidth = int(std::max(1L, num(v, c.nWidth))); }}},
        {"LHIDE", {[](const TXBrwColumn& c) { return Value(c.lHide); },
                   [](TXBrwColumn& c, const Value& v) { c.lHide = v.isLogical() && v.asBool(); }}},
        {"CHEADER", {[](const TXBrwColumn& c) { return Value(c.cHeader); },
                     [](TXBrwColumn& c, const Value& v) { c.cHeader = v.isText() ? v.asText() : ""; }}},
        {"CGRPHDR", {[](const TXBrwColumn& c) { return Value(c.cGrpHdr); },
                     [](TXBrwColumn& c, const Value& v) { c.cGrpHdr = v.isText() ? v.asText() : ""; }}},
        {"CFOOTER", {[](const TXBrwColumn& c) { return Value(c.cFooter); },
                     [](TXBrwColumn& c, const Value& v) { c.cFooter = v.isText() ? v.asText() : ""; }}},
        {"CORDER", {[](const TXBrwColumn& c) { return Value(c.cOrder); },
                    [](TXBrwColumn& c, const Value& v) { c.cOrder = v.isText() ? v.asText() : ""; }}},
        {"CEDITPICTURE", {[](const TXBrwColumn& c) { return Value(c.cEditPicture); },
                          [](TXBrwColumn& c, const Value& v) { c.cEditPicture = v.isText() ? v.asText() : ""; }}},
        {"NDATASTRALIGN", {[](const TXBrwColumn& c) { return Value(c.nDataStrAlign); },
                           [](TXBrwColumn& c, const Value& v) { c.nDataStrAlign = int(num(v, 0)); }}},
        {"NHEADSTRALIGN", {[](const TXBrwColumn& c) { return Value(c.nHeadStrAlign); },
                           [](TXBrwColumn& c, const Value& v) { c.nHeadStrAlign = int(num(v, 0)); }}},
        {"NEDITTYPE", {[](const TXBrwColumn& c) { return Value(c.nEditType); },
                       [](TXBrwColumn& c, const Value& v) { c.nEditType = int(num(v, 0)); }}},
    };
    return f;
}

// ---- the saved-state notation: {a, b, ...} lists of numbers, logicals,
// quoted texts and nil.  Read as data only.

void write(std::string& out, const Value& v) {
    // Arrays are written as {a,b} with no blanks, each element written recursively, so nested
    // lists keep their shape.
    if (v.isArray()) {
        out += '{';
        bool first = true;
        for (const auto& e : v.asArray()) {
            if (!first) out += ',';
            first = false;
            write(out, e);
        }
        out += '}';
    } else if (v.isNumber()) {
        out += v.asDecimal().toString();
    } else if (v.isLogical()) {
        // Logicals are written in the .T./.F. notation that Reader matches exactly.
        out += v.asBool() ? ".T." : ".F.";
    } else if (v.isText()) {
        // Texts are quoted with each inner quote doubled, so a"b is written "a""b" and Reader
        // turns the pair back into one quote.
        out += '"';
        for (char c : v.asText()) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    } else {
        // Nil and every other type, such as dates and objects, are written as NIL, so they read
        // back as nil.
        out += "NIL";
    }
}

// Reads back what write produces. i is the cursor into s, and ok turns false at the first error
// and stays false. A caller must check both ok and that i reached the end of s.
struct Reader {
    std::string_view s;
    size_t i = 0;
    bool ok = true;
    void ws() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    }
    Value read(int depth = 0) {
        ws();
        // Running out of text, or nesting more than eight levels below the top, fails.
        if (i >= s.size() || depth > 8) {
            ok = false;
            return Value();
        }
        char c = s[i];
        if (c == '{') {
            ++i;
            Array a;
            ws();
            // An empty pair of braces gives an empty array.
            if (i < s.size() && s[i] == '}') {
                ++i;
                return Value(a);
            }
            // Elements must be split by commas and closed by a brace. "{1,}" fails, because the
            // element after the comma starts at '}' and reads as an empty number.
            for (;;) {
                a.push_back(read(depth + 1));
                if (!ok) return Value();
                ws();
                if (i < s.size() && s[i] == ',') {
                    ++i;
                    continue;
                }
                if (i < s.size() && s[i] == '}') {
                    ++i;
                    return Value(std::move(a));
                }
                ok = false;
                return Value();
            }
        }
        if (c == '"') {
            ++i;
            std::string t;
            while (i < s.size()) {
                if (s[i] == '"') {
                    // A doubled quote inside a text stands for one quote, mirroring write.
                    if (i + 1 < s.size() && s[i + 1] == '"') {
                        t += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    return Value(t);
                }
                t += s[i++];
            }
            // A text with no closing quote fails.
            ok = false;
            return Value();
        }
        // .T., .F. and NIL are matched case-sensitively, as write emits them.
        if (s.substr(i, 3) == ".T.") {
            i += 3;
            return Value(true);
        }
        if (s.substr(i, 3) == ".F.") {
            i += 3;
            return Value(false);
        }
        if (s.substr(i, 3) == "NIL") {
            i += 3;
            return Value();
        }
        // A number is the run of digits, '-' and '.' handed to Decimal::parse, and an empty run
        // fails. Characters after the run, as in "1e5", are left for the caller, whose comma,
        // brace or end check then fails.
        size_t from = i;
        while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '-' || s[i] == '.')) ++i;
        auto d = Decimal::parse(s.substr(from, i - from));
        if (!d || i == from) {
            ok = false;
            return Value();
        }
        return Value(*d);
    }
};

// Always returns at least one part: "" gives {""}, "a;;b" gives {"a","","b"}, and a trailing
// separator gives a trailing empty part.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        size_t at = s.find(sep, from);
        out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return out;
        from = at + 1;
    }
}

}  // namespace

// Appends without rebuilding the display. The creation order is the new count, so a fourth column
// gets 4.
ColPtr TXBrowse::AddCol() {
    auto c = std::make_shared<TXBrwColumn>(this);
    c->nCreationOrder = int(aCols.size()) + 1;
    aCols.push_back(c);
    return c;
}

ColPtr TXBrowse::InsCol(int nPos) {
    // Positions are 1-based and clamped: 0 becomes 1, and 9 with three columns becomes 4, an
    // append.
    nPos = std::clamp(nPos, 1, int(aCols.size()) + 1);
    auto c = std::make_shared<TXBrwColumn>(this);
    aCols.insert(aCols.begin() + (nPos - 1), c);
    // From the insertion point on, creation orders are set to positions. Inserting at 2 among
    // three columns gives the new column 2 and the old second and third columns 3 and 4; columns
    // before it keep their numbers.
    for (size_t i = size_t(nPos - 1); i < aCols.size(); ++i) aCols[i]->nCreationOrder = int(i) + 1;
    GetDisplayCols();
    if (lCreated) Display();
    return c;
}

void TXBrowse::DelCol(int nPos) {
    // An out-of-range position is ignored.
    if (nPos < 1 || nPos > int(aCols.size())) return;
    aCols.erase(aCols.begin() + (nPos - 1));
    // Columns after the deleted one are renumbered the same way, closing the gap.
    for (size_t i = size_t(nPos - 1); i < aCols.size(); ++i) aCols[i]->nCreationOrder = int(i) + 1;
    GetDisplayCols();
    if (lCreated) Display();
}

void TXBrowse::SwapCols(int i1, int i2, bool refresh) {
    if (i1 < 1 || i2 < 1 || i1 > int(aCols.size()) || i2 > int(aCols.size())) return;
    // Only positions change; creation orders move with their columns. With refresh false, several
    // swaps can be made before one display rebuild.
    std::swap(aCols[size_t(i1 - 1)], aCols[size_t(i2 - 1)]);
    if (refresh) {
        GetDisplayCols();
        if (lCreated) Display();
    }
}

void TXBrowse::MoveCol(int from, int to, bool refresh, bool keepFreeze) {
    if (from < 1 || to < 1 || from > int(aCols.size()) || to > int(aCols.size()) || from == to) return;
    // With keepFreeze, a move across the frozen boundary is refused. Frozenness is judged by the
    // display position nPos, so a column whose nPos is not positive counts as unfrozen.
    if (keepFreeze && nFreeze > 0) {
        auto frozen = [this](int idx) {
            int p = aCols[size_t(idx - 1)]->nPos;
            return p > 0 && p <= nFreeze;
        };
        if (frozen(from) != frozen(to)) return;
    }
    auto& src = aCols[size_t(from - 1)];
    auto& dst = aCols[size_t(to - 1)];
    // Taken before the move, so the header height is recomputed only when a group header is
    // involved.
    bool groups = !src->cGrpHdr.empty() || !dst->cGrpHdr.empty();
    // Without regrouping, a move between different group headers is refused; with it, the moved
    // column takes the destination's group header.
    if (!lAllowColReGroup && src->cGrpHdr != dst->cGrpHdr) return;
    if (lAllowColReGroup) src->cGrpHdr = dst->cGrpHdr;
    // The pointer is copied first because src refers into aCols and is no longer valid after the
    // erase.
    ColPtr moving = src;
    aCols.erase(aCols.begin() + (from - 1));
    // Erase then insert puts the column at position to: moving 2 to 4 in A,B,C,D gives A,C,D,B.
    aCols.insert(aCols.begin() + (to - 1), moving);
    GetDisplayCols();
    // The callback gets the 1-based positions before and after the move.
    if (bOnSwapCol) bOnSwapCol(*this, from, to);
    if (groups) {
        nHeaderHeight = 0;
        CalcHdrHeight();
    }
    if (refresh && lCreated) Display();
}

// Listed columns come first, in the given order; ones not in the grid and repeats are dropped.
// With keepOthers the rest follow in their current order; without it they leave aCols.
void TXBrowse::ReArrangeCols(const std::vector<ColPtr>& cols, bool keepOthers, bool renumber) {
    std::vector<ColPtr> out;
    for (auto& c : cols)
        if (std::find(aCols.begin(), aCols.end(), c) != aCols.end() && std::find(out.begin(), out.end(), c) == out.end())
            out.push_back(c);
    if (keepOthers)
        for (auto& c : aCols)
            if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    aCols = out;
    bool must = false;
    // Renumbering is forced when any creation order exceeds the count, such as a column numbered 5
    // after shrinking to three, because per-column arrays are indexed by creation order.
    for (auto& c : aCols) must = must || c->nCreationOrder > int(aCols.size());
    if (renumber || must)
        for (size_t i = 0; i < aCols.size(); ++i) aCols[i]->nCreationOrder = int(i) + 1;
    if (lCreated) GetDisplayCols();
}

// An unknown field gives an empty vector. By creation order is the default for every field except
// NCREATIONORDER itself, which defaults to position.
std::vector<Value> TXBrowse::GetColsData(const std::string& field, std::optional<bool> byCreation) const {
    std::string f = upper(field);
    auto it = fields().find(f);
    if (it == fields().end()) return {};
    bool byCre = byCreation.value_or(f != "NCREATIONORDER");
    std::vector<Value> out(aCols.size());
    for (size_t i = 0; i < aCols.size(); ++i) {
        // By creation order, the column created third lands at index 2 whatever its position.
        // Orders outside 1..count are skipped and leave nil, and when two columns share an order
        // the later one's value stays.
        size_t at = byCre ? size_t(aCols[i]->nCreationOrder - 1) : i;
        if (at < out.size()) out[at] = it->second.get(*aCols[i]);
    }
    return out;
}

// A non-array value is set on every column. An array is read by creation order or position, as in
// GetColsData, and columns past its end are left alone.
void TXBrowse::SetColsData(const std::string& field, const Value& v, std::optional<bool> byCreation) {
    std::string f = upper(field);
    auto it = fields().find(f);
    if (it == fields().end()) return;
    bool byCre = byCreation.value_or(f != "NCREATIONORDER");
    if (!v.isArray()) {
        for (auto& c : aCols) it->second.set(*c, v);
        return;
    }
    const Array& a = v.asArray();
    for (size_t i = 0; i < aCols.size(); ++i) {
        size_t at = byCre ? size_t(aCols[i]->nCreationOrder - 1) : i;
        if (at < a.size()) it->second.set(*aCols[i], a[at]);
    }
}

// Stores the display order as creation orders listed by position and the other fields by creation
// order, so each value follows its column whatever order it is restored into. The form is XS1:
// followed by {{"_nCreationOrders",{...}},{"_nRowHeight",n},...}.
std::string TXBrowse::SaveState() const {
    Array pairs;
    auto add = [&](const std::string& name, Value v) { pairs.push_back(Value(Array{Value("_" + name), std::move(v)})); };
    add("nCreationOrders", Value(Array(GetColsData("nCreationOrder"))));
    add("nRowHeight", Value(nRowHeight));
    add("nWidths", Value(Array(GetColsData("nWidth"))));
    add("lHides", Value(Array(GetColsData("lHide"))));
    add("cGrpHdrs", Value(Array(GetColsData("cGrpHdr"))));
    add("cHeaders", Value(Array(GetColsData("cHeader"))));
    // The prefix names the format that RestoreState dispatches on.
    std::string out = "XS1:";
    write(out, Value(std::move(pairs)));
    return out;
}

void TXBrowse::RestoreState(const std::string& state) {
    if (state.empty()) return;
    std::string body;
    // XS1: holds the notation as is and XSS: holds it as hex digit pairs. Any other XS prefix is
    // ignored, and text with no such prefix goes to OldRestoreState.
    if (state.rfind("XS1:", 0) == 0) {
        body = state.substr(4);
    } else if (state.rfind("XSS:", 0) == 0) {
        // The hexadecimal form of the same text.
        const std::string hex = state.substr(4);
        // An odd length or any non-hex digit leaves everything unchanged. Valid pairs decode one
        // character each, so "4142" becomes "AB".
        if (hex.size() % 2) return;
        for (size_t i = 0; i < hex.size(); i += 2) {
            auto nib = [](char c) -> int {
                if (c >= '0' && c <= '9') return c - '0';
                c = char(std::toupper(static_cast<unsigned char>(c)));
                return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            };
            int hi = nib(hex[i]), lo = nib(hex[i + 1]);
            if (hi < 0 || lo < 0) return;
            body += char(hi * 16 + lo);
        }
    } else if (state.rfind("XS", 0) == 0) {
        return;
    } else {
        OldRestoreState(state);
        return;
    }
    // The body must be one array followed by nothing but blanks, or nothing is restored.
    Reader rd{body};
    Value v = rd.read();
    rd.ws();
    if (!rd.ok || rd.i != body.size() || !v.isArray()) return;
    std::map<std::string, Value> named;
    for (const auto& p : v.asArray()) {
        // One malformed entry aborts before anything is applied. Names are upper-cased, and a
        // later entry with the same name wins.
        if (!p.isArray() || p.asArray().size() != 2 || !p.asArray()[0].isText()) return;
        named[upper(p.asArray()[0].asText())] = p.asArray()[1];
    }
    // The order is applied first, without renumbering, so creation orders stay as saved and
    // SetColsData below finds each column's value by them. Saved numbers that match no column are
    // skipped, and unlisted columns follow the listed ones.
    if (auto it = named.find("_NCREATIONORDERS"); it != named.end() && it->second.isArray()) {
        std::vector<ColPtr> order;
        for (const auto& n : it->second.asArray())
            for (auto& c : aCols)
                if (n.isNumber() && c->nCreationOrder == num(n)) order.push_back(c);
        ReArrangeCols(order, true, false);
    }
    // The map yields names alphabetically. The leading underscore and the plural S are cut, so
    // _NWIDTHS sets NWIDTH; names that are not fields are ignored by SetColsData.
    for (auto& [name, val] : named) {
        if (name == "_NCREATIONORDERS") continue;
        if (name == "_NROWHEIGHT") {
            // Only a positive number replaces the row height.
            if (val.isNumber() && num(val) > 0) nRowHeight = int(num(val));
            continue;
        }
        std::string field = name.substr(1);
        if (field.size() > 3 && field.back() == 'S') SetColsData(field.substr(0, field.size() - 1), val);
    }
    // Cleared before the layout is rebuilt and stretched again for the restored widths.
    stretchedCol_ = 0;
    GetDisplayCols();
    ColStretch();
    if (lCreated) Refresh();
}

// Reads rowheight;col;col... where each col is order:width:header:H:group. For two columns,
// "20;2:80:Name:H;1:50:Code" puts the column created second first, hidden and 80 wide.
void TXBrowse::OldRestoreState(const std::string& state) {
    if (state.empty() || nRowHeight <= 0) return;
    auto parts = split(state, ';');
    // One part per column after the row height is needed; extra parts are ignored.
    if (parts.size() < aCols.size() + 1) return;
    std::vector<std::vector<std::string>> cols;
    for (size_t i = 1; i <= aCols.size(); ++i) {
        auto f = split(parts[i], ':');
        long n = std::atol(f[0].c_str());
        // Every column number is checked to lie in 1..count before anything changes.
        if (n < 1 || n > long(aCols.size())) return;
        cols.push_back(f);
    }
    // Sorted by creation order so that index n-1 picks the column created n-th, when creation
    // orders run 1..count.
    std::sort(aCols.begin(), aCols.end(), [](const ColPtr& a, const ColPtr& b) { return a->nCreationOrder < b->nCreationOrder; });
    long rh = std::atol(parts[0].c_str());
    if (rh > 0) nRowHeight = int(rh);
    std::vector<ColPtr> order;
    for (auto& f : cols) {
        auto& c = aCols[size_t(std::atol(f[0].c_str()) - 1)];
        // A missing fourth field shows the column and a missing fifth clears its group header; a
        // width is taken only when positive.
        c->lHide = f.size() > 3 && f[3] == "H";
        if (f.size() > 1 && std::atol(f[1].c_str()) > 0) c->nWidth = int(std::atol(f[1].c_str()));
        if (f.size() > 2) c->cHeader = f[2];
        c->cGrpHdr = f.size() > 4 ? f[4] : "";
        order.push_back(c);
    }
    // The order of the parts becomes the display order; creation orders are kept.
    ReArrangeCols(order, true, false);
    GetDisplayCols();
    if (lCreated) Display();
}

}  // namespace ctb::grid
