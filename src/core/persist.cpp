/*
 * Writes and reads the binary form text laid out in persist.h. saveValue picks the writer by kind:
 * arrays go through ASAVE, fonts become TFONT records, menus and windows use their own Save, and
 * other values become a type letter plus their text form. Reading uses Reader, a bounds-checked
 * cursor whose ok flag drops on any overrun. readValue, readArrayBody and readObject call one
 * another recursively, reading each nested record through a sub-reader cut to its stated length.
 * TWindow's Save and Load go through its property list with getProperty and setProperty; Save
 * leaves out default values, and Load keeps event names as text. The SaveToText methods write a
 * readable OBJECT ... ENDOBJECT listing instead.
 */
#include "core/persist.h"

#include <cctype>
#include <fstream>

#include "core/menu.h"
#include "core/resources.h"
#include "core/valtext.h"
#include "core/window.h"
#include "kit/gdi.h"
#include "rt/prompt.h"
#include "rt/text.h"

namespace ctb::core {

// The low byte comes first, keeping only the low 16 bits of n: 300 gives bytes 0x2C, 0x01.
std::string int16le(int n) {
    std::string s(2, '\0');
    s[0] = char(n & 0xFF);
    s[1] = char((n >> 8) & 0xFF);
    return s;
}

namespace {

// A cursor over form text; reading past the end gives empty values.
struct Reader {
    // d is a view: the text it points to must outlive the Reader.
    std::string_view d;
    size_t p = 0;
    // Any read past the end clears ok, and nothing sets it back; the loops check it to stop.
    bool ok = true;
    int i16() {
        // With fewer than two bytes left, the read gives 0 and moves to the end, so every later
        // read fails too.
        if (p + 2 > d.size()) {
            ok = false;
            p = d.size();
            return 0;
        }
        // The two bytes are joined little-endian and taken as signed 16-bit: bytes FF FF give -1,
        // 2C 01 give 300.
        int v = int(int16_t(uint16_t(uint8_t(d[p])) | uint16_t(uint16_t(uint8_t(d[p + 1])) << 8)));
        p += 2;
        return v;
    }
    std::string_view take(int n) {
        // A negative or too-large length yields whatever text is left, marks the failure and
        // consumes it all.
        if (n < 0 || p + size_t(n) > d.size()) {
            ok = false;
            auto rest = d.substr(p);
            p = d.size();
            return rest;
        }
        auto s = d.substr(p, size_t(n));
        p += size_t(n);
        return s;
    }
    char ch() {
        if (p >= d.size()) {
            ok = false;
            return 0;
        }
        return d[p++];
    }
    bool atEnd() const { return p >= d.size(); }
};

// This forward declaration is needed because arrays, objects and values read one another
// recursively.
Value readValue(Reader& r);

Value readArrayBody(Reader& r) {
    // A negative count makes the loop run zero times, giving an empty array.
    int count = r.i16();
    Array a;
    // Reading stops at the first failed read; the elements read before it are kept.
    for (int i = 0; i < count && r.ok; ++i) a.push_back(readValue(r));
    return Value(std::move(a));
}

// Each type letter's text is parsed back. A number that doesn't parse gives nil, but a bad date
// gives an empty Date. A logical is true only for exactly ".T.", and any other letter, 'U'
// included, gives nil.
Value readScalar(char type, std::string_view text) {
    switch (type) {
        case 'C': return Value(std::string(text));
        case 'N': {
            auto d = Decimal::parse(text);
            return d ? Value::number(*d) : Value();
        }
        case 'L': return Value(text == ".T.");
        case 'D': {
            auto d = Date::parse(text);
            return d ? Value(*d) : Value(Date());
        }
        default: return Value();
    }
}

Value readObject(Reader& r);

Value readValue(Reader& r) {
    char type = r.ch();
    if (type == 'A') {
        // The length covers the count and the elements. The sub-reader is cut to that many bytes,
        // so a damaged array can't read into the values after it.
        int len = r.i16();   // element count and body
        Reader sub{r.take(len)};
        return readArrayBody(sub);
    }
    if (type == 'O') {
        int len = r.i16();
        Reader sub{r.take(len)};
        return readObject(sub);
    }
    int len = r.i16();
    return readScalar(type, r.take(len));
}

// Items of an object: name -> value.
std::vector<std::pair<std::string, Value>> readItems(Reader& r) {
    std::vector<std::pair<std::string, Value>> items;
    // Each item is a name length, the name, then a value record; reading stops once ok drops.
    int count = r.i16();
    for (int i = 0; i < count && r.ok; ++i) {
        int nl = r.i16();
        std::string name(r.take(nl));
        Value v = readValue(r);
        items.emplace_back(std::move(name), std::move(v));
    }
    return items;
}

// A font or menu object kept as a value.
class FontValue : public Object {
public:
    // FontValue and MenuValue let a font or a menu travel inside a Value. Their className is the
    // name written in the record and matched by readObject.
    std::shared_ptr<TFont> font;
    std::string className() const override { return "TFONT"; }
};
class MenuValue : public Object {
public:
    std::shared_ptr<TMenu> menu;
    std::string className() const override { return "TMENU"; }
};

// The menu properties a saved form restores: the prompts (empty for a
// separator) and the variable name.
void applyMenuItems(TMenu& m, const std::vector<std::pair<std::string, Value>>& items) {
    for (auto& [n, v] : items) {
        // Names are compared upper-cased, so case doesn't matter; elements of aItems that aren't
        // text are skipped.
        if (upper(n) == "AITEMS" && v.isArray())
            for (auto& e : v.asArray())
                if (e.isText()) {
                    // An empty prompt stands for a separator, the same way menuPrompts writes one.
                    if (e.asText().empty())
                        m.AddSeparator();
                    else
                        m.AddItem(e.asText());
                }
        if (upper(n) == "CVARNAME" && v.isText()) m.cVarName = v.asText();
    }
}

Value readObject(Reader& r) {
    int cl = r.i16();
    // The class name is upper-cased, so "TFont" matches as well.
    std::string cls = upper(std::string(r.take(cl)));
    auto items = readItems(r);
    if (cls == "TFONT") {
        std::string face;
        int w = 0, h = 0;
        bool bold = false, italic = false, underline = false;
        // Unknown items, and items of the wrong kind, are ignored; missing ones keep the defaults
        // above (empty face, size 0, plain).
        for (auto& [n, v] : items) {
            std::string k = upper(n);
            if (k == "CFACENAME" && v.isText()) face = v.asText();
            if (k == "NWIDTH" && v.isNumber()) w = int(v.asDecimal().toInt64());
            if (k == "NHEIGHT" && v.isNumber()) h = int(v.asDecimal().toInt64());
            if (k == "LBOLD" && v.isLogical()) bold = v.asBool();
            if (k == "LITALIC" && v.isLogical()) italic = v.asBool();
            if (k == "LUNDERLINE" && v.isLogical()) underline = v.asBool();
        }
        auto fv = std::make_shared<FontValue>();
        // TFont::New may hand back an existing equal font with its use count raised.
        fv->font = TFont::New(face, w, h, bold, italic, underline);
        return Value(std::shared_ptr<Object>(fv));
    }
    if (cls == "TMENU") {
        auto mv = std::make_shared<MenuValue>();
        mv->menu = TMenu::New();
        applyMenuItems(*mv->menu, items);
        return Value(std::shared_ptr<Object>(mv));
    }
    return Value();   // no other class is ever built from a form
}

// inner holds the class-name length, the class name, the item count and the body. The leading
// length counts inner only: class "TMENU" with a 10-byte body gives 2+5+2+10 = 19.
std::string objectRecord(const std::string& cls, const std::string& body, int count) {
    std::string inner = int16le(int(cls.size())) + cls + int16le(count) + body;
    return "O" + int16le(int(inner.size())) + inner;
}

std::string item(const std::string& name, const Value& v) {
    return int16le(int(name.size())) + name + saveValue(v);
}

}  // namespace

std::string saveValue(const Value& v) {
    // ASAVE writes its own "A" header, so arrays are handled before the other kinds.
    if (v.isArray()) return ASAVE(v);
    if (v.isObject()) {
        if (auto fv = std::dynamic_pointer_cast<FontValue>(v.asObject())) {
            auto& f = *fv->font;
            std::string body = item("cFaceName", Value(f.cFaceName)) + item("nWidth", Value(f.nWidth)) +
                               item("nHeight", Value(f.nHeight)) + item("lBold", Value(f.lBold)) +
                               item("lItalic", Value(f.lItalic)) + item("lUnderline", Value(f.lUnderline));
            // All six items are always written, even defaults, so reading the record back gives an
            // equal font.
            return objectRecord("TFONT", body, 6);
        }
        // Any other object is written as its class name with no items, which readObject turns into
        // nil when it reads it back.
        if (auto mv = std::dynamic_pointer_cast<MenuValue>(v.asObject())) return mv->menu->Save();
        if (auto w = std::dynamic_pointer_cast<TWindow>(v.asObject())) return w->Save();
        return objectRecord(v.asObject() ? v.asObject()->className() : "", "", 0);
    }
    std::string text = cValToChar(v);
    // Nil is written under the letter 'U', which readScalar reads back as nil.
    char letter = v.isNil() ? 'U' : v.typeLetter();
    return std::string(1, letter) + int16le(int(text.size())) + text;
}

std::string ASAVE(const Value& array) {
    std::string body;
    int count = 0;
    if (array.isArray())
        for (auto& e : array.asArray()) {
            body += saveValue(e);
            ++count;
        }
    // The length includes the 2 count bytes: an empty array is "A", 02 00, 00 00.
    return "A" + int16le(2 + int(body.size())) + int16le(count) + body;
}

Value AREAD(std::string_view data) {
    Reader r{data};
    // A leading header is skipped without checking its length, and the body is then read from
    // there to the end; a bare count-plus-elements text is accepted too.
    if (!data.empty() && data[0] == 'A') {
        r.ch();
        r.i16();
    }
    return readArrayBody(r);
}

Value OREAD(std::string_view data) {
    Reader r{data};
    if (!data.empty() && data[0] == 'O') {
        r.ch();
        r.i16();
    }
    // A leading "O" header is skipped the same way, and its total length isn't checked.
    return readObject(r);
}

// ---- the window's own form ----------------------------------------------------------------

std::vector<std::string> TWindow::aProperties() const {
    // This order is the order in which Save and SaveToText write the properties.
    return {"cTitle", "cVarName", "nClrText", "nClrPane", "bClrGrad", "nTop",
            "nLeft",  "nWidth",   "nHeight",  "Cargo",    "oMenu",    "oFont"};
}

// The first string of each entry is the event name; the rest are parameter names, used in the code
// blocks that SaveToText writes.
std::vector<std::vector<std::string>> TWindow::aEvents() const {
    return {{"OnClick", "nRow", "nCol", "nKeyFlags"},
            {"OnMouseMove", "nRow", "nCol", "nKeyFlags"},
            {"OnKeyDown", "nKey", "nFlags"},
            {"OnMove"},
            {"OnPaint"},
            {"OnResize"}};
}

Value TWindow::getProperty(std::string_view name) {
    std::string n = upper(std::string(name));
    if (n == "CTITLE") return Value(cCaption);
    if (n == "CVARNAME") return Value(cVarName);
    if (n == "NCLRTEXT") return Value(int64_t(nClrText));
    if (n == "NCLRPANE") return Value(int64_t(nClrPane));
    if (n == "BCLRGRAD") return aGradColors;
    if (n == "NTOP") return Value(nTop);
    if (n == "NLEFT") return Value(nLeft);
    // Width and height count both edges: nLeft 16 and nRight 560 give 545.
    if (n == "NWIDTH") return Value(nRight - nLeft + 1);
    if (n == "NHEIGHT") return Value(nBottom - nTop + 1);
    if (n == "CARGO") return Cargo;
    // The value holds the window's own menu pointer, so changes through it reach the window's
    // menu.
    if (n == "OMENU") {
        if (!oMenu) return Value();
        auto mv = std::make_shared<MenuValue>();
        mv->menu = oMenu;
        return Value(std::shared_ptr<Object>(mv));
    }
    if (n == "OFONT") {
        if (!oFont) return Value();
        auto fv = std::make_shared<FontValue>();
        fv->font = oFont;
        return Value(std::shared_ptr<Object>(fv));
    }
    return Value();
}

bool TWindow::setProperty(std::string_view name, const Value& v) {
    std::string n = upper(std::string(name));
    // num turns a non-number into 0 and cuts a number to int.
    auto num = [&v]() { return v.isNumber() ? int(v.asDecimal().toInt64()) : 0; };
    // Each branch also checks the value's kind; a value of the wrong kind falls to the last else
    // and returns false, just like an unknown name.
    if (n == "CTITLE" && v.isText()) {
        SetText(v.asText());
    } else if (n == "CVARNAME" && v.isText()) {
        cVarName = v.asText();
        TWindow* def = GETWNDDEFAULT();
        // The window is registered under its name in the default window's table, unless it is that
        // default window itself.
        if (def && def != this) def->aNamed[cVarName] = this;
    } else if (n == "NCLRTEXT" && v.isNumber()) {
        nClrText = COLORREF(num());
    } else if (n == "NCLRPANE" && v.isNumber()) {
        // The pane color goes through SetColor, together with the current text color.
        SetColor(nClrText, COLORREF(num()));
    } else if (n == "BCLRGRAD") {
        aGradColors = v;
    } else if (n == "NTOP" && v.isNumber()) {
        // Setting top or left moves the window and keeps its size; width and height resize it from
        // a fixed top-left, using the same two-edge count as getProperty.
        int h = nBottom - nTop;
        nTop = num();
        nBottom = nTop + h;
    } else if (n == "NLEFT" && v.isNumber()) {
        int w = nRight - nLeft;
        nLeft = num();
        nRight = nLeft + w;
    } else if (n == "NWIDTH" && v.isNumber()) {
        nRight = nLeft + num() - 1;
    } else if (n == "NHEIGHT" && v.isNumber()) {
        nBottom = nTop + num() - 1;
    } else if (n == "CARGO") {
        Cargo = v;
    } else if (n == "OMENU" && v.isObject()) {
        if (auto mv = std::dynamic_pointer_cast<MenuValue>(v.asObject())) SetMenu(mv->menu);
    } else if (n == "OFONT" && v.isObject()) {
        if (auto fv = std::dynamic_pointer_cast<FontValue>(v.asObject())) {
            // One use of the old font is released before the new font is taken over; the new
            // font's count isn't raised here.
            if (oFont) oFont->End();
            oFont = fv->font;
        }
    } else {
        return false;
    }
    return true;
}

namespace {
// The defaults a fresh window of the class has (no window is created).
struct Defaults {
    std::string title;
    // Save leaves out any property equal to these values.
    int top = 32, left = 16, width = 545, height = 289;
};
}  // namespace

std::string TWindow::Save() {
    Defaults d;
    std::string body;
    int count = 0;
    for (const auto& name : aProperties()) {
        Value v = getProperty(name);
        std::string n = upper(name);
        // A property is left out when it equals a fresh window's value: colors are compared with
        // the current system colors, fonts are never written, and any other property is skipped
        // when it is nil or empty text.
        bool same = false;
        if (n == "CTITLE") same = v.isText() && v.asText() == d.title;
        else if (n == "NTOP") same = v.isNumber() && v.asDecimal() == Decimal(d.top);
        else if (n == "NLEFT") same = v.isNumber() && v.asDecimal() == Decimal(d.left);
        else if (n == "NWIDTH") same = v.isNumber() && v.asDecimal() == Decimal(d.width);
        else if (n == "NHEIGHT") same = v.isNumber() && v.asDecimal() == Decimal(d.height);
        else if (n == "NCLRTEXT") same = v.isNumber() && v.asDecimal() == Decimal(int64_t(kit::GetSysColor(kit::COLOR_WINDOWTEXT)));
        else if (n == "NCLRPANE") same = v.isNumber() && v.asDecimal() == Decimal(int64_t(kit::GetSysColor(kit::COLOR_WINDOW)));
        else if (n == "OFONT") same = true;   // fonts follow the window's default
        else same = v.isNil() || (v.isText() && v.asText().empty());
        if (same) continue;
        body += item(name, v);
        ++count;
    }
    for (const auto& ev : aEvents()) {
        // Only events with a name are written, as name plus text.
        auto it = eventNames_.find(ev[0]);
        if (it == eventNames_.end() || it->second.empty()) continue;
        body += item(ev[0], Value(it->second));
        ++count;
    }
    // The count covers both the property items and the event items.
    return objectRecord(className(), body, count);
}

void TWindow::Load(std::string_view data) {
    Reader r{data};
    // A whole saved record ("O", lengths, class name) is accepted as well.
    if (data.size() > 5 && data[0] == 'O') {
        Reader h{data};
        h.ch();
        int total = h.i16();
        int cl = h.i16();
        // The header is trusted only when its total equals the data's size minus the 3 leading
        // bytes and the class name fits; otherwise the data is read from its start as bare items.
        // Example: for a 40-byte record, total must be 37.
        if (h.ok && total == int(data.size()) - 3 && cl >= 0 && 5 + size_t(cl) <= data.size()) {
            h.take(cl);
            // r then continues right after the class name, at the item count.
            r = h;
        }
    }
    auto items = readItems(r);
    for (auto& [name, v] : items) {
        // A name counts as an event when it starts with "On" in any case and its third letter is a
        // capital: "OnClick" counts, "Once" doesn't.
        if (name.size() > 2 && (name[0] == 'O' || name[0] == 'o') && (name[1] == 'n' || name[1] == 'N') &&
            std::isupper(static_cast<unsigned char>(name[2]))) {
            // Event names from a file stay text: nothing named there is called.
            if (v.isText()) eventNames_[name] = v.asText();
            continue;
        }
        // setProperty's result is ignored, so unknown or mistyped items are skipped.
        setProperty(name, v);
    }
}

bool TWindow::SaveFile(const std::string& file) {
    std::string name = file;
    // With no file given, the name is cVarName without its first character plus ".ffm": "oWnd"
    // gives "Wnd.ffm"; a one-character name is used whole.
    if (name.empty()) name = (cVarName.size() > 1 ? cVarName.substr(1) : cVarName) + ".ffm";
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    std::string text = Save();
    out.write(text.data(), std::streamsize(text.size()));
    // The result is the stream's state after the write, so a file that couldn't be opened or
    // written gives false.
    return bool(out);
}

bool TWindow::LoadFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        msgStop("File not found: " + file);
        return false;
    }
    std::string data((std::istreambuf_iterator<char>(in)), {});
    Reader r{data};
    // This skips the "O", the total length and the class name without checking them; Load then
    // receives the items only.
    r.ch();
    r.i16();
    int cl = r.i16();
    r.take(cl);
    Load(std::string_view(data).substr(std::min(r.p, data.size())));
    return true;
}

std::string TWindow::SaveToText(int indent) {
    std::string pad(size_t(indent), ' ');
    std::string cls = className();
    // In a nested object the class name is shown as two capitals followed by lowercase ("TWINDOW"
    // becomes "TWindow"), and the object name gets "::".
    if (indent) {
        for (size_t i = 0; i < cls.size(); ++i)
            cls[i] = char(i < 2 ? std::toupper(static_cast<unsigned char>(cls[i]))
                                : std::tolower(static_cast<unsigned char>(cls[i])));
    }
    std::string out = "OBJECT " + std::string(indent ? "::" : "") + (cVarName.empty() ? "noname" : cVarName) +
                      " AS " + cls + "\r\n\r\n";
    Defaults d;
    for (const auto& name : aProperties()) {
        Value v = getProperty(name);
        // Objects, nil and empty text are left out of the listing, as are top and left at their
        // defaults.
        if (v.isNil() || (v.isText() && v.asText().empty()) || v.isObject()) continue;
        std::string n = upper(name);
        if ((n == "NTOP" && v.asDecimal() == Decimal(d.top)) || (n == "NLEFT" && v.asDecimal() == Decimal(d.left)))
            continue;
        out += pad + "   ::" + name + " = ";
        if (v.isText())
            out += "\"" + v.asText() + "\"";
        else if (v.isArray())
            out += "Array( " + std::to_string(v.asArray().size()) + " )";
        else
            out += cValToChar(v);
        out += "\r\n";
    }
    for (const auto& ev : aEvents()) {
        auto it = eventNames_.find(ev[0]);
        if (it == eventNames_.end() || it->second.empty()) continue;
        std::string params;
        for (size_t i = 1; i < ev.size(); ++i) params += (i > 1 ? ", " : "") + ev[i];
        // An event is written as a code block calling the named method with its parameters, on
        // ::oWnd when the window has one, else on the window itself. Example: OnClick named
        // "Clicked" gives { |nRow, nCol, nKeyFlags | ::oWnd:Clicked(nRow, nCol, nKeyFlags ) }.
        out += pad + "   ::" + ev[0] + " = { |" + params + " | " + (oWnd ? "::oWnd:" : " ::") + it->second + "(" +
               params + " )" + " }\r\n";
    }
    out += "\r\n" + pad + "ENDOBJECT";
    return out;
}

// ---- menus ----------------------------------------------------------------------

namespace {
Array menuPrompts(const TMenu& m) {
    Array prompts;
    // A separator is written as an empty prompt.
    for (auto& it : m.aMenuItems) prompts.push_back(Value(it->lSeparator ? std::string() : it->cPrompt));
    return prompts;
}
}  // namespace

std::string TMenu::Save() const {
    // aItems is always written; cVarName only when it is set, with n counting the items.
    std::string body = item("aItems", Value(menuPrompts(*this)));
    int n = 1;
    if (!cVarName.empty()) {
        body += item("cVarName", Value(cVarName));
        ++n;
    }
    return objectRecord("TMENU", body, n);
}

void TMenu::Load(std::string_view data) {
    std::string copy(data);
    Reader r{copy};
    // Unlike TWindow::Load, this expects bare items from the start of data, not a whole "O"
    // record.
    applyMenuItems(*this, readItems(r));
}

std::string TMenu::SaveToText(int indent) const {
    std::string pad(size_t(indent), ' ');
    std::string out = "OBJECT " + std::string(indent ? "::" : "") + (cVarName.empty() ? "noname" : cVarName) +
                      " AS " + (indent ? std::string("TMenu") : std::string("TMENU")) + "\r\n\r\n";
    Array prompts = menuPrompts(*this);
    out += pad + "   ::aItems = Array( " + std::to_string(prompts.size()) + " )\r\n\r\n";
    for (size_t i = 0; i < prompts.size(); ++i) {
        const std::string& t = prompts[i].asText();
        // Separators are listed as nil.
        out += pad + "   ::aItems[ " + std::to_string(i + 1) + " ] = " + (t.empty() ? std::string("nil") : "\"" + t + "\"") +
               "\r\n";
    }
    out += "\r\n" + pad + "ENDOBJECT";
    return out;
}

}  // namespace ctb::core
