// TPrinter: the drawing surface of every printed page, and the page
// commands that wrap one current printer for the self-drawn reports.
//
// Direct mode draws on the printer's context inside one job.  Recording
// mode (lMeta) keeps the printer's context as the reference device and
// records every page into a page file (EMF) of its own; the list of page
// files (aMeta) is what the preview, the PDF writer and the preview's
// print, mail and export commands work on.
//
// Page files live in a folder private to this printer (mode 0700, made
// under $TMPDIR), each created exclusively under an unpredictable name;
// End erases them all and the folder, and so does the destructor when End
// was never reached.
//
// Coordinates are device units of the printer: pixels of its printable
// area, origin at its top-left corner, rows down, columns right.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/resources.h"
#include "kit/emf.h"
#include "kit/printer.h"

namespace ctb::print {

using kit::COLORREF;
using kit::HBRUSH;
using kit::HDC;
using kit::HPEN;

class TPrinter : public std::enable_shared_from_this<TPrinter> {
public:
    std::shared_ptr<core::TFont> oFont;
    HDC hDC = nullptr;
    HDC hDCOut = nullptr;
    std::vector<std::string> aMeta;
    std::string cDir;
    std::string cDocument = "Stampa";
    std::string cModel;
    int nPage = 0;
    int nXOffset = 0, nYOffset = 0;
    int nPad = 0;
    int nOrient = 0;  // 0 = not known
    bool lMeta = false;
    bool lStarted = false;
    bool lModified = false;
    bool lPrvModal = false;

    struct Options {
        std::string document = "Stampa";
        bool ask = false;
        bool meta = false;
        std::string model;   // "name,driver,port"; empty = the default printer
        bool prvModal = false;
        bool selection = false;
    };
    // Always an object; hDC is null when no printer context could be made.
    static std::shared_ptr<TPrinter> New(const Options& o);
    static std::shared_ptr<TPrinter> New(const std::string& document = "Stampa", bool ask = false, bool meta = false,
                                         const std::string& model = {}, bool prvModal = false, bool selection = false);
    ~TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    // ---- life cycle ---------------------------------------------------------------------
    void StartPage();
    void EndPage();
    void End();
    void Preview();
    void Rebuild();

    // ---- drawing --------------------------------------------------------------------------
    void Say(double row, double col, const std::string& text, const std::shared_ptr<core::TFont>& font = nullptr,
             std::optional<double> width = std::nullopt, std::optional<COLORREF> color = std::nullopt,
             int bkMode = 1, std::optional<int> pad = std::nullopt);
    void CmSay(double row, double col, const std::string& text, std::shared_ptr<core::TFont> font = nullptr,
               std::optional<double> width = std::nullopt, std::optional<COLORREF> color = std::nullopt,
               int bkMode = 1, std::optional<int> pad = std::nullopt);
    void MmSay(double row, double col, const std::string& text, std::shared_ptr<core::TFont> font = nullptr,
               std::optional<double> width = std::nullopt, std::optional<COLORREF> color = std::nullopt,
               int bkMode = 1, std::optional<int> pad = std::nullopt);
    void InchSay(double row, double col, const std::string& text, std::shared_ptr<core::TFont> font = nullptr,
                 std::optional<double> width = std::nullopt, std::optional<COLORREF> color = std::nullopt,
                 int bkMode = 1, std::optional<int> pad = std::nullopt);
    void Line(int top, int left, int bottom, int right, HPEN pen = nullptr);
    void Box(int top, int left, int bottom, int right, HPEN pen = nullptr);
    void RoundBox(int top, int left, int bottom, int right, int cornerWidth, int cornerHeight, HPEN pen = nullptr,
                  std::optional<COLORREF> fill = std::nullopt);
    // rect = {top, left, bottom, right}
    void FillRect(const std::vector<int>& rect, HBRUSH brush);
    // A bitmap file, or a bitmap resource of the program by name; drawn
    // stretched to width x height.  One that cannot be loaded draws nothing.
    void SayBitmap(int row, int col, const std::string& bitmap, int width, int height,
                   kit::DWORD rop = 0x00CC0020);

    // ---- fonts and text measures ----------------------------------------------------------
    std::shared_ptr<core::TFont> SetFont(const std::shared_ptr<core::TFont>& font = nullptr);
    int GetTextWidth(const std::string& text, const std::shared_ptr<core::TFont>& font = nullptr);
    int GetTextHeight(const std::string& text, std::shared_ptr<core::TFont> font = nullptr);
    // A font for this printer: size in points (height = points x nLogPixelY
    // / 72), the OEM character set, so code page 850 texts print as stored.
    std::shared_ptr<core::TFont> Font(const std::string& face, double points, bool bold = false,
                                      bool italic = false, bool underline = false);

    // ---- device capabilities and unit conversions ------------------------------------------
    int nHorzRes() const;
    int nVertRes() const;
    int nHorzSize() const;
    int nVertSize() const;
    int nLogPixelX() const;
    int nLogPixelY() const;

    std::pair<double, double> Cmtr2Pix(double& row, double& col) const;
    std::pair<double, double> Mmtr2Pix(double& row, double& col) const;
    std::pair<double, double> Inch2Pix(double& row, double& col) const;
    std::vector<double> CmRect2Pix(const std::vector<double>& rect) const;
    std::pair<double, double> SizeInch2Pix(double height, double width) const;  // {width, height}
    std::pair<double, double> Pix2Mmtr(double x, double y) const;
    std::pair<double, double> Pix2Inch(double x, double y) const;
    std::pair<double, double> GetPhySize() const;  // {width, height} mm
    int CharWidth();
    int CharHeight();
    void CharSay(int row, int col, const std::string& text);

    // ---- printer settings (each changes the current settings, then Rebuild) -----------------
    void SetLandscape();
    void SetPortrait();
    void SetCopies(int copies);
    void SetSize(int width, int height);
    void SetPage(int paper);
    void SetBin(int bin);
    void DraftMode(bool on);
    void Setup();
    int GetOrientation() const;
    std::string GetModel() const;
    std::string GetDriver() const;
    std::string GetPort() const;
    void ResetDC();

    // The settings hDC was made with.
    kit::PrinterSettings settings;

private:
    TPrinter() = default;
    void applySettings(const kit::PrinterSettings& s);
    bool makeDir();
    void removeFiles();
    // `font` made the current font (none: the current one kept, a default
    // made when there is none), without handing out a reference.
    void useFont(const std::shared_ptr<core::TFont>& font);
    void sayConverted(double row, double col, double factorRow, double factorCol, bool inch, const std::string& text,
                      std::shared_ptr<core::TFont> font, std::optional<double> width, std::optional<COLORREF> color,
                      int bkMode, std::optional<int> pad);
    std::string lastName_;
    std::string pagesDir_;   // where the page files go: cDir or a folder inside it
};

// ---- page commands ----------------------------------------------------------------------------

// A printer named by its place in the list (from 1) or by its name.
using PrinterArg = std::variant<std::monostate, int, std::string>;

std::shared_ptr<TPrinter> PRINTBEGIN(const std::string& document = "Stampa", bool ask = false, bool preview = false,
                                     const PrinterArg& printer = {}, bool modal = false, bool selection = false);
void PAGEBEGIN();
void PAGEEND();
void PRINTEND();
// The current printer of the page commands (null when none).
std::shared_ptr<TPrinter> CurrentPrinter();

std::vector<std::string> AGETPRINTERS();
// Makes that printer the one the program prints with (the system's default
// printer is left alone).
void SETPRINTDEFAULT(const std::string& name);
kit::BOOL PLAYEMF(HDC dc, kit::HENHMETAFILE mf, const kit::RECT& rect);

// The private folder under which page files are made ($TMPDIR, else /tmp).
std::string TempBase();

}  // namespace ctb::print
