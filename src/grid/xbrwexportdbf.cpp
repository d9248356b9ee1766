// The structure of a table about to be written by ToDbf: checked field by
// field, and shown in a window where the user may change names, types,
// widths and decimals before anything is created.  See xbrwexport.h.
#include <algorithm>
#include <cctype>

#include "core/buttonrow.h"
#include "core/dialog.h"
#include "core/resources.h"
#include "core/controls.h"
#include "grid/xbrowse.h"
#include "grid/xbrwexport.h"
#include "kit/msgbox.h"
#include "rt/codepage.h"
#include "rt/text.h"

namespace ctb::grid {

namespace {

// A name passes only with 1 to 10 bytes, a first byte that isalpha accepts, and every byte an
// ASCII letter or digit or "_". A byte from 0x80 up fails in the second test whatever the locale
// says of it, and a leading "_" fails the first.
bool validName(const std::string& n) {
    if (n.empty() || n.size() > 10 || !std::isalpha(static_cast<unsigned char>(n[0]))) return false;
    return std::all_of(n.begin(), n.end(), [](unsigned char c) { return (c < 0x80 && std::isalnum(c)) || c == '_'; });
}

}  // namespace

// Rows are checked in order and the first fault ends the check. Rows before it are already
// normalised; later ones are left as given. Example: row 3 named "price" with type 'n', width 10
// and 9 decimals becomes "PRICE" and 'N', then fails because 9 > 10 - 2, giving "Riga 3: ..." and
// badRow 3.
Status checkDbfStructure(std::vector<dbf::FieldInfo>& fields, long* badRow) {
    for (size_t i = 0; i < fields.size(); ++i) {
        dbf::FieldInfo& f = fields[i];
        const std::string row = "Riga " + std::to_string(i + 1) + ": ";
        // The messages are written in UTF-8 and turned into Windows-1252 as they leave, the code
        // page texts are shown in.
        auto refused = [&](const std::string& why) {
            if (badRow) *badRow = long(i + 1);
            return Status::failed(Fail::Invalid, utf8ToCp1252(row + why));
        };
        // Normalising comes before the checks, so the caller's vector is changed even when this
        // row is then refused.
        f.name = upper(alltrim(f.name));
        f.type = char(std::toupper(static_cast<unsigned char>(f.type)));
        if (!validName(f.name))
            return refused("il nome \"" + f.name +
                           "\" non è valido (da 1 a 10 lettere, cifre o _, e la prima è una lettera)");
        // Each name is compared only with earlier rows, which are already upper-cased, so "code"
        // after "CODE" is the one reported, naming the earlier row.
        for (size_t j = 0; j < i; ++j)
            if (fields[j].name == f.name)
                return refused("il nome " + f.name + " è già usato alla riga " + std::to_string(j + 1));
        switch (f.type) {
        case 'C':
            if (f.len < 1 || f.len > 254) return refused("la lunghezza di un campo C va da 1 a 254");
            f.dec = 0;
            break;
        case 'N':
            if (f.len < 1 || f.len > 20) return refused("la lunghezza di un campo N va da 1 a 20");
            // With decimals, two places must stay before them: width 5 takes up to 3, and widths 1
            // and 2 take none.
            if (f.dec < 0 || f.dec > 15 || (f.dec > 0 && f.dec > f.len - 2))
                return refused("i decimali di un campo N vanno da 0 a 15 e lasciano almeno due posti prima");
            break;
        // Dates, logicals and memos have the width of their kind.
        case 'D': f.len = 8; f.dec = 0; break;
        case 'L': f.len = 1; f.dec = 0; break;
        case 'M': f.len = 10; f.dec = 0; break;
        // The type was upper-cased above, so 'c' passes as 'C'; a blank type lands here.
        default: return refused("il tipo \"" + std::string(1, f.type) + "\" non è valido (C, N, D, L o M)");
        }
    }
    return Status::done();
}

// True only after "&Crea" passed the check, and only then is fields replaced, in its normalised
// form.
bool editDbfStructure(const std::string& title, std::vector<dbf::FieldInfo>& fields) {
    // One row per field: name, type, width, decimals.
    auto rows = std::make_shared<Array>();
    for (const auto& f : fields)
        rows->push_back(Value(Array{Value(f.name), Value(std::string(1, f.type)), Value(long(f.len)),
                                    Value(long(f.dec))}));
    core::TDialog::NewArgs a;
    a.nTop = 0;
    a.nLeft = 0;
    a.nBottom = 24;
    a.nRight = 62;
    a.cCaption = title;
    a.oFont = core::TFont::New("Arial", 0, 16);
    auto dlg = core::TDialog::New(a);
    core::TDialog* d = dlg.get();
    bool accepted = false;
    std::shared_ptr<TXBrowse> grid;
    // Works on a copy, so a refused structure leaves fields untouched. An edit still open in the
    // grid is cancelled first rather than taken.
    auto take = [&]() -> bool {
        if (grid && grid->lEditMode) grid->CancelEdit();
        std::vector<dbf::FieldInfo> out = fields;
        for (size_t i = 0; i < out.size() && i < rows->size(); ++i) {
            const Array& r = (*rows)[i].asArray();
            // A cell that is not a number reads as -1. A C or N field then fails; D, L and M get
            // their fixed width anyway.
            auto num = [](const Value& v) { return v.isNumber() ? int(v.asDecimal().toInt64()) : -1; };
            out[i].name = r[0].isText() ? r[0].asText() : std::string();
            // Only the first character of the type cell counts; an empty cell gives ' ', refused
            // as an invalid type.
            out[i].type = r[1].isText() && !r[1].asText().empty() ? r[1].asText()[0] : ' ';
            out[i].len = num(r[2]);
            out[i].dec = num(r[3]);
        }
        long at = 0;
        if (Status sound = checkDbfStructure(out, &at); !sound) {
            kit::MsgStop(sound.message, utf8ToCp1252("Struttura della tabella"));
            if (grid) {
                // The row at fault becomes current.
                grid->KeyGoTo(at);
                grid->Refresh();
                grid->SetFocus();
            }
            return false;
        }
        fields = std::move(out);
        return true;
    };
    // Controls count in units of about two pixels in a dialog built in memory.
    const int bottom = int(a.nBottom * 15.1) / 2, right = int(a.nRight * 7.9) / 2;
    // Neither is the default button.
    core::ButtonRow(d, {.nRow = double(bottom - 22), .nCol = double(right - 124), .nWidth = 56, .nHeight = 16,
                        .nGap = 6, .lPixel = true, .oFont = core::TFont::New("Arial", 0, 16, true)},
                    {{.cCaption = "&Crea",
                      .bAction =
                          [&] {
                              // Returning false keeps the window open after a refused structure.
                              if (!take()) return false;
                              accepted = true;
                              return true;
                          },
                      .nResult = kit::IDOK},
                     {.cCaption = "&Annulla", .nResult = kit::IDCANCEL, .lCancel = true}});
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    act.bInit = [&](core::TWindow&) {
        kit::RECT r = d->GetCliRect();
        grid = TXBrowse::New(d);
        grid->nTop = 6;
        grid->nLeft = 6;
        // The grid is sized from the client rectangle read when the dialog starts, leaving 56
        // pixels at the bottom for the button row.
        grid->nRight = r.width() - 7;
        grid->nBottom = r.height() - 56;
        grid->nMarqueeStyle = 3;
        grid->lFastEdit = true;
        grid->lAutoAppend = false;
        grid->lAllowColHiding = false;
        grid->lHScroll = false;   // four narrow columns
        // Elements 1 to 4 of each row become the four columns in order.
        grid->SetArray(rows, false, 0, std::vector<int>{1, 2, 3, 4});
        const char* heads[] = {"Nome", "Tipo", "Lunghezza", "Decimali"};
        // "999" holds up to 254 and "99" up to 15, the check's limits.
        const char* pictures[] = {"@!", "!", "999", "99"};
        const int widths[] = {150, 60, 90, 90};
        for (size_t i = 0; i < 4 && i < grid->aCols.size(); ++i) {
            auto& c = grid->aCols[i];
            c->cHeader = heads[i];
            c->cEditPicture = pictures[i];
            c->nEditType = 1;
            c->nWidth = widths[i];
            // Width and decimals are edited as numbers, which is what take's num expects.
            if (i >= 2) c->cDataType = "N";
        }
        grid->CreateFromCode();
        grid->SetFocus();
        return Value(false);
    };
    d->ActivateDialog(act);
    return accepted;
}

void viewDbfTable(const std::string& file) {
    // The current area is remembered so it can be made current again after the window closes.
    dbf::Area prev = dbf::current();
    dbf::Area t = dbf::open(file, dbf::OpenOptions{.readOnly = true, .alias = "XBRTODBF"});
    if (!t.used()) {
        // On failure the current area is left as it was.
        kit::MsgStop(utf8ToCp1252("La tabella " + file + " non si apre"), utf8ToCp1252("Esportazione"));
        return;
    }
    t.goTop();
    core::TDialog::NewArgs a;
    a.nTop = 0;
    a.nLeft = 0;
    a.nBottom = 28;
    a.nRight = 90;
    a.cCaption = file;
    a.oFont = core::TFont::New("Arial", 0, 16);
    auto dlg = core::TDialog::New(a);
    core::TDialog* d = dlg.get();
    const int bottom = int(a.nBottom * 15.1) / 2, right = int(a.nRight * 7.9) / 2;
    core::ButtonRow(d, {.nRow = double(bottom - 22), .nCol = double(right - 62), .nWidth = 56, .nHeight = 16,
                        .lPixel = true, .oFont = core::TFont::New("Arial", 0, 16, true)},
                    {{.cCaption = "&Chiudi", .nResult = kit::IDCANCEL, .lCancel = true}});
    std::shared_ptr<TXBrowse> grid;
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    act.bInit = [&](core::TWindow&) {
        kit::RECT r = d->GetCliRect();
        // The new table is made current just before the grid is built, so SetRDD works on it.
        dbf::select(t);
        grid = TXBrowse::New(d);
        grid->nTop = 6;
        grid->nLeft = 6;
        grid->nRight = r.width() - 7;
        grid->nBottom = r.height() - 56;
        grid->nMarqueeStyle = 5;
        grid->SetRDD(true, false);
        grid->CreateFromCode();
        grid->SetFocus();
        return Value(false);
    };
    d->ActivateDialog(act);
    // The grid is released before the table is closed, and the earlier area is selected again only
    // when it was in use.
    grid.reset();
    t.close();
    if (prev.used()) dbf::select(prev);
}

}  // namespace ctb::grid
