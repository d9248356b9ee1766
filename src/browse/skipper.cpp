#include "browse/skipper.h"

#include <cstdlib>

namespace ctb::browse {

long DBSKIPPER(dbf::Area& a, long n) {
    long moved = 0;
    if (!a.used()) return 0;
    if (a.eof()) {   // an empty table, or a record that went away
        a.goBottom();
        if (a.eof()) return 0;
    }
    if (n > 0) {
        while (moved < n) {
            a.skip(1);
            if (a.eof()) {
                a.skip(-1);
                break;
            }
            ++moved;
        }
    } else if (n < 0) {
        while (moved > n) {
            a.skip(-1);
            if (a.bof()) break;
            --moved;
        }
    } else {
        a.skip(0);
    }
    return moved;
}

long BRWGOTO(dbf::Area& a, long n, const std::function<bool()>& cond) {
    long dir = n > 0 ? 1 : -1;
    long moved = 0;
    while (std::labs(moved) < std::labs(n) && cond() && !a.eof() && !a.bof()) {
        a.skip(dir);
        moved += dir;
    }
    if (a.eof()) {
        a.skip(-1);
        moved -= dir;
    } else if (a.bof()) {
        (void)a.goTo(a.recNo());   // re-reads the first record; a failure leaves the area where it is
        moved -= dir;
    } else if (moved != 0 && !cond()) {
        a.skip(-dir);
        moved -= dir;
    }
    return moved;
}

std::optional<Value> valueAbove(const Value& v) {
    switch (v.type()) {
    case ValueType::Text: {
        std::string t = v.asText();
        if (t.empty()) return std::nullopt;
        t.back() = static_cast<char>(static_cast<unsigned char>(t.back()) + 1);
        return Value(t);
    }
    case ValueType::Number: return Value(v.asDecimal() + Decimal(1));
    case ValueType::Date: return Value(v.asDate().addDays(1));
    default: return std::nullopt;
    }
}

void BRWGOBOTTOM(dbf::Area& a, const Value& last) {
    auto above = valueAbove(last);
    if (!above) {
        a.goBottom();
        return;
    }
    (void)a.seek(*above, true);   // soft: a miss stops on the next key, tested by eof()
    if (a.eof())
        a.goBottom();
    else
        a.skip(-1);
}

namespace {

bool comparable(const Value& v) {
    return v.isText() || v.isNumber() || v.isDate() || v.isLogical();
}

// The program's order of two values of one type (texts as blank-padded).
int order(const Value& a, const Value& b) {
    if (a.isLogical()) return int(a.asBool()) - int(b.asBool());
    return a.compare(b);
}

}  // namespace

KeyScope buildScope(dbf::Area area, const std::string& keyExpr, const Value& first, const Value& last) {
    KeyScope scope;
    if (!comparable(first) || !comparable(last) || first.type() != last.type()) return scope;
    auto compiled = std::make_shared<dbf::CompiledExpr>(area.compile(keyExpr));
    scope.inScope = [area, compiled, first, last]() mutable {
        if (area.eof() || area.bof()) return false;
        Value k = area.eval(*compiled);
        if (k.type() != first.type()) return false;
        // A text key compares on the length of the scope values, so a
        // shorter value takes every key that begins with it.
        if (k.isText()) {
            const std::string& key = k.asText();
            auto cut = [&](const Value& v) { return Value(key.substr(0, std::max<size_t>(v.asText().size(), 1))); };
            return order(cut(first), first) >= 0 && order(cut(last), last) <= 0;
        }
        return order(k, first) >= 0 && order(k, last) <= 0;
    };
    scope.skip = [area, cond = scope.inScope](long n) mutable { return BRWGOTO(area, n, cond); };
    return scope;
}

std::function<long(long)> BUILDSKIP(dbf::Area area, const std::string& keyExpr, const Value& first,
                                   const Value& last) {
    return buildScope(area, keyExpr, first, last).skip;
}

long scopeCount(dbf::Area& a, const Value& first, const KeyScope& scope, long maxCount) {
    uint32_t rec = a.recNo();
    (void)a.seek(first, true);   // soft: a miss stops on the next key, tested by inScope()
    long count = (!a.eof() && scope.inScope()) ? 1 : 0;
    if (count > 0)
        while ((maxCount <= 0 || count < maxCount) && scope.skip(1) == 1) ++count;
    (void)a.goTo(rec);   // back where the count began; a failed read leaves the area at its last record
    return count;
}

}  // namespace ctb::browse
