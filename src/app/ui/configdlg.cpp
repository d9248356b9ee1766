/*
 * Builds the configuration dialog, the start-password check and the year-change date dialog, and
 * enters two of them in the routine table. The configuration dialog binds its fields directly to
 * an InstallConfig read from the file, so the controls edit cfg in place. SALVA then hands cfg to
 * saveConfiguration, which writes it through writeConfig, reapplies the menu options and rebuilds
 * the frame. A newly typed start password lives in its own buffer and is passed on only when it is
 * not blank. startPassword follows the StartRule from startRule; after a successful entry on an
 * undamaged file, it replaces a clear password with its hash.
 */
#include "app/ui/configdlg.h"

#include "app/ui/frame.h"
#include "company/fiscal.h"
#include "company/ui/fieldask.h"
#include "controls/get.h"
#include "controls/image.h"
#include "core/buttonrow.h"
#include "core/controls.h"
#include "core/kitctrls.h"
#include "registers/dialogs.h"
#include "registers/regwindow.h"
#include "rt/globals.h"
#include "rt/password.h"
#include "rt/prompt.h"
#include "rt/settings.h"
#include "rt/routines.h"
#include "rt/text.h"

namespace ctb::app {

using controls::TGet;
using registers::bindBool;
using registers::bindText;
using registers::formField;

// A failed write shows the writer's error and returns before the menu options are touched. The
// menu therefore only ever reflects options that reached the file.
bool saveConfiguration(const InstallConfig& cfg, const std::optional<std::string>& newPassword) {
    MemResult r = writeConfig(cfg, newPassword);
    if (!r) {
        msgStop("Impossibile salvare la configurazione in CONFIG.MEM !" + std::string("\r") + r.error,
                "Configurazione");
        return false;
    }
    msgInfo("Configurazione Salvata !", "Configurazione");
    setMenuOptions({.ipsoaExport = cfg.expIps, .assets = cfg.menCes, .withholding = cfg.menRit});
    refreshFrame();
    return true;
}

bool configurationDialog() {
    // The administrator password comes first; when it is refused, nothing is read and the dialog
    // does not open.
    if (!registers::PASSWORD()) return false;
    MemResult read;
    InstallConfig cfg = readConfig(&read);
    // A damaged file still opens the dialog with the values read before the fault. Saving rewrites
    // the file whole, which repairs it.
    if (!read)
        msgAlert("Il file CONFIG.MEM \xE8 danneggiato: sono mostrati i valori letti prima del danno." +
                     std::string("\r") + read.error,
                 "Configurazione");
    // Ten blanks give the password field its width. Left all blank, alltrim makes it empty, which
    // means the stored password is kept.
    std::string typed(10, ' ');   // a new start password; the stored one is never shown

    core::TDialog::NewArgs n;
    n.nBottom = 28.5;
    n.nRight = 95;
    n.cCaption = "Configurazione";
    n.oFont = core::TFont::New("Arial", 0, 18, true);
    n.oIcon = core::TIcon::New("XCNFG_ICO");
    auto dlg = core::TDialog::New(n);
    core::TDialog* d = dlg.get();
    // Controls count in dialog units, about two pixels each.
    const int W = int(95 * 7.9) / 2 - 5, H = int(28.5 * 15.1) / 2 - 33;
    auto folder = core::TFolder::New(d, {.nRow = 3, .nCol = 4, .aPrompts = {" Generale ", " Opzioni "},
                                         .nWidth = W, .nHeight = H, .lPixel = true});
    core::TWindow* gen = folder->aDialogs[0].get();
    core::TWindow* opt = folder->aDialogs[1].get();
    auto font = registers::fieldFont();
    std::vector<std::shared_ptr<TGet>> fields;
    // Creates a labelled field bound to value and keeps it in fields, so it lives as long as the
    // dialog. The first one is then focused at start. The field is returned so that neighbours can
    // be linked to it.
    auto add = [&](core::TWindow* p, double row, const std::string& label, std::string& value, const std::string& pic,
                   int width, std::function<bool(TGet&)> valid = {}, double labelCol = 1, int labelWidth = 90) {
        fields.push_back(formField({.page = p, .row = row, .label = label, .labelWidth = labelWidth,
                                    .bind = bindText(value), .picture = pic, .width = width,
                                    .valid = std::move(valid), .font = font, .labelCol = labelCol}));
        return fields.back();
    };
    add(gen, 0, "RAGIONE SOCIALE", cfg.rag1, "@K", 260);
    add(gen, 1, "", cfg.rag2, "@K", 260);
    add(gen, 2, "INDIRIZZO", cfg.via, "@K", 260);
    // Town, province and postcode on one row, inside the page; the town's
    // lookup fills the other two.
    auto others = std::make_shared<std::pair<TGet*, TGet*>>(nullptr, nullptr);
    // The check captures the shared pair by value. The province and postcode fields are created
    // after it and stored into the pair, so cityLookup sees them once it runs.
    add(gen, 3, "COMUNE", cfg.citta, "@K!", 130,
        [others](TGet& g) { return registers::cityLookup(&g, others->first, others->second); });
    others->first = add(gen, 3, "PROV.", cfg.prov, "@K!", 20, {}, 39, 28).get();
    others->second = add(gen, 3, "C.A.P.", cfg.cap, "@K!", 33, {}, 49, 30).get();
    add(gen, 4, "PARTITA IVA", cfg.piva, "@!", 80,
        [](TGet& g) { return company::checkVatNumberDigit(g.Value_().isText() ? g.Value_().asText() : "", company::askVatNumber()); });
    add(gen, 5, "CODICE FISCALE", cfg.cf, "@!", 110,
        [](TGet& g) { return company::checkFiscalCodeDigit(g.Value_().isText() ? g.Value_().asText() : "", company::askFiscalCode()); });
    add(gen, 6, "TELEFONO", cfg.tel, "", 260);
    add(gen, 7, "FAX", cfg.fax, "", 260);
    add(gen, 8, "E-Mail", cfg.email, "", 260);
    add(gen, 9, "Sito Web", cfg.web, "", 260);

    core::TCheckBox::New(opt, {.nRow = 10, .nCol = 8, .cCaption = "ATTIVA PASSWORD AD INIZIO PROGRAMMA",
                               .bSetGet = bindBool(cfg.askPassword), .nWidth = 190, .nHeight = 12, .lPixel = true,
                               .bChange = [opt](core::TControl&) {
                                   opt->AEvalWhen();   // the password field follows the box
                                   return Value();
                               }});
    // The field is enabled only while the box is ticked, and it hides what is typed. It edits
    // typed, not cfg.password, so the stored hash is never loaded into a control.
    auto pass = TGet::New({.nRow = 10, .nCol = 205, .bSetGet = bindText(typed), .oWnd = opt, .nWidth = 70,
                           .nHeight = 12, .cPicture = "@!", .oFont = font, .lPixel = true,
                           .bWhen = [&cfg](TGet&) { return cfg.askPassword; }, .lPassword = true});
    // Kept with the other fields so the control outlives this scope.
    fields.push_back(pass);
    const char* boxes[] = {"ABILITA GESTIONE CESPITI", "ABILITA STAMPA CERTIFICAZIONI RITENUTE D'ACCONTO",
                           "ABILITA EXPORT DATI IPSOA"};
    // The order matches boxes: the assets, withholding and export options go on rows 35, 55 and
    // 75.
    bool* flags[] = {&cfg.menCes, &cfg.menRit, &cfg.expIps};
    for (int i = 0; i < 3; ++i)
        core::TCheckBox::New(opt, {.nRow = 35.0 + 20 * i, .nCol = 8, .cCaption = boxes[i],
                                   .bSetGet = bindBool(*flags[i]), .nWidth = 260, .nHeight = 12, .lPixel = true});

    // Both close as the dialog's own close does.
    core::ButtonRow(d, {.nRow = double(H + 9), .nCol = 9, .nWidth = 52, .nHeight = 18, .nGap = 11, .lPixel = true,
                        .oFont = core::TFont::New("Arial", 0, 16, true)},
                    {{.cCaption = "&SALVA",
                      .bAction =
                          [&] {
                              // A blank entry passes no new password, so the stored form is
                              // written back unchanged.
                              std::optional<std::string> newPassword;
                              if (!alltrim(typed).empty()) newPassword = alltrim(typed);
                              // Asking for a password with neither a new one nor a stored one is
                              // refused. The handler returns false and nothing is saved.
                              if (cfg.askPassword && !newPassword && alltrim(cfg.password).empty()) {
                                  msgAlert("Digitare la password da chiedere ad inizio programma.", "Configurazione");
                                  return false;
                              }
                              return saveConfiguration(cfg, newPassword);
                          },
                      .nResult = kit::IDCANCEL},
                     {.cCaption = "&ESCI", .nResult = kit::IDCANCEL}});
    // With W=370 and H=182, the picture sits at row 188, column 342, beside the buttons at row
    // 191.
    auto bmp = controls::TBitmap::New({.nRow = double(H + 6), .nCol = double(W - 28), .nWidth = 14,
                                       .nHeight = 14, .cResName = "XCNFG_GET", .lNoBorder = true, .oWnd = d,
                                       .lPixel = true});
    bmp->lTransparent = true;
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    act.bInit = [&fields](core::TWindow&) {
        // Focuses the first field, the business name, only when its window exists.
        if (!fields.empty() && fields[0]->hWnd) fields[0]->SetFocus();
        return Value(false);
    };
    dlg->ActivateDialog(act);
    return true;
}

// Builds the rule from a default-constructed MemResult instead of an actual read of the file.
bool startPassword(const InstallConfig& cfg) { return startPassword(cfg, startRule(cfg, MemResult{})); }

bool startPassword(const InstallConfig& cfg, const StartRule& rule) {
    bool in = false;
    // No lets the user in and Refuse ends at once. Admin needs a stored administrator password,
    // then the PASSWORD check called with an empty string. Start checks the stored start password.
    switch (rule.ask) {
        case StartRule::Ask::No: in = true; break;
        case StartRule::Ask::Refuse: return false;   // the start told why
        case StartRule::Ask::Admin: in = storedAdminPassword() && registers::PASSWORD(""); break;
        case StartRule::Ask::Start:
            // A start password is asked for but none is stored: the user chooses one, and
            // cancelling ends the program. A failed write is reported but still lets the user in.
            // This path returns directly, because the new password was just stored hashed.
            if (alltrim(cfg.password).empty()) {
                // Asked for but never set: the user chooses it now.
                auto chosen = registers::askNewPassword("Password di avvio", "Nuova Password");
                if (!chosen) return false;
                MemResult r = writeConfig(cfg, chosen);
                if (!r) msgStop("Impossibile salvare la password in CONFIG.MEM !" + std::string("\r") + r.error, "PASSWORD");
                return true;
            }
            in = registers::PASSWORD(cfg.password);
            break;
    }
    // Let in: a start password kept in clear by an older file is replaced
    // by its hash now (a damaged file is left for the administrator to save
    // again from the dialog, which writes it whole).
    if (in && rule.damage.empty()) {
        // A failed rewrite is reported but does not undo the entry.
        MemResult r = hashClearPassword(cfg);
        if (!r) msgStop("Impossibile salvare la password in CONFIG.MEM !" + std::string("\r") + r.error, "PASSWORD");
    }
    return in;
}

Date askYearChangeDate() {
    core::TDialog::NewArgs n;
    n.nTop = 8;
    n.nLeft = 10;
    n.nBottom = 16;
    n.nRight = 65;
    n.cCaption = "Cambio Anno Contabile";
    n.oFont = core::TFont::New("Arial", 0, 25, true);
    auto dlg = core::TDialog::New(n);
    core::TDialog* d = dlg.get();
    core::TGroup::New(d, {.nTop = 2, .nLeft = 35, .nBottom = 40, .nRight = 210,
                          .cLabel = "Data del cambio anno contabile", .lPixel = true});
    core::TSay::New(d, {.nRow = 15, .nCol = 42, .cText = "A quale data avviene il cambio ?", .nWidth = 160,
                        .nHeight = 11, .lPixel = true, .oFont = core::TFont::New("Arial", 0, 18)});
    // The field starts at today; the user can edit it before confirming.
    Date day = Date::today();
    // Must not be empty: its check runs before "&CONFERMA" acts.
    TGet::New({.nRow = 26, .nCol = 42, .bSetGet = registers::bindDate(day), .oWnd = d, .nWidth = 70, .nHeight = 14,
               .bValid = [](TGet& g) {
                   // Refuses a value that is not a date, or an empty date, so confirming always
                   // returns a real date.
                   Value v = g.Value_();
                   return v.isDate() && !v.asDate().empty();
               },
               .oFont = core::TFont::New("Lucida Console", 0, 22), .lPixel = true});
    auto bmp = controls::TBitmap::New({.nRow = 7, .nCol = 5, .nWidth = 24, .nHeight = 24, .cResName = "CGE_GET",
                                       .lNoBorder = true, .oWnd = d, .lPixel = true});
    bmp->lTransparent = true;
    bool accepted = false;
    // Wide enough for the captions in the dialog's large bold font.
    core::ConfirmRow(d, {.nRow = 45, .nCol = 50, .nWidth = 68, .nHeight = 15, .nGap = 8, .lPixel = true}, accepted);
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    dlg->ActivateDialog(act);
    // Cancelling returns the empty date even when the field was edited; accepted is set only
    // through the confirm row.
    return accepted ? day : Date();
}

// Both routines ignore their arguments and wrap the result in a Value. CFG_PRG returns false when
// the administrator password is refused.
void registerConfigRoutines() {
    registerRoutine("CFG_PRG", [](std::span<const Value>) { return Value(configurationDialog()); });
    registerRoutine("CMB_DATA", [](std::span<const Value>) { return Value(askYearChangeDate()); });
}

}  // namespace ctb::app
