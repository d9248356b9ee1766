// TPrinter and the page commands.
#include "print/printer.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "kit/bitmap.h"
#include "kit/gdi.h"
#include "kit/msgbox.h"
#include "kit/window.h"
#include "rt/text.h"
#include "print/preview.h"

namespace ctb::print {

namespace fs = std::filesystem;
using namespace kit;

namespace {

const char* const NO_PRINTER = "Nessuna Stampante installata !\r\nChiudere il programma ed installare una stampante.";

// The printer that PRINTBEGIN made is kept in this function-local static. PAGEBEGIN, PAGEEND and
// PRINTEND act on it, and End clears it when the ending printer is the one held.
std::shared_ptr<TPrinter>& current() {
    static std::shared_ptr<TPrinter> p;
    return p;
}

// Builds a 24-character lowercase hex name from 12 bytes of getrandom. The loop asks again until
// all 12 bytes are filled, retries after a signal interruption (EINTR) and stops on any other
// error.
std::string randomName() {
    unsigned char b[12];
    std::size_t got = 0;
    while (got < sizeof b) {
        ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        got += std::size_t(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        // High nibble first, so a byte 0x3c gives the characters "3c".
        s.push_back(hex[c >> 4]);
        s.push_back(hex[c & 15]);
    }
    return s;
}

// Splits on every comma and keeps empty fields: "a,,b" gives {"a","","b"} and "" gives {""}. Since
// the loop always pushes at least one field, callers can take front().
std::vector<std::string> splitCommas(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto c = s.find(',', start);
        out.push_back(s.substr(start, c == std::string::npos ? std::string::npos : c - start));
        if (c == std::string::npos) break;
        start = c + 1;
    }
    return out;
}

// Builds the "name,driver,port" model string that New stores in cModel; New's explicit-model
// branch reads back only its first field.
std::string describe(const std::string& name) {
    return name + "," + PrinterDriver(name) + "," + PrinterPort(name);
}

// True only for an existing directory; an empty path is rejected before stat is called.
bool isDir(const std::string& p) {
    struct stat st{};
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Picks the first of TMPDIR, TEMP and TMP that is set, non-empty and names an existing directory,
// else "/tmp".
std::string TempBase() {
    for (const char* var : {"TMPDIR", "TEMP", "TMP"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            std::string s = v;
            while (s.size() > 1 && s.back() == '/') s.pop_back();
            if (isDir(s)) return s;
        }
    }
    return "/tmp";
}

// ---- creation ---------------------------------------------------------------------------------

std::shared_ptr<TPrinter> TPrinter::New(const std::string& document, bool ask, bool meta, const std::string& model,
                                        bool prvModal, bool selection) {
    // Packs the positional arguments into Options so both overloads go through one path.
    Options o;
    o.document = document;
    o.ask = ask;
    o.meta = meta;
    o.model = model;
    o.prvModal = prvModal;
    o.selection = selection;
    return New(o);
}

std::shared_ptr<TPrinter> TPrinter::New(const Options& o) {
    std::shared_ptr<TPrinter> p(new TPrinter());
    // An empty document name becomes "Stampa", the title later given to StartDoc and to each page
    // recording.
    std::string document = o.document.empty() ? std::string("Stampa") : o.document;
    std::string model = o.model;
    bool error = false;

    // Three ways to pick the device: ask the user; with no model, use the system default;
    // otherwise open the named model, falling back to the dialog when it cannot be opened.
    if (o.ask) {
        // On Ok the chosen settings become the current ones that later rebuilds read. A cancel
        // leaves hDC null without raising an error, so no stop message appears.
        PrintDialogResult r = PrintDialog(nullptr, CurrentPrinterSettings(), true, o.selection);
        if (r.status == PrintDialogResult::Ok) {
            SetCurrentPrinterSettings(r.settings);
            p->applySettings(r.settings);
            if (p->hDC) model = describe(p->settings.name);
        } else if (r.status == PrintDialogResult::Error) {
            error = true;
        }
    } else if (model.empty()) {
        std::string name = DefaultPrinter();
        if (!name.empty()) {
            PrinterSettings s = CurrentPrinterSettings();
            s.name = name;
            SetCurrentPrinterSettings(s);
            p->applySettings(s);
            if (p->hDC) model = describe(name);
        }
        // Without a device an error is raised only when no printers exist or no default is set;
        // otherwise the printer stays inert and nothing is shown.
        if (!p->hDC) error = PrinterList().empty() || name.empty();
    } else {
        // The remembered settings are put back at the end, so naming a model for this print does
        // not change the current printer for later ones. The DC already made keeps its own
        // settings.
        PrinterSettings remembered = CurrentPrinterSettings();
        PrinterSettings s = remembered;
        // Only the printer name, the first comma field of the model, is used.
        s.name = splitCommas(model).front();
        SetCurrentPrinterSettings(s);
        p->applySettings(s);
        if (!p->hDC) {
            PrintDialogResult r = PrintDialog(nullptr, s, true, o.selection);
            if (r.status == PrintDialogResult::Ok) {
                p->applySettings(r.settings);
                if (p->hDC) model = describe(p->settings.name);
            } else if (r.status == PrintDialogResult::Error) {
                error = true;
            }
        }
        SetCurrentPrinterSettings(remembered);
    }

    // The offsets are the unprintable margins in device pixels. The conversion helpers subtract
    // them, so a position measured from the paper's edge lands at the right spot in the printable
    // area's coordinates.
    if (p->hDC) {
        p->nXOffset = GetDeviceCaps(p->hDC, PHYSICALOFFSETX);
        p->nYOffset = GetDeviceCaps(p->hDC, PHYSICALOFFSETY);
        p->nOrient = p->settings.orientation;
    } else if (error) {
        MSGSTOP(NO_PRINTER);
        p->nXOffset = p->nYOffset = 0;
    } else {
        p->nXOffset = p->nYOffset = 0;
        p->nOrient = 1;
    }
    p->cDocument = document;
    // cModel is empty whenever no device was opened.
    p->cModel = p->hDC ? model : std::string();
    p->nPage = 0;
    p->nPad = 0;
    p->lStarted = p->lModified = false;
    p->lPrvModal = o.prvModal;
    p->lMeta = o.meta;
    // When printing directly, drawing goes straight to the printer's DC. In recording mode hDCOut
    // is instead set page by page in StartPage.
    if (!p->lMeta) p->hDCOut = p->hDC;
    return p;
}

// A failed DC creation leaves the old DC and settings untouched. Otherwise the old DC is freed and
// the settings are read back from the new one, falling back to the requested settings when the DC
// cannot report them.
void TPrinter::applySettings(const PrinterSettings& s) {
    HDC dc = CreatePrinterDC(s);
    if (!dc) return;
    if (hDC) DeleteDC(hDC);
    hDC = dc;
    settings = PrinterDCSettings(dc).value_or(s);
}

// Ends the printer only while it still holds a DC or a page folder, so an already ended printer is
// not ended again.
TPrinter::~TPrinter() {
    if (hDC || !cDir.empty()) End();
}

// The page folder is made once per printer; later calls return true at once. mkdtemp replaces the
// six X's with a unique suffix.
bool TPrinter::makeDir() {
    if (!cDir.empty()) return true;
    std::string templ = TempBase() + "/contabilita-stampa-XXXXXX";
    // mkdtemp writes into its argument, so the template is copied into a writable, NUL-terminated
    // buffer.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return false;  // made with mode 0700
    cDir = buf.data();
    pagesDir_ = cDir;
    // On ext4 without a journal a new file's inode is looked for from the
    // start of its folder's block group, passing over every inode freed in
    // the last minutes: after a print of thousands of pages the next one's
    // page files spent a tenth of the recording there.  Marked as the top of
    // a hierarchy, the folder has the pages' own folder placed in a block
    // group of its own (elsewhere the flag is refused and the pages go into
    // the folder itself).
    const int fd = ::open(cDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Each failure in this block is tolerated: pagesDir_ stays equal to cDir and the pages are
    // written into the main folder.
    if (fd >= 0) {
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_TOPDIR_FL;
            if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) {
                std::string sub = cDir + "/pagine-XXXXXX";
                // The non-const data() is writable and mkdtemp keeps the length, so on success sub
                // holds the created folder's name.
                if (::mkdtemp(sub.data())) pagesDir_ = sub;
            }
        }
        ::close(fd);
    }
    return true;
}

// Page files are unlinked one by one, then the whole folder tree is removed with errors ignored.
// Afterwards makeDir creates a fresh folder if pages are recorded again.
void TPrinter::removeFiles() {
    for (const auto& f : aMeta) ::unlink(f.c_str());
    aMeta.clear();
    if (!cDir.empty()) {
        // Pictures or pages left by an interrupted export go with the folder.
        std::error_code ec;
        fs::remove_all(cDir, ec);
        cDir.clear();
        pagesDir_.clear();
    }
}

// ---- pages ------------------------------------------------------------------------------------

void TPrinter::StartPage() {
    // Without a DC no page starts and nPage does not advance.
    if (!hDC) return;
    if (!lMeta) {
        // Direct printing opens the print job lazily on the first page; End closes it only if it
        // was opened.
        if (!lStarted) {
            kit::StartDoc(hDC, cDocument);
            lStarted = true;
        }
        kit::StartPage(hDC);
        ++nPage;
        return;
    }
    if (hDCOut) {  // a page left open: its recording is closed first
        if (HENHMETAFILE mf = CloseEnhMetaFile(hDCOut)) DeleteEnhMetaFile(mf);
        hDCOut = nullptr;
    }
    // The counter advances even if no recording file can be created. The name still added to aMeta
    // lets EndPage detect such a page and drop it.
    ++nPage;
    std::string name;
    if (makeDir()) {
        // The recording frame is the paper size in hundredths of a millimetre, since HORZSIZE and
        // VERTSIZE are millimetres. An A4 sheet of 210 x 297 gives 21000 x 29700.
        RECT frame{0, 0, nHorzSize() * 100, nVertSize() * 100};
        // Up to 16 random names are tried. A name equal to the previous page's is skipped, so two
        // consecutive pages cannot share one file.
        for (int attempt = 0; attempt < 16 && !hDCOut; ++attempt) {
            name = pagesDir_ + "/" + randomName() + ".emf";
            if (name == lastName_) continue;
            hDCOut = CreateEnhMetaFile(hDC, name, &frame, cDocument);
        }
    }
    // When the folder could not be made a name is still invented. aMeta then gets an entry and
    // EndPage reports the failure rather than losing the page silently.
    if (name.empty()) name = (cDir.empty() ? TempBase() : cDir) + "/" + randomName() + ".emf";
    lastName_ = name;
    aMeta.push_back(name);
}

void TPrinter::EndPage() {
    if (!hDC) return;
    if (!lMeta) {
        kit::EndPage(hDC);
        return;
    }
    // In recording mode, an EndPage with no recorded page only shows an error.
    if (aMeta.empty()) {
        MSGSTOP("The temporal metafile could not be created", "Printer object Error");
        return;
    }
    // Closing the recording writes the file. The returned handle only tells whether that worked,
    // so it is freed at once.
    HENHMETAFILE mf = hDCOut ? CloseEnhMetaFile(hDCOut) : nullptr;
    if (mf) DeleteEnhMetaFile(mf);
    hDCOut = nullptr;
    const std::string path = aMeta.back();
    // Both a failed close and a file absent afterwards count as failure.
    if (!mf || ::access(path.c_str(), F_OK) != 0) {
        MSGSTOP("Could not create temporary file: " + path +
                    "\r\n\r\nPlease check your free space on your hard drive \r\nand the amount of files handles "
                    "available.",
                "Print preview error");
        // The page is dropped: nothing downstream may look for its file.
        ::unlink(path.c_str());
        // Dropping the entry keeps aMeta a list of page files that exist, which is what the
        // preview pages through.
        aMeta.pop_back();
    }
}

// Each step checks its own state, so a second call finds nothing left to do.
void TPrinter::End() {
    if (hDC) {
        if (!lMeta) {
            if (lStarted) kit::EndDoc(hDC);
        } else {
            if (hDCOut) {
                if (HENHMETAFILE mf = CloseEnhMetaFile(hDCOut)) DeleteEnhMetaFile(mf);
            }
            hDCOut = nullptr;
        }
        // Writes the orientation the printer was opened with back into the current settings,
        // undoing a SetLandscape or SetPortrait made during the print. The value 1 maps to
        // portrait, anything else to landscape.
        if (nOrient) {
            PrinterSettings s = CurrentPrinterSettings();
            s.orientation = nOrient == 1 ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE;
            SetCurrentPrinterSettings(s);
        }
        DeleteDC(hDC);
        hDC = nullptr;
        hDCOut = nullptr;
        lStarted = false;
    }
    // Runs even without a DC, so a printer whose device was lost still deletes its pages.
    removeFiles();
    if (oFont) {
        oFont->End();
        oFont.reset();
    }
    if (current().get() == this) current().reset();
}

// With recorded pages and a device, the preview takes over and ends the printer when its window
// closes. Otherwise End runs at once, which also erases any pages.
void TPrinter::Preview() {
    if (lMeta && !aMeta.empty() && hDC) {
        RPREVIEW(shared_from_this());
        return;
    }
    End();
}

// Replaces the DC after a settings change. An open job or open page recording was drawn on the old
// DC, so it is closed first; pages already recorded stay in aMeta.
void TPrinter::Rebuild() {
    if (lStarted || hDCOut) {
        if (!lMeta) {
            kit::EndDoc(hDC);
        } else if (hDCOut) {
            if (HENHMETAFILE mf = CloseEnhMetaFile(hDCOut)) DeleteEnhMetaFile(mf);
            hDCOut = nullptr;
        }
    }
    if (hDC) {
        DeleteDC(hDC);
        hDC = nullptr;
        // The new DC follows the current settings, which each setter updates just before calling
        // Rebuild. lModified records that the device changed.
        applySettings(CurrentPrinterSettings());
        lStarted = false;
        lModified = true;
    }
    // In direct mode the output DC must follow the new device; in recording mode it is set at the
    // next StartPage.
    if (!lMeta) hDCOut = hDC;
}

// ---- drawing ----------------------------------------------------------------------------------

void TPrinter::Say(double row, double col, const std::string& text, const std::shared_ptr<core::TFont>& given,
                   std::optional<double> width, std::optional<COLORREF> color, int bkMode, std::optional<int> pad) {
    if (!hDC) return;
    // pad 0 is left-aligned, 1 right-aligned at col and 2 centred on col. An explicit argument
    // overrides the printer's nPad.
    int align = pad.value_or(nPad);
    // The font given is used as it is (a printed text takes no reference of its own).
    std::shared_ptr<core::TFont> current;
    // Without a given font, the printer's current font is used, or a Courier created by useFont
    // when none was set.
    if (!given) current = SetFont();
    const std::shared_ptr<core::TFont>& font = given ? given : current;
    if (!width) {
        // Without a width, right-aligned or centred text is moved left by its measured width or
        // half of it, clamped at 0. Text 300 pixels wide said at col 1000 starts at 700 with pad
        // 1, or at 850 with pad 2.
        if (align == 1 || align == 2) {
            double w = GetTextWidth(text, font);
            col = align == 1 ? std::max(0.0, col - w) : std::max(0.0, col - w / 2);
        }
    }
    HDC out = hDCOut;
    int r = int(std::lround(row)), c = int(std::lround(col));
    if (!width) {
        // selected, drawn and put back in one call of the kit
        const COLORREF* ink = color ? &*color : nullptr;
        TextOutInFont(out, font ? font->hFont : nullptr, bkMode, ink, c, r, text);
        return;
    }
    // With a width, the text is clipped to a box that wide and 1.5 font heights tall, anchored by
    // the DC's text alignment. With col 100, width 400 and pad 2 the anchor is 300; a font of
    // height -40 gives a clip 60 tall.
    HFONT old = font && font->hFont ? SelectObject(out, font->hFont) : nullptr;
    SetBkMode(out, bkMode);
    if (color) SetTextColor(out, *color);
    int w = int(std::lround(*width));
    int anchor = c;
    UINT ta = TA_LEFT | TA_TOP;
    if (align == 1) {
        anchor = c + w;
        ta = TA_RIGHT | TA_TOP;
    } else if (align == 2) {
        anchor = c + w / 2;
        ta = TA_CENTER | TA_TOP;
    }
    int fh = font ? std::abs(font->nHeight) : 0;
    RECT clip{c, r, c + w, r + int(std::lround(1.5 * fh))};
    UINT prev = SetTextAlign(out, ta);
    ExtTextOut(out, anchor, r, ETO_CLIPPED, &clip, text.data(), UINT(text.size()), nullptr);
    // The previous alignment and font are put back on the shared output DC so later drawing is
    // unaffected.
    SetTextAlign(out, prev);
    if (old) SelectObject(out, old);
}

// Converts row and col from centimetres (fr = fc = 10), millimetres (1) or inches into device
// pixels, then hands the result to Say.
void TPrinter::sayConverted(double row, double col, double fr, double fc, bool inch, const std::string& text,
                            std::shared_ptr<core::TFont> font, std::optional<double> width,
                            std::optional<COLORREF> color, int bkMode, std::optional<int> pad) {
    if (inch) Inch2Pix(row, col);
    else {
        // With 20 mm, VERTRES 7016, VERTSIZE 297 and a 100-pixel offset: 20*7016/297 is about
        // 472.5, and subtracting 100 gives 372.5.
        row = std::max(0.0, row * fr * nVertRes() / nVertSize() - nYOffset);
        col = std::max(0.0, col * fc * nHorzRes() / nHorzSize() - nXOffset);
    }
    if (width) {
        // A width converts like a position but without subtracting the offset, since it is a
        // length; inches use 25.4 mm per inch.
        if (inch) *width = *width * nHorzRes() / (nHorzSize() / 25.4);
        else *width = *width * fc * nHorzRes() / nHorzSize();
    }
    Say(row, col, text, std::move(font), width, color, bkMode, pad);
}

void TPrinter::CmSay(double row, double col, const std::string& text, std::shared_ptr<core::TFont> font,
                     std::optional<double> width, std::optional<COLORREF> color, int bkMode, std::optional<int> pad) {
    // Without a DC every capability is 0, and returning here keeps the conversion from dividing by
    // them.
    if (!hDC) return;
    sayConverted(row, col, 10, 10, false, text, std::move(font), width, color, bkMode, pad);
}

void TPrinter::MmSay(double row, double col, const std::string& text, std::shared_ptr<core::TFont> font,
                     std::optional<double> width, std::optional<COLORREF> color, int bkMode, std::optional<int> pad) {
    if (!hDC) return;
    sayConverted(row, col, 1, 1, false, text, std::move(font), width, color, bkMode, pad);
}

void TPrinter::InchSay(double row, double col, const std::string& text, std::shared_ptr<core::TFont> font,
                       std::optional<double> width, std::optional<COLORREF> color, int bkMode,
                       std::optional<int> pad) {
    if (!hDC) return;
    sayConverted(row, col, 1, 1, true, text, std::move(font), width, color, bkMode, pad);
}

// Line and Box draw on hDCOut, which is the current page recording or the printer itself.
void TPrinter::Line(int top, int left, int bottom, int right, HPEN pen) {
    HPEN old = pen ? SelectObject(hDCOut, pen) : nullptr;
    MoveToEx(hDCOut, left, top, nullptr);
    LineTo(hDCOut, right, bottom);
    if (old) SelectObject(hDCOut, old);
}

void TPrinter::Box(int top, int left, int bottom, int right, HPEN pen) {
    HPEN old = pen ? SelectObject(hDCOut, pen) : nullptr;
    // The stock hollow brush leaves the inside unpainted, so only the outline is drawn.
    HGDIOBJ oldBrush = SelectObject(hDCOut, GetStockObject(NULL_BRUSH));
    Rectangle(hDCOut, left, top, right, bottom);
    if (oldBrush) SelectObject(hDCOut, oldBrush);
    if (old) SelectObject(hDCOut, old);
}

void TPrinter::RoundBox(int top, int left, int bottom, int right, int cw, int ch, HPEN pen,
                        std::optional<COLORREF> fill) {
    // With no pen given, a 1-pixel solid black pen is made for this call. A fill colour makes a
    // temporary brush, else the hollow brush is used. Both are deselected before they are deleted.
    HPEN made = pen ? nullptr : CreatePen(PS_SOLID, 1, 0);
    HPEN old = SelectObject(hDCOut, pen ? pen : made);
    HBRUSH brush = fill ? CreateSolidBrush(*fill) : nullptr;
    HGDIOBJ oldBrush = SelectObject(hDCOut, brush ? HGDIOBJ(brush) : GetStockObject(NULL_BRUSH));
    RoundRect(hDCOut, left, top, right, bottom, cw, ch);
    if (oldBrush) SelectObject(hDCOut, oldBrush);
    if (old) SelectObject(hDCOut, old);
    if (brush) DeleteObject(brush);
    if (made) DeleteObject(made);
}

void TPrinter::FillRect(const std::vector<int>& rect, HBRUSH brush) {
    if (!hDC || rect.size() < 4) return;
    // rect is ordered {top, left, bottom, right} and is reordered into RECT's left, top, right,
    // bottom.
    RECT r{rect[1], rect[0], rect[3], rect[2]};
    kit::FillRect(hDCOut, &r, brush);
}

void TPrinter::SayBitmap(int row, int col, const std::string& bitmap, int width, int height, DWORD rop) {
    if (!hDC) return;
    // A readable file is loaded from disk; any other name is looked up with LoadBitmap; a
    // directory name is skipped.
    HBITMAP bmp = isDir(bitmap) ? nullptr
                  : (::access(bitmap.c_str(), R_OK) == 0 ? LoadBitmapFile(bitmap) : LoadBitmap(bitmap));
    if (!bmp) return;
    BITMAP info;
    GetObject(bmp, info);
    HDC mem = CreateCompatibleDC(hDC);
    HBITMAP old = SelectObject(mem, bmp);
    // The whole bitmap is stretched into width x height at (col, row) using the raster operation
    // rop.
    StretchBlt(hDCOut, col, row, width, height, mem, 0, 0, info.bmWidth, info.bmHeight, rop);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bmp);
}

// ---- fonts ------------------------------------------------------------------------------------

void TPrinter::useFont(const std::shared_ptr<core::TFont>& font) {
    // The printer keeps one current font. A different font ends the previous one and keeps what
    // Raise returns. A null font keeps the current one, creating Courier of height -12 when there
    // is none.
    if (font) {
        if (font != oFont) {
            if (oFont) oFont->End();
            oFont = font->Raise();
        }
    } else if (!oFont) {
        oFont = core::TFont::New("COURIER", 0, -12);
    }
}

std::shared_ptr<core::TFont> TPrinter::SetFont(const std::shared_ptr<core::TFont>& font) {
    useFont(font);
    return oFont;
}

int TPrinter::GetTextWidth(const std::string& text, const std::shared_ptr<core::TFont>& font) {
    useFont(font);
    // The width is measured on the printer's DC, which is also the reference the page recordings
    // are created against.
    const std::shared_ptr<core::TFont>& f = oFont;
    if (!hDC || !f || !f->hFont) return 0;
    HFONT old = SelectObject(hDC, f->hFont);
    SIZE s = GetTextExtent(hDC, text);
    if (old) SelectObject(hDC, old);
    return s.cx;
}

// The result is the magnitude of the font's nHeight; the text itself is not measured.
int TPrinter::GetTextHeight(const std::string&, std::shared_ptr<core::TFont> font) {
    auto f = SetFont(std::move(font));
    return f ? std::abs(f->nHeight) : 0;
}

std::shared_ptr<core::TFont> TPrinter::Font(const std::string& face, double points, bool bold, bool italic,
                                            bool underline) {
    // Converts points to device pixels, negated as a character height: 10 points at 600 dpi gives
    // -83 (10*600/72 is about 83.3).
    int h = -int(std::lround(points * nLogPixelY() / 72.0));
    return core::TFont::New(face, 0, h, bold, italic, underline, false, OEM_CHARSET);
}

// ---- capabilities and conversions ----------------------------------------------------------------

int TPrinter::nHorzRes() const { return hDC ? GetDeviceCaps(hDC, HORZRES) : 0; }
int TPrinter::nVertRes() const { return hDC ? GetDeviceCaps(hDC, VERTRES) : 0; }
int TPrinter::nHorzSize() const { return hDC ? GetDeviceCaps(hDC, HORZSIZE) : 0; }
int TPrinter::nVertSize() const { return hDC ? GetDeviceCaps(hDC, VERTSIZE) : 0; }
int TPrinter::nLogPixelX() const { return hDC ? GetDeviceCaps(hDC, LOGPIXELSX) : 0; }
int TPrinter::nLogPixelY() const { return hDC ? GetDeviceCaps(hDC, LOGPIXELSY) : 0; }

namespace {
// Returns 0 for a zero divisor, so without a DC the conversions yield 0 before clamping.
double safeDiv(double a, double b) { return b == 0 ? 0 : a / b; }
}  // namespace

// Converts in place and returns the pair. Centimetres times 10 give millimetres, times pixels per
// millimetre, minus the margin, clamped at 0: 2 cm with 4960/210 and offset 100 gives 472.38 - 100
// = 372.38.
std::pair<double, double> TPrinter::Cmtr2Pix(double& row, double& col) const {
    row = std::max(0.0, safeDiv(row * 10 * nVertRes(), nVertSize()) - nYOffset);
    col = std::max(0.0, safeDiv(col * 10 * nHorzRes(), nHorzSize()) - nXOffset);
    return {row, col};
}

std::pair<double, double> TPrinter::Mmtr2Pix(double& row, double& col) const {
    row = std::max(0.0, safeDiv(row * nVertRes(), nVertSize()) - nYOffset);
    col = std::max(0.0, safeDiv(col * nHorzRes(), nHorzSize()) - nXOffset);
    return {row, col};
}

std::pair<double, double> TPrinter::Inch2Pix(double& row, double& col) const {
    // Dividing the size by 25.4 gives it in inches: 1 inch with 4960/210 gives about 600 pixels.
    row = std::max(0.0, safeDiv(row * nVertRes(), nVertSize() / 25.4) - nYOffset);
    col = std::max(0.0, safeDiv(col * nHorzRes(), nHorzSize() / 25.4) - nXOffset);
    return {row, col};
}

// Missing values are padded with 0, and the pairs (top, left) and (bottom, right) are converted.
std::vector<double> TPrinter::CmRect2Pix(const std::vector<double>& rect) const {
    std::vector<double> out = rect;
    out.resize(4, 0.0);
    Cmtr2Pix(out[0], out[1]);
    Cmtr2Pix(out[2], out[3]);
    return out;
}

// Zero sizes stay zero. The pair is returned width first although height is the first argument.
std::pair<double, double> TPrinter::SizeInch2Pix(double height, double width) const {
    if (height != 0) height = safeDiv(height * nVertRes(), nVertSize() / 25.4);
    if (width != 0) width = safeDiv(width * nHorzRes(), nHorzSize() / 25.4);
    return {width, height};
}

// Uses the logical dpi, not the size ratio: 600 pixels at 600 dpi gives 25.4 mm.
std::pair<double, double> TPrinter::Pix2Mmtr(double x, double y) const {
    return {safeDiv(x * 25.4, nLogPixelX()), safeDiv(y * 25.4, nLogPixelY())};
}

std::pair<double, double> TPrinter::Pix2Inch(double x, double y) const {
    return {safeDiv(x, nLogPixelX()), safeDiv(y, nLogPixelY())};
}

// Gives the whole paper size in millimetres, unprintable margins included, width first.
std::pair<double, double> TPrinter::GetPhySize() const {
    if (!hDC) return {0, 0};
    return {safeDiv(GetDeviceCaps(hDC, PHYSICALWIDTH) * 25.4, nLogPixelX()),
            safeDiv(GetDeviceCaps(hDC, PHYSICALHEIGHT) * 25.4, nLogPixelY())};
}

// Counts characters per line using "B" in the current font: 4960 pixels over a 50-pixel B gives
// 99.
int TPrinter::CharWidth() {
    int w = GetTextWidth("B");
    return w ? nHorzRes() / w : 0;
}

int TPrinter::CharHeight() {
    int h = GetTextHeight("B");
    return h ? nVertRes() / h : 0;
}

// Rows and columns count from 1, with lower values raised to 1, in cells the size of "B": row 3
// with a 50-pixel height starts at 150.
void TPrinter::CharSay(int row, int col, const std::string& text) {
    row = std::max(1, row);
    col = std::max(1, col);
    Say(double(row) * GetTextHeight("B"), double(col) * GetTextWidth("B"), text);
}

// ---- settings ---------------------------------------------------------------------------------

void TPrinter::SetLandscape() {
    // Each setter updates the current settings, then Rebuild makes a new DC from them and closes
    // any open job or page.
    PrinterSettings s = CurrentPrinterSettings();
    s.orientation = DMORIENT_LANDSCAPE;
    SetCurrentPrinterSettings(s);
    Rebuild();
}

void TPrinter::SetPortrait() {
    PrinterSettings s = CurrentPrinterSettings();
    s.orientation = DMORIENT_PORTRAIT;
    SetCurrentPrinterSettings(s);
    Rebuild();
}

void TPrinter::SetCopies(int copies) {
    PrinterSettings s = CurrentPrinterSettings();
    s.copies = std::max(1, copies);
    SetCurrentPrinterSettings(s);
    Rebuild();
}

void TPrinter::SetSize(int width, int height) {
    PrinterSettings s = CurrentPrinterSettings();
    s.paperWidth = width;
    s.paperHeight = height;
    SetCurrentPrinterSettings(s);
    Rebuild();
}

void TPrinter::SetPage(int paper) {
    PrinterSettings s = CurrentPrinterSettings();
    s.paper = paper;
    // Choosing a standard paper clears a custom width and height set by SetSize.
    s.paperWidth = s.paperHeight = 0;
    SetCurrentPrinterSettings(s);
    Rebuild();
}

void TPrinter::SetBin(int bin) {
    PrinterSettings s = CurrentPrinterSettings();
    s.bin = bin;
    SetCurrentPrinterSettings(s);
    Rebuild();
}

void TPrinter::DraftMode(bool on) {
    PrinterSettings s = CurrentPrinterSettings();
    s.draft = on;
    SetCurrentPrinterSettings(s);
    Rebuild();
}

void TPrinter::Setup() {
    // Cancelling the dialog changes nothing.
    if (auto s = PrintSetupDialog(nullptr, CurrentPrinterSettings())) {
        SetCurrentPrinterSettings(*s);
        Rebuild();
    }
}

int TPrinter::GetOrientation() const {
    // Returns 2 for landscape and 1 otherwise, the numbering nOrient uses.
    return CurrentPrinterSettings().orientation == DMORIENT_LANDSCAPE ? 2 : 1;
}

std::string TPrinter::GetModel() const {
    std::string n = CurrentPrinterSettings().name;
    return n.empty() ? DefaultPrinter() : n;
}

std::string TPrinter::GetDriver() const { return PrinterDriver(GetModel()); }
std::string TPrinter::GetPort() const { return PrinterPort(GetModel()); }

void TPrinter::ResetDC() { Rebuild(); }

// ---- page commands ------------------------------------------------------------------------------

std::shared_ptr<TPrinter> PRINTBEGIN(const std::string& document, bool ask, bool preview, const PrinterArg& printer,
                                     bool modal, bool selection) {
    std::shared_ptr<TPrinter> p;
    // With no printer given, New chooses it. An int picks a 1-based position in PrinterList. A
    // string matches case-insensitively, exactly first and then as a substring, so "laser" finds
    // "Ufficio Laser" when no printer is named just "laser".
    if (std::holds_alternative<std::monostate>(printer)) {
        p = TPrinter::New(document, ask, preview, {}, modal, selection);
    } else {
        std::vector<std::string> names = PrinterList();
        int found = -1;
        if (auto n = std::get_if<int>(&printer)) {
            if (*n >= 1 && *n <= int(names.size())) found = *n - 1;
        } else {
            std::string want = lower(std::get<std::string>(printer));
            for (std::size_t i = 0; i < names.size() && found < 0; ++i)
                if (lower(names[i]) == want) found = int(i);
            for (std::size_t i = 0; i < names.size() && found < 0; ++i)
                if (lower(names[i]).find(want) != std::string::npos) found = int(i);
        }
        if (found < 0) {
            // An unknown printer beeps and falls back to asking the user.
            MessageBeep();
            p = TPrinter::New(document, true, preview, {}, modal, selection);
        } else {
            p = TPrinter::New(document, false, preview, describe(names[std::size_t(found)]), modal, selection);
        }
    }
    // The new printer becomes the one PAGEBEGIN, PAGEEND and PRINTEND act on.
    current() = p;
    return p;
}

void PAGEBEGIN() {
    if (auto p = current()) p->StartPage();
}

void PAGEEND() {
    if (auto p = current()) p->EndPage();
}

void PRINTEND() {
    auto p = current();
    if (!p) return;
    // In recording mode the pages go to the preview, which ends the printer later. The global is
    // cleared either way.
    if (p->lMeta) p->Preview();
    else p->End();
    current().reset();
}

std::shared_ptr<TPrinter> CurrentPrinter() {
    return current();
}

std::vector<std::string> AGETPRINTERS() {
    return PrinterList();
}

void SETPRINTDEFAULT(const std::string& name) {
    PrinterSettings s = CurrentPrinterSettings();
    // Only the name field of a "name,driver,port" string is kept.
    s.name = splitCommas(name).front();
    SetCurrentPrinterSettings(s);
}

// Plays a recorded page onto dc, scaled to rect.
BOOL PLAYEMF(HDC dc, HENHMETAFILE mf, const RECT& rect) {
    return PlayEnhMetaFile(dc, mf, &rect);
}

}  // namespace ctb::print
