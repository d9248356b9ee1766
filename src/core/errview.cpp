// The error-table viewer: browses "ERRORI.DBF" of the support folder (the
// error folder) record by record, with the record's description, its
// picture and a print of the description.  The program writes no such table;
// the viewer reads what an outside reporter left.
#include <algorithm>
#include <filesystem>

#include "core/buttonrow.h"
#include "core/controls.h"
#include "core/dialog.h"
#include "core/errorsys.h"
#include "core/errview.h"

#include "core/printhook.h"
#include "core/valtext.h"
#include "dbf/engine.h"
#include "kit/bitmap.h"
#include "kit/gdi.h"
#include "kit/msgbox.h"
#include "rt/paths.h"
#include "rt/text.h"

namespace ctb::core {
namespace {

// Joins the error folder from SETERRORPATH() and the name, adding a backslash only when the folder
// does not already end in a separator; "C:\err" and "ERRORI.DBF" give "C:\err\ERRORI.DBF", and an
// empty folder leaves the bare name to resolvePath.
std::string supportFile(const std::string& name) {
    std::string folder = SETERRORPATH();
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    return resolvePath(std::string_view(folder + name)).string();
}

// Text fields come back unchanged, a nil value as an empty string, and any other type (date,
// number, logical) through cValToChar, so every field can be put straight into a label.
std::string fieldText(const dbf::Area& a, std::string_view name) {
    Value v = a.get(name);
    if (v.isText()) return v.asText();
    if (v.isNil()) return {};
    return cValToChar(v);
}

}  // namespace

// The picture is loaded only to be measured and its handle is deleted at once; a file that does
// not exist or fails to load gives {0, 0}.
std::array<int, 2> FISIZE(const std::string& file) {
    std::error_code ec;
    if (!std::filesystem::exists(resolvePath(std::string_view(file)), ec)) return {0, 0};
    kit::HBITMAP b = kit::LoadBitmapFile(file);
    if (!b) return {0, 0};
    auto sz = kit::BitmapSize(b);
    kit::DeleteObject(b);
    return {int(sz.cx), int(sz.cy)};
}

// The BMP is always written first, and any extension other than png, gif, jpg or tiff (compared in
// lower case) answers the BMP name. Otherwise the BMP is reloaded, saved under the target name and
// then removed whether or not that save worked. ("E1", "PNG") writes E1.BMP, then E1.PNG, removes
// E1.BMP and answers "E1.PNG" with the caller's spelling of the extension.
std::string SAVEBMP(kit::HBITMAP bitmap, const std::string& name, const std::string& ext) {
    std::string bmp = supportFile(name + ".BMP");
    if (!kit::SaveBitmapFile(bitmap, bmp)) return {};
    const std::string e = lower(ext);
    if (e != "png" && e != "gif" && e != "jpg" && e != "tiff") return name + ".BMP";
    std::string target = supportFile(name + "." + ext);
    kit::HBITMAP copy = kit::LoadBitmapFile(bmp);
    bool ok = copy && kit::SaveBitmapFile(copy, target);
    if (copy) kit::DeleteObject(copy);
    std::error_code ec;
    std::filesystem::remove(bmp, ec);
    return ok ? name + "." + ext : std::string();
}

// Without a printText service, nothing is printed and a message box tells the user so.
void PRINTERRORS(const std::string& description) {
    const auto& s = GetPrintServices();
    if (s.printText) s.printText(description);
    else kit::MSGSTOP("Nessuna stampante disponibile", "Stampa");
}

void SHOWERRPIC(TWindow* viewer, const std::string& picture, const std::string& error) {
    // The picture name is trimmed because table text fields are padded with blanks; a blank name
    // skips the load and leads to the "No Graphics Available" message.
    std::string file = supportFile(rtrim(picture));
    kit::HBITMAP b = rtrim(picture).empty() ? nullptr : kit::LoadBitmapFile(file);
    if (!b) {
        kit::MSGINFO("No Graphics Available", "Graphic Error");
    } else {
        TWindow* main = WNDMAIN().get();
        // Without a main window the dialog is 800 by 600; with one, it is the main window's size
        // less 65, but never below 200 by 150.
        int availW = 800, availH = 600;
        if (main && main->hWnd) {
            auto r = main->GetRect();
            availW = std::max(200, int(r.right - r.left) - 65);
            availH = std::max(150, int(r.bottom - r.top) - 65);
        }
        auto sz = kit::BitmapSize(b);
        // The larger of the two ratios is taken, so the picture fills one dimension and may
        // overflow the other. For 735 by 535 available and a 354 by 254 bitmap, the ratios are
        // 708/354 = 2.0 and 535/254 ≈ 2.106, giving 745 by 535. The floor of 1 keeps a zero-sized
        // bitmap from dividing by zero.
        double scale = std::max(double(availW - 27) / std::max<long>(1, sz.cx), double(availH) / std::max<long>(1, sz.cy));
        int w = int(sz.cx * scale), h = int(sz.cy * scale);
        TDialog::NewArgs na;
        na.cCaption = "Graphic Error";
        na.nWidth = availW;
        na.nHeight = availH;
        na.oWnd = main ? main : viewer;
        auto dlg = TDialog::New(na);
        // The caption band is 27 pixels high and its text starts with a line break; the paint
        // callback draws the bitmap starting at y = 27, just below it.
        auto say = TSay::New(dlg.get(), {.cText = "\r\n" + error, .nWidth = availW, .nHeight = 27, .lPixel = true});
        say->SetColor(0xFFFFFF, kit::RGB(46, 139, 87));
        TDialog::DlgActivateArgs aa;
        // The callback captures the bitmap by reference, so the handle is deleted only after
        // ActivateDialog returns.
        aa.bPainted = [&](HDC hdc, TWindow&) {
            kit::DrawBitmap(hdc, b, 0, 27, w, h);
            return Value();
        };
        dlg->ActivateDialog(aa);
        kit::DeleteObject(b);
    }
    std::error_code ec;
    // Failure to remove the file is swallowed through ec, so a missing file raises nothing, and
    // the removal runs whether or not a picture was shown.
    std::filesystem::remove(resolvePath(std::string_view("ERRTMP.JPG")), ec);   // the data folder's, never the process's own
}

bool VIEWERRORS() {
    std::string file = supportFile("ERRORI.DBF");
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        kit::MSGINFO("The error log file is missing", "error Log");
        return false;
    }
    dbf::OpenOptions oo;
    oo.alias = "ERRORI";
    dbf::Area a = dbf::open(file, oo);
    if (!a.used()) return false;
    // Positions on the first record so that bInit's refresh has a record to show.
    a.goTop();
    // The viewer only reads: a record another station holds is shown all the same.
    (void)a.lock();

    TDialog::NewArgs na;
    na.cCaption = "View Error Logs";
    na.nWidth = 450;
    na.nHeight = 350;
    na.lTransparent = true;
    na.aGradColors = Value(Array{Value(Array{Value(0), Value(1), Value(72), Value(451),
                                             Value(int(kit::RGB(0, 250, 154))), Value(int(kit::RGB(46, 139, 87)))})});
    auto dlg = TDialog::New(na);
    std::shared_ptr<TSay> says[4];
    for (int i = 0; i < 4; ++i) {
        // The four label rows sit at 6, 22, 38 and 54 pixels, leaving the description box free
        // from row 76.
        says[i] = TSay::New(dlg.get(), {.nRow = 6.0 + i * 16, .nCol = 8, .nWidth = 430, .nHeight = 14, .lPixel = true});
        says[i]->SetColor(0xFFFFFF, kit::RGB(0, 250, 154));
    }
    auto memo = TMultiGet::New(dlg.get(), {.nTop = 76, .nLeft = 8, .nWidth = 430, .nHeight = 200});
    std::shared_ptr<TButton> viewImage;
    // Rebuilds the four labels and the description from the current record. View Image is enabled
    // only when PICTURE is not blank, and the null check covers calls made before the button row
    // exists.
    auto refresh = [&] {
        std::string lines[4] = {
            "Date of the error " + std::string(" : ") + fieldText(a, "DATE") + "  time  " + fieldText(a, "TIME"),
            "Error description " + std::string(" : ") + fieldText(a, "ERROR"),
            "User/PC           " + std::string(" : ") + rtrim(fieldText(a, "USER")) + "/" + fieldText(a, "COMP"),
            "Error Image       " + std::string(" : ") + fieldText(a, "PICTURE")};
        for (int i = 0; i < 4; ++i) says[i]->SetText(lines[i]);
        memo->SetText(fieldText(a, "DESCRIPT"));
        if (viewImage) {
            if (rtrim(fieldText(a, "PICTURE")).empty())
                viewImage->Disable();
            else
                viewImage->Enable();
        }
    };
    // Wraps a navigation step into a button action that moves, re-locks, refreshes and returns
    // true. The step is captured by copy because the lambda passed in is a temporary; everything
    // else is captured by reference to this function's locals.
    auto move = [&](auto step) {
        return [&, step] {
            step();
            (void)a.lock();   // shown whether or not another station holds it
            refresh();
            return true;
        };
    };
    auto row = ButtonRow(dlg.get(), {.nRow = 290, .nCol = 8, .nWidth = 36, .nHeight = 24, .nGap = 4, .lPixel = true},
                         {{.cCaption = "  |< ", .bAction = move([&] { a.goTop(); })},
                          {.cCaption = "  <  ",
                           .bAction = move([&] {
                               // Stepping back from the first record sets bof; the message and
                               // goTop keep a valid record on screen.
                               a.skip(-1);
                               if (a.bof()) {
                                   kit::MSGINFO("Beginning of File");
                                   a.goTop();
                               }
                           })},
                          {.cCaption = "  >  ",
                           .bAction = move([&] {
                               // Stepping past the last record sets eof; goBottom returns to the
                               // last real record.
                               a.skip(1);
                               if (a.eof()) {
                                   kit::MSGINFO("End of File");
                                   a.goBottom();
                               }
                           })},
                          {.cCaption = "  >| ", .bAction = move([&] { a.goBottom(); })},
                          {.cCaption = "View Image",
                           .bAction =
                               [&] {
                                   SHOWERRPIC(dlg.get(), fieldText(a, "PICTURE"), fieldText(a, "ERROR"));
                                   return true;
                               },
                           .nWidth = 80},
                          {.cCaption = "Print",
                           .bAction =
                               [&] {
                                   PRINTERRORS(fieldText(a, "DESCRIPT"));
                                   return true;
                               },
                           .nWidth = 60},
                          {.cCaption = "Close", .nResult = 1, .lDefault = true, .nWidth = 70}});
    // The fifth button of the row is View Image. Its state is first set by the refresh in bInit.
    viewImage = row[4];
    TDialog::DlgActivateArgs aa;
    aa.bInit = [&](TWindow&) {
        refresh();
        return Value();
    };
    dlg->ActivateDialog(aa);
    // The record is released and the table closed once the dialog ends; true is answered however
    // it was closed.
    a.unlock();
    a.close();
    return true;
}

}  // namespace ctb::core
