// Printers (Qt PrintSupport over CUPS): the printer list, the default
// printer, the settings the program prints with, printer device contexts
// with their jobs and pages, the print and printer set-up dialogs.
//
// The program keeps its own current printer settings (which printer,
// orientation, copies, paper, source, draft); the system-wide default
// printer is never changed.
//
// A printer context answers GetDeviceCaps as a printer does: HORZRES and
// VERTRES are the printable area in device units, HORZSIZE and VERTSIZE the
// same in millimetres, LOGPIXELSX/Y the resolution, PHYSICALWIDTH/HEIGHT
// the paper and PHYSICALOFFSETX/Y the unprintable margins (device units).
// Drawing coordinates start at the top-left corner of the printable area.
//
// Tests install fake printers (resolution, paper, offsets, orientation set
// by the test); their jobs keep what was printed, page by page.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/gdi_record.h"
#include "kit/window.h"

namespace ctb::kit {

enum : int { DMORIENT_PORTRAIT = 1, DMORIENT_LANDSCAPE = 2 };
enum : int { DMPAPER_LETTER = 1, DMPAPER_LEGAL = 5, DMPAPER_A3 = 8, DMPAPER_A4 = 9, DMPAPER_A5 = 11 };

struct PrinterSettings {
    std::string name;                   // empty: the system's default printer
    int orientation = DMORIENT_PORTRAIT;
    int copies = 1;
    int paper = DMPAPER_A4;             // paper size code
    int paperWidth = 0;                 // custom paper, tenths of a millimetre (0: by code)
    int paperHeight = 0;
    int bin = 0;                        // paper source (0: the printer's)
    bool draft = false;
    friend bool operator==(const PrinterSettings&, const PrinterSettings&) = default;
};

// The printers known to the system, and the default one ("" when none).
std::vector<std::string> PrinterList();
std::string DefaultPrinter();
// Driver and port of a printer, as the platform reports them ("CUPS",
// the device address); empty for an unknown printer.
std::string PrinterDriver(const std::string& name);
std::string PrinterPort(const std::string& name);

// The settings the program prints with (initially the default printer).
PrinterSettings CurrentPrinterSettings();
void SetCurrentPrinterSettings(const PrinterSettings& s);

// A context of the printer in those settings; null when there is no such
// printer.  Delete it with DeleteDC.
HDC CreatePrinterDC(const PrinterSettings& s);
// The settings a printer context was made with.
std::optional<PrinterSettings> PrinterDCSettings(HDC dc);

// Jobs and pages on a printer context.  StartDoc names the job; the first
// StartPage starts it; EndDoc sends it (a job without pages sends nothing).
int StartDoc(HDC dc, const std::string& docName);
int StartPage(HDC dc);
int EndPage(HDC dc);
int EndDoc(HDC dc);
int AbortDoc(HDC dc);

// The print dialog (Qt's).  Ok: the chosen settings (printer, orientation,
// copies) and range; Cancelled; Error when no printer is installed.
struct PrintDialogResult {
    enum Status { Ok, Cancelled, Error } status = Cancelled;
    PrinterSettings settings;
    int fromPage = 0;  // 0 = all pages
    int toPage = 0;
    bool selection = false;
};
PrintDialogResult PrintDialog(HWND owner, const PrinterSettings& current, bool pageRange, bool selection,
                              int minPage = 1, int maxPage = 9999);
// The printer set-up dialog: the printer and its settings; nothing when
// cancelled (or when there is no printer).
std::optional<PrinterSettings> PrintSetupDialog(HWND owner, const PrinterSettings& current);

// ---- fake printers (tests) -------------------------------------------------------------------

struct FakePrinter {
    std::string name = "Fake";
    std::string driver = "FAKE";
    std::string port = "fake:";
    int dpiX = 600;
    int dpiY = 600;
    double paperWidthMM = 210.0;   // portrait paper
    double paperHeightMM = 297.0;
    int offsetX = 0;               // unprintable margins, device units (portrait)
    int offsetY = 0;
    bool failCreate = false;       // CreatePrinterDC answers null
};

struct FakeJob {
    std::string printer;
    std::string docName;
    PrinterSettings settings;
    std::vector<std::vector<DrawRecord>> pages;
    bool ended = false;
};

// While installed, the printer list is the fakes' (the first is the
// default unless defaultName says otherwise; none = no printer installed),
// their contexts record instead of printing, and the current settings
// start over from the default.
void InstallFakePrinters(std::vector<FakePrinter> printers, std::string defaultName = {});
void RemoveFakePrinters();
bool FakePrintersInstalled();
// Jobs printed on fake printers since they were installed.
const std::vector<FakeJob>& FakeJobs();

}  // namespace ctb::kit
