// Picture masks: the one formatter that edit fields, lists, reports and the
// TRANSFORM function share, and the picture buffer (`Get`) that holds the
// text of one value while an edit field edits it.
//
// A picture is an optional function part ("@" and letters up to the first
// blank) and a template.  Functions: "!" upper case, "E" comma decimals and
// dot thousands, "Z" zero shown as blanks (output only), "K" the first key
// typed clears the field, "D" the date format as template, "R" literals of
// the template are not part of the value.  Template: "9" digit (and the
// minus sign in numbers), "#" digit, blank, ".", "+", "-", "A" letter,
// "N" letter or digit, "X" any, "!" any upper-cased, "L"/"Y" logical; in
// numbers "," a thousands place and "." the decimal place.  Everything else
// is a literal.
//
// Texts are cp1252 bytes.  Nothing here draws or knows a window.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "rt/result.h"
#include "rt/value.h"

namespace ctb {

struct PictureMask {
    std::string functions;   // upper-case function letters, without "@"
    std::string tmpl;        // the template
    bool has(char f) const { return functions.find(f) != std::string::npos; }
    static PictureMask parse(std::string_view picture);
};

// The text of a value in a picture, and the reason when it cannot be
// formatted: a number too large for its template gives a field of "*" of
// the template's width and a message, never a cut number.
struct PictureText {
    std::string text;
    std::string error;   // empty: the value fits
    bool ok() const { return error.empty(); }
};

// Output form (lists, reports, TRANSFORM): "Z" shows a zero value as blanks.
PictureText formatPicture(const Value& v, std::string_view picture);
// Buffer form (what an edit field shows): as the output form, but "Z"
// blanks nothing.
PictureText bufferForm(const Value& v, std::string_view picture);
// TRANSFORM(value, picture): the output form's text.
std::string transform(const Value& v, std::string_view picture);
// The picture a number is edited with: the template without its ","
// (no thousands separators while editing).
std::string editingPicture(std::string_view picture);

// Upper case of one cp1252 byte, accented letters included.
unsigned char upperAnsi(unsigned char c);
bool isAnsiLetter(unsigned char c);

// The picture buffer: made with a value binding (called with nullptr it
// answers the value, with a value it stores it), a variable name and a
// picture.  Positions are 1-based.
class Get {
public:
    using Binding = std::function<Value(const Value*)>;

    Get(Binding binding, std::string name, std::string picture);
    virtual ~Get() = default;

    std::string Buffer;          // the edited text; empty while not focused
    int Pos = 0;                 // caret, 1-based
    Value Original;              // the value when the focus was taken
    char Type = 'C';             // C N D L
    bool HasFocus = false;
    bool Changed = false;
    bool Rejected = false;
    bool TypeOut = false;
    bool BadDate = false;
    bool Clear = false;
    int DecPos = 0;              // numbers: the decimal separator's position (length + 1: none)
    std::string Name;
    std::string Overflow;        // the bound value did not fit its picture (message)
    // Why the last character typed was refused, when the user must be told
    // (an amount wider than its field, a thousands dot out of place); empty
    // otherwise.  The field shows it under kAmountRefusalTitle.
    std::string Refusal;
    static bool InsertMode;      // the program's insert mode (starts off: overwrite)

    const std::string& Picture() const { return picture_; }
    void SetPicture(std::string picture);

    void SetFocus();
    void KillFocus();
    void Assign();
    void UpdateBuffer();
    void Reset();
    Value VarGet() const;
    void VarPut(const Value& v);
    Value UnTransform() const;

    void Home();
    void End();
    void Left();
    void Right();
    void WordLeft();
    void WordRight();
    void ToDecPos();
    void Insert(unsigned char c) { type(c, true); }
    void Overstrike(unsigned char c) { type(c, false); }
    void Delete();
    void BackSpace();

    // Numbers: what the buffer cannot be read as while the caret stays
    // where the typing left it: a thousands dot not followed by three digits
    // ("1.00").  Empty when it reads as typed.  A field does not let the
    // focus go while it is not empty.
    std::string Unreadable() const;
    // Numbers: the largest amount the template holds, as the user writes it
    // ("999.999.999,99" with "E").
    std::string LargestText() const;

    // Positions the mask lets the user type on.
    bool IsEditable(int pos) const;
    int FirstEditable() const;
    int LastEditable() const;

protected:
    void type(unsigned char c, bool insert);
    bool accepts(int pos, unsigned char& c) const;
    void computeState();
    void rebuild(const Value& v);
    int decimalsOf() const;

    Binding binding_;
    std::string picture_;
    PictureMask mask_;       // of the edit picture
    std::string tmpl_;       // the effective template, as wide as Buffer
    int decimals_ = 0;       // numbers: decimals of the value

private:
    // Numbers typed the Italian way: with "E" a "." is a thousands
    // separator, kept out of the buffer (the editing picture has none);
    // these follow the digits typed since the last one, so that each dot is
    // followed by three digits.
    void thousandsDot();
    void regroup();
    void refuse(std::string why);
    int groupDigits_ = 0;    // integer digits typed in the current group
    bool grouped_ = false;   // a thousands dot was typed
    bool flowed_ = false;    // the integer places are full: the typing ran on into the decimals
    int typedPos_ = -1;      // the caret where the last typing left it
};

// The caption of the box that says why an amount typed was refused.
inline constexpr const char* kAmountRefusalTitle = "Importo non valido";

// The picture of an amount field `width` characters wide with `decimals`
// decimals (a table's numeric field): "@E 999,999,999.99" for 12 and 2.
std::string amountPicture(int width, int decimals);
// `picture` read the Italian way: "E" added to its functions when missing;
// an empty picture is a field of fifteen integer digits and two decimals.
std::string italianPicture(std::string_view picture);

// An amount given as text (pasted into a cell, a figure of a formula, a
// cell typed as text) read as an edit field of `picture` reads it typed one
// character at a time: the thousands dot read as such, the comma starting
// the decimals.  What such a field would refuse is refused with its message
// (a dot out of place, more integer digits than the field holds, naming the
// largest amount it holds), as is a character that is no part of an amount:
// never read with a part lost.  A blank text is zero.
Result<Decimal> readAmount(std::string_view text, std::string_view picture);

// The picture buffer of the edit fields (draws nothing).
class TClipGet : public Get {
public:
    using Get::Get;
};

}  // namespace ctb
