// Printers on Qt PrintSupport, and the fake printers of the tests.
#include "kit/printer.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWidget>

#include <cmath>
#include <map>
#include <memory>

#include "kit/commdlg.h"
#include "kit/gdi_p.h"
#include "kit/internal.h"

namespace ctb::kit {

using namespace gdi;

namespace {

// All fake-printer data. `fakes` switches every public function below between this list and Qt.
// `jobs` records the documents printed on fakes. `current` caches the settings until it is set
// again or reset by InstallFakePrinters/RemoveFakePrinters.
struct State {
    bool fakes = false;
    std::vector<FakePrinter> printers;
    std::string defaultName;
    std::vector<FakeJob> jobs;
    std::optional<PrinterSettings> current;
};

State& state() {
    static State s;
    return s;
}

// Answers the first fake with that name. The pointer points into state().printers and lasts only
// until that vector is replaced.
const FakePrinter* findFake(const std::string& name) {
    for (const auto& p : state().printers)
        if (p.name == name) return &p;
    return nullptr;
}

// An explicit paper size in tenths of a millimetre wins when both sides are positive, so 2100 x
// 2970 gives 210 x 297 mm. Otherwise the paper code decides, and unknown codes fall back to A4.
QPageSize pageSizeOf(const PrinterSettings& s) {
    if (s.paperWidth > 0 && s.paperHeight > 0)
        return QPageSize(QSizeF(s.paperWidth / 10.0, s.paperHeight / 10.0), QPageSize::Millimeter);
    switch (s.paper) {
    case DMPAPER_LETTER: return QPageSize(QPageSize::Letter);
    case DMPAPER_LEGAL: return QPageSize(QPageSize::Legal);
    case DMPAPER_A3: return QPageSize(QPageSize::A3);
    case DMPAPER_A5: return QPageSize(QPageSize::A5);
    default: return QPageSize(QPageSize::A4);
    }
}

// The surface of a printer context: a fake printer's recorded pages, or a
// QPrinter painted between the first StartPage and EndDoc.
class PrinterSurface : public Surface {
public:
    // Each of these answers nonzero on success and 0 when the call comes out of order.
    virtual int startDoc(const std::string& name) = 0;
    virtual int startPage() = 0;
    virtual int endPage() = 0;
    virtual int endDoc() = 0;
    virtual int abortDoc() = 0;
    PrinterSettings settings;
};

class FakeSurface : public PrinterSurface {
public:
    // Landscape swaps the axes, the dpi and the offsets. For A4 (210 x 297 mm) at 300 dpi in
    // portrait, physW_ = lround(2480.3) = 2480 and physH_ = lround(3507.9) = 3508. In landscape
    // these become 3508 x 2480.
    FakeSurface(const FakePrinter& fp, const PrinterSettings& s) : fp_(fp) {
        settings = s;
        bool land = s.orientation == DMORIENT_LANDSCAPE;
        double wmm = land ? fp.paperHeightMM : fp.paperWidthMM, hmm = land ? fp.paperWidthMM : fp.paperHeightMM;
        int dx = land ? fp.dpiY : fp.dpiX, dy = land ? fp.dpiX : fp.dpiY;
        physW_ = int(std::lround(wmm / 25.4 * dx));
        physH_ = int(std::lround(hmm / 25.4 * dy));
        offX_ = land ? fp.offsetY : fp.offsetX;
        offY_ = land ? fp.offsetX : fp.offsetY;
        dpiX_ = dx;
        dpiY_ = dy;
    }
    QPaintDevice* device() override { return nullptr; }
    // The printable area is the physical size less the offset taken on both sides.
    QSize size() const override { return QSize(physW_ - 2 * offX_, physH_ - 2 * offY_); }
    // Nothing is painted. The drawing reaches page_ through the DC's observer, which
    // CreatePrinterDC sets.
    bool drawsNothing() const override { return true; }
    int caps(int index) const override {
        QSize s = size();
        switch (index) {
        case HORZRES: return s.width();
        case VERTRES: return s.height();
        // Converts pixels back to millimetres, so 2480 pixels at 300 dpi give 210 mm.
        case HORZSIZE: return int(std::lround(s.width() * 25.4 / dpiX_));
        case VERTSIZE: return int(std::lround(s.height() * 25.4 / dpiY_));
        case LOGPIXELSX: return dpiX_;
        case LOGPIXELSY: return dpiY_;
        case PHYSICALWIDTH: return physW_;
        case PHYSICALHEIGHT: return physH_;
        case PHYSICALOFFSETX: return offX_;
        case PHYSICALOFFSETY: return offY_;
        case BITSPIXEL: return 1;
        case PLANES: return 1;
        default: return Surface::caps(index);
        }
    }
    // Only one open document is allowed per surface. It returns the job's index + 1, so the first
    // recorded job answers 1 and never 0.
    int startDoc(const std::string& name) override {
        if (job_ >= 0) return 0;
        FakeJob j;
        j.printer = fp_.name;
        j.docName = name;
        j.settings = settings;
        state().jobs.push_back(std::move(j));
        job_ = int(state().jobs.size()) - 1;
        return job_ + 1;
    }
    int startPage() override {
        // A page needs an open document, and pages do not nest. page_ is cleared so that drawing
        // done before StartPage does not land on the page.
        if (job_ < 0 || inPage_) return 0;
        page_.clear();
        inPage_ = true;
        return 1;
    }
    int endPage() override {
        if (job_ < 0 || !inPage_) return 0;
        inPage_ = false;
        // The bounds check matters because InstallFakePrinters or RemoveFakePrinters may clear the
        // jobs while this surface is still alive.
        if (job_ < int(state().jobs.size())) state().jobs[std::size_t(job_)].pages.push_back(page_.records());
        page_.clear();
        return 1;
    }
    int endDoc() override {
        if (job_ < 0) return 0;
        // A page still open at EndDoc is closed first, so its drawing is kept.
        if (inPage_) endPage();
        if (job_ < int(state().jobs.size())) state().jobs[std::size_t(job_)].ended = true;
        job_ = -1;
        return 1;
    }
    int abortDoc() override {
        // An aborted document is removed from FakeJobs altogether instead of being marked as
        // ended.
        if (job_ >= 0 && job_ < int(state().jobs.size())) state().jobs.erase(state().jobs.begin() + job_);
        job_ = -1;
        inPage_ = false;
        return 1;
    }
    // Public so that CreatePrinterDC can point the DC's observer at page_.
    DrawLog page_;
    bool inPage_ = false;

private:
    FakePrinter fp_;
    int physW_, physH_, offX_, offY_, dpiX_, dpiY_;
    int job_ = -1;
};

class QtSurface : public PrinterSurface {
public:
    // Draft mode drops to 150 dpi, and at least one copy is always asked for. Because
    // setFullPage(false) keeps the margins, coordinates start at the printable area.
    explicit QtSurface(const PrinterSettings& s) : printer_(QPrinter::HighResolution) {
        settings = s;
        QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(s.name));
        printer_.setPrinterName(info.printerName());
        printer_.setPageSize(pageSizeOf(s));
        printer_.setPageOrientation(s.orientation == DMORIENT_LANDSCAPE ? QPageLayout::Landscape
                                                                        : QPageLayout::Portrait);
        printer_.setCopyCount(std::max(1, s.copies));
        if (s.draft) printer_.setResolution(150);
        printer_.setFullPage(false);
    }
    // The device and painter exist only from the first StartPage until EndDoc or AbortDoc. Outside
    // that span both are null.
    QPaintDevice* device() override { return painter_.isActive() ? &printer_ : nullptr; }
    QPainter* persistentPainter() override { return painter_.isActive() ? &painter_ : nullptr; }
    QSize size() const override {
        QRect r = printer_.pageLayout().paintRectPixels(printer_.resolution());
        return r.size();
    }
    int caps(int index) const override {
        int res = printer_.resolution();
        // The physical offsets are the top-left corner of the printable rectangle within the full
        // page.
        QRect paint = printer_.pageLayout().paintRectPixels(res);
        QRect full = printer_.pageLayout().fullRectPixels(res);
        switch (index) {
        case HORZRES: return paint.width();
        case VERTRES: return paint.height();
        case HORZSIZE: return int(std::lround(paint.width() * 25.4 / res));
        case VERTSIZE: return int(std::lround(paint.height() * 25.4 / res));
        case LOGPIXELSX:
        case LOGPIXELSY: return res;
        case PHYSICALWIDTH: return full.width();
        case PHYSICALHEIGHT: return full.height();
        case PHYSICALOFFSETX: return paint.left();
        case PHYSICALOFFSETY: return paint.top();
        default: return Surface::caps(index);
        }
    }
    int startDoc(const std::string& name) override {
        if (started_) return 0;
        printer_.setDocName(QString::fromLocal8Bit(name.c_str()));
        started_ = true;
        pages_ = 0;
        return 1;
    }
    // The first page begins painting on the printer. Each later page asks the printer for a new
    // page instead.
    int startPage() override {
        if (!started_) return 0;
        if (!painter_.isActive()) {
            if (!painter_.begin(&printer_)) return 0;
        } else if (!printer_.newPage()) {
            return 0;
        }
        ++pages_;
        return 1;
    }
    // Only reports the state. Qt moves to the next page when the next StartPage calls newPage.
    int endPage() override { return started_ && painter_.isActive() ? 1 : 0; }
    // Ending the painter finishes the print job. A document that never started a page answers 1
    // without printing anything.
    int endDoc() override {
        if (!started_) return 0;
        started_ = false;
        if (painter_.isActive()) return painter_.end() ? 1 : 0;
        return 1;
    }
    // The printer is aborted only when painting has begun. In every case the document is closed
    // and 1 is returned.
    int abortDoc() override {
        if (painter_.isActive()) {
            printer_.abort();
            painter_.end();
        }
        started_ = false;
        return 1;
    }

private:
    QPrinter printer_;
    QPainter painter_;
    bool started_ = false;
    int pages_ = 0;
};

// Maps each printer DC to its surface, and the shared_ptr keeps that surface alive. Entries for
// DCs deleted since are dropped lazily by surfaceOf.
std::map<HDC, std::shared_ptr<PrinterSurface>>& printerDCs() {
    static std::map<HDC, std::shared_ptr<PrinterSurface>> m;
    return m;
}

std::shared_ptr<PrinterSurface> surfaceOf(HDC dc) {
    auto& m = printerDCs();
    auto it = m.find(dc);
    if (it == m.end()) return nullptr;
    if (!findDC(dc)) {  // deleted meanwhile
        m.erase(it);
        return nullptr;
    }
    return it->second;
}

// An empty name means the default printer.
std::string resolvedName(const PrinterSettings& s) {
    return s.name.empty() ? DefaultPrinter() : s.name;
}

}  // namespace

// Fakes are listed in installation order without touching Qt. Otherwise the application is
// initialised before QPrinterInfo is queried.
std::vector<std::string> PrinterList() {
    if (state().fakes) {
        std::vector<std::string> r;
        for (const auto& p : state().printers) r.push_back(p.name);
        return r;
    }
    InitApplication();
    std::vector<std::string> r;
    for (const QString& n : QPrinterInfo::availablePrinterNames()) r.push_back(n.toStdString());
    return r;
}

// With fakes, the answer is the named default if it exists, else the first fake, else empty. With
// Qt, it is the system default, else the first available printer, else empty.
std::string DefaultPrinter() {
    if (state().fakes) {
        if (!state().defaultName.empty() && findFake(state().defaultName)) return state().defaultName;
        return state().printers.empty() ? std::string() : state().printers.front().name;
    }
    InitApplication();
    QString n = QPrinterInfo::defaultPrinterName();
    if (n.isEmpty()) {
        auto all = QPrinterInfo::availablePrinterNames();
        if (!all.isEmpty()) n = all.front();
    }
    return n.toStdString();
}

// Answers empty for an unknown printer, and "CUPS" when Qt knows no make and model.
std::string PrinterDriver(const std::string& name) {
    if (state().fakes) {
        const FakePrinter* f = findFake(name);
        return f ? f->driver : std::string();
    }
    InitApplication();
    QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(name));
    if (info.isNull()) return {};
    QString model = info.makeAndModel();
    return model.isEmpty() ? std::string("CUPS") : model.toStdString();
}

// Answers empty for an unknown printer, and the printer's own name when it has no location.
std::string PrinterPort(const std::string& name) {
    if (state().fakes) {
        const FakePrinter* f = findFake(name);
        return f ? f->port : std::string();
    }
    InitApplication();
    QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(name));
    if (info.isNull()) return {};
    QString loc = info.location();
    return loc.isEmpty() ? name : loc.toStdString();
}

// The default printer's name is captured on the first call and stays until
// SetCurrentPrinterSettings or a fake install/remove. A later change of the system default does
// not update it.
PrinterSettings CurrentPrinterSettings() {
    auto& st = state();
    if (!st.current) {
        PrinterSettings s;
        s.name = DefaultPrinter();
        st.current = s;
    }
    return *st.current;
}

void SetCurrentPrinterSettings(const PrinterSettings& s) {
    state().current = s;
}

// Returns null when no name resolves, the printer is unknown, or a fake has failCreate set.
// Otherwise the surface is wrapped in a DC and registered, so the document functions below can
// find it.
HDC CreatePrinterDC(const PrinterSettings& given) {
    PrinterSettings s = given;
    s.name = resolvedName(given);
    if (s.name.empty()) return nullptr;
    std::shared_ptr<PrinterSurface> surface;
    if (state().fakes) {
        const FakePrinter* f = findFake(s.name);
        if (!f || f->failCreate) return nullptr;
        surface = std::make_shared<FakeSurface>(*f, s);
    } else {
        InitApplication();
        if (QPrinterInfo::printerInfo(QString::fromStdString(s.name)).isNull()) return nullptr;
        surface = std::make_shared<QtSurface>(s);
    }
    HDC dc = createSurfaceDC(surface);
    // page_ stays alive while the DC is registered, because printerDCs holds the surface.
    if (auto fake = std::dynamic_pointer_cast<FakeSurface>(surface))
        if (auto d = findDC(dc)) d->observer = &fake->page_;
    printerDCs()[dc] = surface;
    return dc;
}

std::optional<PrinterSettings> PrinterDCSettings(HDC dc) {
    auto s = surfaceOf(dc);
    if (!s) return std::nullopt;
    return s->settings;
}

// This and the following document calls answer 0 for a handle that did not come from
// CreatePrinterDC or that has been deleted.
int StartDoc(HDC dc, const std::string& docName) {
    auto s = surfaceOf(dc);
    return s ? s->startDoc(docName) : 0;
}

int StartPage(HDC dc) {
    auto s = surfaceOf(dc);
    return s ? s->startPage() : 0;
}

int EndPage(HDC dc) {
    auto s = surfaceOf(dc);
    return s ? s->endPage() : 0;
}

int EndDoc(HDC dc) {
    auto s = surfaceOf(dc);
    return s ? s->endDoc() : 0;
}

int AbortDoc(HDC dc) {
    auto s = surfaceOf(dc);
    return s ? s->abortDoc() : 0;
}

// Reports Error when there are no printers at all. A scripted answer comes first, then the fakes,
// and only then the real Qt dialog.
PrintDialogResult PrintDialog(HWND owner, const PrinterSettings& current, bool pageRange, bool selection,
                              int minPage, int maxPage) {
    PrintDialogResult r;
    r.settings = current;
    if (PrinterList().empty()) {
        r.status = PrintDialogResult::Error;
        return r;
    }
    InitApplication();
    // Scripted answer: "printer name" or "printer name;from;to".
    if (auto h = CommonDialogAnswer("print", current.name)) {
        // A scripted cancel returns r with the current settings and its status untouched.
        // "Laser;2;5" gives the name Laser, from 2 and to 5. ";3" keeps the resolved current name,
        // sets from 3 and leaves to unset. A non-number reads as 0.
        if (!*h) return r;
        std::string a = **h;
        auto semi = a.find(';');
        r.settings.name = a.substr(0, semi);
        if (semi != std::string::npos) {
            auto second = a.find(';', semi + 1);
            r.fromPage = std::atoi(a.substr(semi + 1, second - semi - 1).c_str());
            if (second != std::string::npos) r.toPage = std::atoi(a.substr(second + 1).c_str());
        }
        if (r.settings.name.empty()) r.settings.name = resolvedName(current);
        r.status = PrintDialogResult::Ok;
        return r;
    }
    if (state().fakes) {  // fakes are never shown to a person
        r.settings.name = resolvedName(current);
        r.status = PrintDialogResult::Ok;
        return r;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(QString::fromStdString(resolvedName(current)));
    printer.setPageOrientation(current.orientation == DMORIENT_LANDSCAPE ? QPageLayout::Landscape
                                                                         : QPageLayout::Portrait);
    printer.setCopyCount(std::max(1, current.copies));
    // The dialog is owned by the owner's top-level ancestor or, without an owner, by the active
    // window.
    QWidget* parent = widgetOf(owner ? GetAncestorTop(owner) : GetActiveWindow());
    QPrintDialog dlg(&printer, parent ? parent->window() : nullptr);
    QAbstractPrintDialog::PrintDialogOptions opts = QAbstractPrintDialog::PrintToFile;
    if (pageRange) opts |= QAbstractPrintDialog::PrintPageRange;
    if (selection) opts |= QAbstractPrintDialog::PrintSelection;
    dlg.setOptions(opts);
    dlg.setMinMax(minPage, maxPage);
    // A cancelled dialog returns the current settings with the status untouched.
    if (dlg.exec() != QDialog::Accepted) return r;
    r.settings.name = printer.printerName().toStdString();
    r.settings.orientation =
        printer.pageLayout().orientation() == QPageLayout::Landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    r.settings.copies = printer.copyCount();
    // The from and to pages are filled only for a page range. A selection sets `selection`
    // instead.
    if (printer.printRange() == QPrinter::PageRange) {
        r.fromPage = printer.fromPage();
        r.toPage = printer.toPage();
    }
    r.selection = printer.printRange() == QPrinter::Selection;
    r.status = PrintDialogResult::Ok;
    return r;
}

// A scripted "printer" answer changes only the name, and fakes return the current settings
// unchanged. The real path reuses PrintDialog without page range or selection and keeps only its
// settings.
std::optional<PrinterSettings> PrintSetupDialog(HWND owner, const PrinterSettings& current) {
    if (PrinterList().empty()) return std::nullopt;
    InitApplication();
    if (auto h = CommonDialogAnswer("printer", current.name)) {
        if (!*h) return std::nullopt;
        PrinterSettings s = current;
        s.name = **h;
        return s;
    }
    if (state().fakes) return current;
    PrintDialogResult r = PrintDialog(owner, current, false, false);
    if (r.status != PrintDialogResult::Ok) return std::nullopt;
    return r.settings;
}

// Switches to fake mode and forgets all recorded jobs and the cached current settings. DCs created
// earlier keep their surfaces.
void InstallFakePrinters(std::vector<FakePrinter> printers, std::string defaultName) {
    auto& st = state();
    st.fakes = true;
    st.printers = std::move(printers);
    st.defaultName = std::move(defaultName);
    st.jobs.clear();
    st.current.reset();
}

// Returns to Qt printers and clears everything that InstallFakePrinters set.
void RemoveFakePrinters() {
    auto& st = state();
    st.fakes = false;
    st.printers.clear();
    st.defaultName.clear();
    st.jobs.clear();
    st.current.reset();
}

bool FakePrintersInstalled() {
    return state().fakes;
}

// The reference stays valid, but its contents change when jobs are recorded, aborted, or cleared
// by install/remove.
const std::vector<FakeJob>& FakeJobs() {
    return state().jobs;
}

}  // namespace ctb::kit
