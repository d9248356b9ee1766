/*
 * Turns values into text and program source, picks among argument lists, and packs colour channels
 * as red + 256*green + 65536*blue. CCLRTOCODE is the recursive core: a number becomes a table name
 * or an RGB triple, and arrays become one-line or multi-line blocks. A callable is evaluated with
 * true and with false and written as a block literal, and the private padding and indent helpers
 * lay out its columns.
 */
#include "rt/valhelp.h"

#include <algorithm>

namespace ctb {

std::string CVALTOCHAR(const Value& v) {
    switch (v.type()) {
    case ValueType::Nil: return {};
    case ValueType::Text: return v.asText();
    case ValueType::Date: return v.asDate().toString();
    case ValueType::Timestamp: {
        Timestamp t = v.asTimestamp();
        std::string s = t.toString();   // "dd-mm-yyyy hh:mm:ss[.mmm]"
        // With an empty date only the time is kept: substr(11) skips the ten date characters and
        // the blank that follows them.
        return t.date.empty() ? s.substr(11) : s;
    }
    case ValueType::Logical: return v.asBool() ? ".T." : ".F.";
    case ValueType::Number: return v.asDecimal().toString(v.decimals());
    case ValueType::Callable: return "{|| ... }";
    case ValueType::Array: return "{ ... }";
    case ValueType::Object: return v.asObject() ? v.asObject()->className() : std::string();
    }
    return {};
}

Value UVALBLANK(const Value& v) {
    switch (v.type()) {
    case ValueType::Text: return Value(std::string(v.asText().size(), ' '));
    case ValueType::Number: {
        int dec = v.decimals();
        // Width and decimals are kept: a number of width 10 with 2 decimals gives a zero of width
        // 10 with 2 decimals.
        return Value::number(Decimal::fromParts(0, dec), v.width(), dec);
    }
    case ValueType::Logical: return Value(false);
    case ValueType::Date: return Value(Date());
    case ValueType::Timestamp: return Value(Timestamp{});
    default: return Value();
    }
}

Value IFNIL(std::span<const Value> args) {
    // A lone array argument is searched in place of the list; the check runs again on each
    // recursion, so a lone array inside it is unpacked too.
    if (args.size() == 1 && args[0].isArray()) {
        const Array& a = args[0].asArray();
        return IFNIL(std::span<const Value>(a.data(), a.size()));
    }
    for (const Value& v : args)
        if (!v.isNil()) return v;
    return Value();
}

Value decodeValue(std::span<const Value> args) {
    if (args.size() == 1 && args[0].isArray()) {
        const Array& a = args[0].asArray();
        return decodeValue(std::span<const Value>(a.data(), a.size()));
    }
    if (args.empty()) return Value();
    const Value& value = args[0];
    std::span<const Value> pairs;
    Value def;
    // Two or three arguments with an array second take the paired form: (2, {1,"a",2,"b"}) gives
    // "b".
    if ((args.size() == 2 || args.size() == 3) && args[1].isArray()) {
        const Array& a = args[1].asArray();
        pairs = std::span<const Value>(a.data(), a.size());
        if (args.size() == 3) def = args[2];
    } else {
        pairs = args.subspan(1);
        // An odd count of values after the first makes the last one the default: (3, 1, "a", "z")
        // finds no key 3 and gives "z".
        if (pairs.size() % 2 == 1) {
            def = pairs.back();
            pairs = pairs.first(pairs.size() - 1);
        }
    }
    // The first matching key wins; the loop bound skips an unpaired trailing key in the array
    // form.
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        if (pairs[i].exactEquals(value)) return pairs[i + 1];
    return def;
}

namespace {
int64_t clampChannel(int64_t c) { return c < 0 ? 0 : (c > 255 ? 255 : c); }
}  // namespace

int64_t NRGBRESET(int64_t colour, std::optional<int64_t> red, std::optional<int64_t> green,
                  std::optional<int64_t> blue) {
    // Channels not given are unpacked from colour: colour 255 with green 300 gives red 255, green
    // clamped to 255 and blue 0, which is 65535.
    int64_t r = red ? *red : colour & 0xFF;
    int64_t g = green ? *green : (colour >> 8) & 0xFF;
    int64_t b = blue ? *blue : (colour >> 16) & 0xFF;
    return clampChannel(r) + 256 * clampChannel(g) + 65536 * clampChannel(b);
}

int64_t NRGBADD(int64_t colour, int64_t red, int64_t green, int64_t blue) {
    // The amounts are added to the current channels before clamping, so NRGBADD(255, 10) stays at
    // red 255 and a negative amount stops at 0.
    return NRGBRESET(colour, (colour & 0xFF) + red, ((colour >> 8) & 0xFF) + green,
                     ((colour >> 16) & 0xFF) + blue);
}

std::string TRIMZERO(std::string_view text) {
    size_t n = text.size();
    while (n > 0 && text[n - 1] == '0') --n;
    return std::string(text.substr(0, n));
}

namespace {

std::string padR(std::string s, size_t n) {
    if (s.size() < n) s.append(n - s.size(), ' ');
    return s;
}

std::string padL(std::string s, size_t n) {
    if (s.size() < n) s.insert(0, n - s.size(), ' ');
    return s;
}

std::string colourName(int64_t c) {
    static const struct { const char* name; int64_t value; } kNames[] = {
        {"CLR_BLACK", 0},          {"CLR_BLUE", 8388608},     {"CLR_GREEN", 32768},
        {"CLR_CYAN", 8421376},     {"CLR_RED", 128},          {"CLR_MAGENTA", 8388736},
        {"CLR_BROWN", 32896},      {"CLR_HGRAY", 12632256},   {"CLR_LIGHTGRAY", 12632256},
        {"CLR_GRAY", 8421504},     {"CLR_HBLUE", 16711680},   {"CLR_HGREEN", 65280},
        {"CLR_HCYAN", 16776960},   {"CLR_HRED", 255},         {"CLR_HMAGENTA", 16711935},
        {"CLR_YELLOW", 65535},     {"CLR_WHITE", 16777215},
    };
    for (const auto& n : kNames)
        if (n.value == c) return n.name;
    // Each channel is left-padded to four characters: 255 gives "RGB( 255,   0,   0 )".
    return "RGB(" + padL(std::to_string(c & 0xFF), 4) + "," + padL(std::to_string((c >> 8) & 0xFF), 4) + "," +
           padL(std::to_string((c >> 16) & 0xFF), 4) + " )";
}

// Every line of the text prefixed by three blanks.
std::string indent(const std::string& text) {
    std::string out = "   ";
    for (size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        if (text[i] == '\n' && i + 1 < text.size()) out += "   ";
    }
    return out;
}

std::string twoColours(const Value& a, const Value& b) {
    return padR(CCLRTOCODE(a) + ",", 23) + padR(CCLRTOCODE(b), 22);
}

}  // namespace

std::string CCLRTOCODE(const Value& colour) {
    switch (colour.type()) {
    case ValueType::Number: return colourName(colour.asDecimal().toInt64());
    case ValueType::Array: {
        const Array& a = colour.asArray();
        // An array counts as a gradient list only when every element is an array; each element is
        // rendered recursively on its own indented line, joined by ", ;" continuations.
        if (!a.empty() && std::all_of(a.begin(), a.end(), [](const Value& v) { return v.isArray(); })) {
            std::string out = "{ ;\r\n";
            for (size_t i = 0; i < a.size(); ++i)
                out += indent(CCLRTOCODE(a[i])) + (i + 1 < a.size() ? ", ;\r\n" : "  ;\r\n");
            return out + "}";
        }
        switch (a.size()) {
        case 1: return "{ " + CCLRTOCODE(a[0]) + " }";
        case 2: return "{ " + twoColours(a[0], a[1]) + " }";
        case 3: {
            // A numeric fraction is formatted with width 6 and 4 decimals, and then its trailing
            // zeros and leading blanks are removed.
            std::string frac = a[0].isNumber() ? TRIMZERO(a[0].asDecimal().toField(6, 4)) : CVALTOCHAR(a[0]);
            while (!frac.empty() && frac.front() == ' ') frac.erase(0, 1);
            return "{ " + padR(frac + ",", 8) + twoColours(a[1], a[2]) + " }";
        }
        default: return {};
        }
    }
    case ValueType::Callable: {
        // The callable is called once with true and once with false; if both results are equal,
        // the block is written without a parameter.
        Value t[] = {Value(true)}, f[] = {Value(false)};
        std::string whenTrue = CCLRTOCODE(colour(t));
        std::string whenFalse = CCLRTOCODE(colour(f));
        if (whenTrue == whenFalse) {
            if (whenTrue.find('\n') == std::string::npos) return "{ || " + whenTrue + " }";
            return "{ || ;\r\n" + indent(whenTrue) + " ;\r\n}";
        }
        return "{ | lInvert | If( ! lInvert, ;\r\n" + indent(whenFalse) + ",;\r\n" + indent(whenTrue) + " ;\r\n) }";
    }
    default: return {};
    }
}

}  // namespace ctb
