/*
 * Runs the IPSOA export from a dialog. exportDialog takes a checked period and a kind, and
 * runExport passes them to runIpsoaExport. While the run works, a wait box shows each stage, and
 * afterwards the user sees either the report or why nothing was exported. If the user agrees,
 * askFolder then takes a destination and copyExport copies the written files there. The
 * destination typed is stored with setExportDestination and read back from the session settings as
 * the next proposal.
 */
#include "export/ui/ipsoa.h"

#include "controls/combo.h"
#include "controls/get.h"
#include "controls/image.h"
#include "core/buttonrow.h"
#include "core/dialog.h"
#include "core/kitctrls.h"
#include "core/told.h"
#include "core/window.h"
#include "export/ipsoa.h"
#include "registers/dialogs.h"
#include "rt/codepage.h"
#include "rt/globals.h"
#include "rt/prompt.h"
#include "rt/routines.h"
#include "rt/settings.h"
#include "rt/text.h"

namespace ctb::ipsoa::ui {

namespace fs = std::filesystem;

namespace {

const char* const kCaption = "Export IPSOA";

// Asks for the folder the files are copied to (a removable drive's mount
// point), as typed: a path keeps its case.  False when the user gives up.
bool askFolder(std::string& folder) {
    std::string typed = folder;
    // Pads the text to at least 200 characters, so the field has room to type a path longer than
    // the one proposed. For example, "E:\" gets 197 blanks, which alltrim removes again at the
    // end.
    typed.resize(std::max<size_t>(typed.size(), 200), ' ');   // the field's room
    core::TDialog::NewArgs n;
    n.nBottom = 9.5;
    n.nRight = 70;
    n.cCaption = kCaption;
    n.oFont = core::TFont::New("Arial", 0, 16, true);
    auto dlg = core::TDialog::New(n);
    core::TDialog* d = dlg.get();
    core::TSay::New(d, {.nRow = 8, .nCol = 10, .cText = "Cartella di destinazione (chiavetta o disco esterno):",
                        .nWidth = 250, .nHeight = 11, .lPixel = true});
    controls::TGet::New({.nRow = 24, .nCol = 10, .bSetGet = registers::bindText(typed), .oWnd = d, .nWidth = 250,
                         .nHeight = 12, .lPixel = true});
    bool confirmed = false;
    core::ConfirmRow(d, {.nRow = 46, .nCol = 60, .nWidth = 60, .nHeight = 16, .nGap = 30, .lPixel = true,
                         .oFont = core::TFont::New("Arial", 0, 16, true)},
                     confirmed);
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    dlg->ActivateDialog(act);
    // Any way of leaving other than confirming leaves `folder` as it came in.
    if (!confirmed) return false;
    folder = alltrim(typed);
    return true;
}

// Runs the export and tells the user what came of it.
void runExport(Kind kind, Date from, Date to) {
    RunRequest req;
    req.folder = exportFolder();
    req.kind = kind;
    req.from = from;
    req.to = to;
    const std::string title = std::string(kCaption) + " dal " + from.toString() + " al " + to.toString();
    // The stage callback and the code after the run share this box by reference. Each new stage
    // ends the box before it, so only one wait box is ever open.
    std::shared_ptr<core::TWindow> box;
    req.stage = [&](const std::string& text) {
        if (box) box->End();
        box = registers::BOXMSG(kCaption, text);
    };
    auto r = runIpsoaExport(company::current(), req);
    // The last stage's box is still open when the run returns, whether it succeeded or failed, so
    // it is closed before any message.
    if (box) box->End();
    // showFailure answers false on a failed result, after showing it. The run's contract leaves
    // the folder as it was in that case.
    if (!core::showFailure(r, programSettings().title)) return;
    // No files written. The alert adds the posting reasons without an export code only when those
    // are why the period came out empty.
    if (r->nothing()) {
        // Said with the posting reasons whose missing export code left the
        // period's entries out, when that is why.
        msgAlert("ATTENZIONE: NESSUN DATO DA ESPORTARE !" + (r->unexported.empty() ? "" : "\r\r" + r->unexported),
                 kCaption);
        return;
    }
    if (!msgYesNo(title + " completato !\r\r" + r->report + "\rCOPIARE I DATI SU UN SUPPORTO ESTERNO ?", kCaption))
        return;
    // The destination used last time is proposed.
    std::string folder = sessionSettings().exportDestination;
    if (!askFolder(folder)) return;
    // Stored before the copy, so the destination typed is remembered even when the copy fails.
    setExportDestination(folder);
    auto wait = registers::BOXMSG(kCaption, "Copia del Tracciato Export IPSOA in corso ...");
    // Copies exactly the files this run wrote, listed in r->files, from the export folder.
    Status s = copyExport(req.folder, r->files, fs::path(textFileName(folder)));
    wait->End();
    // Here showFailure's true means the copy succeeded, so only then is the completion message
    // shown.
    if (core::showFailure(s, kCaption)) msgInfo("Copia del Tracciato Export IPSOA in " + folder + " completata !", kCaption);
}

}  // namespace

fs::path exportFolder() { return programFolder() / "IPSOA"; }

bool exportDialog() {
    // The proposed period is the previous calendar month, and the user can change both dates.
    auto [from, to] = proposedPeriod(Date::today());
    // The 1-based position in the list: 1 movements, 2 customers, 3 suppliers, following the order
    // of `kinds` below and the mapping applied on confirm.
    int kindAt = 1;
    std::error_code ec;
    // The error is ignored on purpose through `ec`. The run creates the folder itself when it is
    // missing.
    fs::create_directories(exportFolder(), ec);

    core::TDialog::NewArgs n;
    n.nTop = 6;
    n.nLeft = 10;
    n.nBottom = 18;
    n.nRight = 98;   // the second date and the list inside the dialog
    n.cCaption = std::string("Export dati IPSOA ") + " - " + cp1252(fileNameText(exportFolder().string()));
    n.oFont = core::TFont::New("Arial", 0, 28, true);
    auto dlg = core::TDialog::New(n);
    core::TDialog* d = dlg.get();
    auto sayFont = core::TFont::New("Arial", 0, 22, true);
    core::TSay::New(d, {.nRow = 14, .nCol = 50, .cText = "EXPORT  dal", .nWidth = 70, .nHeight = 12, .lPixel = true,
                        .oFont = sayFont});
    core::TDatePick::New(d, {.nRow = 12, .nCol = 122, .bSetGet = registers::bindDate(from), .nWidth = 90,
                             .nHeight = 14, .lPixel = true});
    core::TSay::New(d, {.nRow = 14, .nCol = 220, .cText = "al", .nWidth = 16, .nHeight = 12, .lPixel = true,
                        .oFont = sayFont});
    core::TDatePick::New(d, {.nRow = 12, .nCol = 240, .bSetGet = registers::bindDate(to), .nWidth = 90,
                             .nHeight = 14, .lPixel = true});
    const std::vector<std::string> kinds = {kindText(Kind::Movements), kindText(Kind::Customers),
                                            kindText(Kind::Suppliers)};
    auto combo = controls::TComboBox::New({.nRow = 36, .nCol = 122,
                                           .bSetGet = [&kindAt](const Value* v) -> Value {
                                               // When the list hands a number, it becomes the
                                               // selection; any other value leaves kindAt as it
                                               // was. Either way the call answers the current
                                               // position.
                                               if (v && v->isNumber()) kindAt = int(v->asDecimal().toInt64());
                                               return Value(int64_t(kindAt));
                                           },
                                           .aItems = kinds, .nWidth = 208, .nHeight = 60, .oWnd = d,
                                           .lPixel = true, .oFont = sayFont});
    auto bmp = controls::TBitmap::New({.nRow = 8, .nCol = 8, .nWidth = 32, .nHeight = 32, .cResName = "IPS_GET",
                                       .lNoBorder = true, .oWnd = d, .lPixel = true});
    bmp->lTransparent = true;
    bool confirmed = false;
    // The buttons in the size of every other dialog's (the dialog's font
    // would not fit their captions).
    core::ConfirmRow(d, {.nRow = 64, .nCol = 90, .nWidth = 60, .nHeight = 16, .nGap = 50, .lPixel = true,
                         .oFont = core::TFont::New("Arial", 0, 16, true)},
                     confirmed, "&CONFERMA", "&ESCI", [&] {
                         // Returning false refuses the confirmation after the message, so the
                         // dialog never confirms with a missing date or a reversed period.
                         if (from.empty() || to.empty()) {
                             msgStop("Le due date del periodo sono obbligatorie.", kCaption);
                             return false;
                         }
                         if (to < from) {
                             msgStop("La data finale precede quella iniziale.", kCaption);
                             return false;
                         }
                         return true;
                     });
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    dlg->ActivateDialog(act);
    // Positions 2 and 3 choose customers and suppliers, and anything else means movements. The
    // dialog answers true whether or not it was confirmed.
    if (confirmed) runExport(kindAt == 2 ? Kind::Customers : kindAt == 3 ? Kind::Suppliers : Kind::Movements, from, to);
    return true;
}

void registerExportRoutines() {
    // The routine ignores its arguments and answers exportDialog's result.
    registerRoutine("EXP_IPS", [](std::span<const Value>) { return Value(exportDialog()); });
}

}  // namespace ctb::ipsoa::ui
