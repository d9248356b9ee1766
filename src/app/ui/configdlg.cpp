#include "app/ui/configdlg.h"

#include "app/ui/frame.h"
#include "company/fiscal.h"
#include "controls/get.h"
#include "controls/image.h"
#include "core/controls.h"
#include "core/kitctrls.h"
#include "registers/dialogs.h"
#include "registers/regwindow.h"
#include "rt/globals.h"
#include "rt/prompt.h"
#include "rt/routines.h"
#include "rt/text.h"

namespace ctb::app {

using controls::TGet;
using registers::bindBool;
using registers::bindText;
using registers::formField;

bool CFG_REG(const InstallConfig& cfg, const std::optional<std::string>& newPassword) {
    MemResult r = writeConfig(cfg, newPassword);
    if (!r) {
        msgStop("Impossibile salvare la configurazione in CONFIG.MEM !" + std::string("\r") + r.error,
                "Configurazione");
        return false;
    }
    msgInfo("Configurazione Salvata !", "Configurazione");
    globals().set("EXP_IPS", Value(cfg.expIps));
    globals().set("MEN_CES", Value(cfg.menCes));
    globals().set("MEN_RIT", Value(cfg.menRit));
    refreshFrame();
    return true;
}

bool CFG_PRG() {
    if (!registers::PASSWORD()) return false;
    MemResult read;
    InstallConfig cfg = readConfig(&read);
    if (!read)
        msgAlert("Il file CONFIG.MEM \xE8 danneggiato: sono mostrati i valori letti prima del danno." +
                     std::string("\r") + read.error,
                 "Configurazione");
    std::string typed(10, ' ');   // a new start password; the stored one is never shown

    core::TDialog::NewArgs n;
    n.nBottom = 28.5;
    n.nRight = 95;
    n.cCaption = "Configurazione";
    n.oFont = core::TFont::New("Arial", 0, 18, true);
    n.oIcon = core::TIcon::New("XCNFG_ICO");
    auto dlg = core::TDialog::New(n);
    core::TDialog* d = dlg.get();
    const int W = int(95 * 7.9) - 22, H = int(28.5 * 15.1) - 96;
    auto folder = core::TFolder::New(d, {.nRow = 4, .nCol = 6, .aPrompts = {" Generale ", " Opzioni "},
                                         .nWidth = W, .nHeight = H, .lPixel = true});
    core::TWindow* gen = folder->aDialogs[0].get();
    core::TWindow* opt = folder->aDialogs[1].get();
    auto font = registers::GET_FONT();
    std::vector<std::shared_ptr<TGet>> fields;
    auto add = [&](core::TWindow* p, double row, const std::string& label, std::string& value, const std::string& pic,
                   int width, std::function<bool(TGet&)> valid = {}, int labelX = 8, int labelWidth = 75) {
        fields.push_back(formField({.page = p, .row = row, .label = label, .labelWidth = labelWidth,
                                    .bind = bindText(value), .picture = pic, .width = width,
                                    .valid = std::move(valid), .font = font, .labelX = labelX}));
        return fields.back();
    };
    add(gen, 0.2, "RAGIONE SOCIALE", cfg.rag1, "@K", 280);
    add(gen, 1.2, "", cfg.rag2, "@K", 280);
    add(gen, 2.2, "INDIRIZZO", cfg.via, "@K", 280);
    auto others = std::make_shared<std::pair<TGet*, TGet*>>(nullptr, nullptr);
    add(gen, 3.2, "COMUNE", cfg.citta, "@K!", 170,
        [others](TGet& g) { return registers::cityLookup(&g, others->first, others->second); });
    others->first = add(gen, 3.2, "PROV.", cfg.prov, "@K!", 20, {}, 540, 25).get();
    others->second = add(gen, 4.2, "C.A.P.", cfg.cap, "@K!", 33).get();
    add(gen, 5.2, "PARTITA IVA", cfg.piva, "@!", 80,
        [](TGet& g) { return company::PIVA_CHK(g.Value_().isText() ? g.Value_().asText() : ""); });
    add(gen, 6.2, "CODICE FISCALE", cfg.cf, "@!", 110,
        [](TGet& g) { return company::CF_CHK(g.Value_().isText() ? g.Value_().asText() : ""); });
    add(gen, 7.2, "TELEFONO", cfg.tel, "", 280);
    add(gen, 8.2, "FAX", cfg.fax, "", 280);
    add(gen, 9.2, "E-Mail", cfg.email, "", 280);
    add(gen, 10.2, "Sito Web", cfg.web, "", 280);

    std::shared_ptr<TGet> pass;
    core::TCheckBox::New(opt, {.nRow = 20, .nCol = 16, .cCaption = "ATTIVA PASSWORD AD INIZIO PROGRAMMA",
                               .bSetGet = bindBool(cfg.askPassword), .nWidth = 380, .nHeight = 24, .lPixel = true,
                               .bChange = [&pass](core::TControl&) {
                                   if (pass) pass->AEvalWhen();
                                   return Value();
                               }});
    pass = TGet::New({.nRow = 20, .nCol = 410, .bSetGet = bindText(typed), .oWnd = opt, .nWidth = 140,
                      .nHeight = 24, .cPicture = "@!", .oFont = font, .lPixel = true,
                      .bWhen = [&cfg](TGet&) { return cfg.askPassword; }, .lPassword = true});
    fields.push_back(pass);
    const char* boxes[] = {"ABILITA GESTIONE CESPITI", "ABILITA STAMPA CERTIFICAZIONI RITENUTE D'ACCONTO",
                           "ABILITA EXPORT DATI IPSOA"};
    bool* flags[] = {&cfg.menCes, &cfg.menRit, &cfg.expIps};
    for (int i = 0; i < 3; ++i)
        core::TCheckBox::New(opt, {.nRow = 70.0 + 40 * i, .nCol = 16, .cCaption = boxes[i],
                                   .bSetGet = bindBool(*flags[i]), .nWidth = 520, .nHeight = 24, .lPixel = true});

    auto btnFont = core::TFont::New("Arial", 0, 16, true);
    auto settle = [&fields]() {
        const kit::HWND focus = kit::GetFocus();
        for (const auto& g : fields)
            if (g->hWnd && g->hWnd == focus) return g->ValidCheck();
        return true;
    };
    core::TButton::New(d, {.nRow = double(H + 14), .nCol = 12, .cCaption = "&SALVA",
                           .bAction = [&](core::TControl&) {
                               if (!settle()) return Value();
                               std::optional<std::string> newPassword;
                               if (!alltrim(typed).empty()) newPassword = alltrim(typed);
                               if (cfg.askPassword && !newPassword && alltrim(cfg.password).empty()) {
                                   msgAlert("Digitare la password da chiedere ad inizio programma.", "Configurazione");
                                   return Value();
                               }
                               if (CFG_REG(cfg, newPassword)) d->End();
                               return Value();
                           },
                           .nWidth = 104, .nHeight = 30, .lPixel = true})
        ->SetFont(btnFont);
    core::TButton::New(d, {.nRow = double(H + 14), .nCol = 126, .cCaption = "&ESCI",
                           .bAction = [d](core::TControl&) {
                               d->End();
                               return Value();
                           },
                           .nWidth = 104, .nHeight = 30, .lPixel = true})
        ->SetFont(btnFont);
    auto bmp = controls::TBitmap::New({.nRow = double(H + 12), .nCol = double(W - 28), .nWidth = 28,
                                       .nHeight = 28, .cResName = "XCNFG_GET", .lNoBorder = true, .oWnd = d,
                                       .lPixel = true});
    bmp->lTransparent = true;
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    act.bInit = [&fields](core::TWindow&) {
        if (!fields.empty() && fields[0]->hWnd) fields[0]->SetFocus();
        return Value(false);
    };
    dlg->ActivateDialog(act);
    return true;
}

bool startPassword(const InstallConfig& cfg) {
    if (!cfg.askPassword) return true;
    if (alltrim(cfg.password).empty()) {
        // Asked for but never set: the user chooses it now.
        auto chosen = registers::askNewPassword("PASSWORD", "Scegliere la Password di avvio");
        if (!chosen) return false;
        MemResult r = writeConfig(cfg, chosen);
        if (!r) msgStop("Impossibile salvare la password in CONFIG.MEM !" + std::string("\r") + r.error, "PASSWORD");
        return true;
    }
    return registers::PASSWORD(cfg.password);
}

Date CMB_DATA() {
    core::TDialog::NewArgs n;
    n.nTop = 8;
    n.nLeft = 10;
    n.nBottom = 16;
    n.nRight = 65;
    n.cCaption = "Cambio Anno Contabile";
    n.oFont = core::TFont::New("Arial", 0, 25, true);
    auto dlg = core::TDialog::New(n);
    core::TDialog* d = dlg.get();
    core::TGroup::New(d, {.nTop = 4, .nLeft = 70, .nBottom = 80, .nRight = 420,
                          .cLabel = "Data del cambio anno contabile", .lPixel = true});
    core::TSay::New(d, {.nRow = 30, .nCol = 84, .cText = "A quale data avviene il cambio ?", .nWidth = 320,
                        .nHeight = 22, .lPixel = true, .oFont = core::TFont::New("Arial", 0, 18)});
    Date day = Date::today();
    auto field = TGet::New({.nRow = 54, .nCol = 84, .bSetGet = registers::bindDate(day), .oWnd = d, .nWidth = 140,
                            .nHeight = 28, .bValid = [](TGet& g) {
                                Value v = g.Value_();
                                return v.isDate() && !v.asDate().empty();
                            },
                            .oFont = core::TFont::New("Lucida Console", 0, 22), .lPixel = true});
    auto bmp = controls::TBitmap::New({.nRow = 14, .nCol = 10, .nWidth = 48, .nHeight = 48, .cResName = "CGE_GET",
                                       .lNoBorder = true, .oWnd = d, .lPixel = true});
    bmp->lTransparent = true;
    bool accepted = false;
    core::TButton::New(d, {.nRow = 90, .nCol = 120, .cCaption = "&CONFERMA",
                           .bAction = [&](core::TControl&) {
                               if (!field->ValidCheck()) return Value();
                               accepted = true;
                               d->End(kit::IDOK);
                               return Value();
                           },
                           .nWidth = 100, .nHeight = 30, .lPixel = true, .lDefault = true});
    core::TButton::New(d, {.nRow = 90, .nCol = 240, .cCaption = "&ANNULLA",
                           .bAction = [d](core::TControl&) {
                               d->End(kit::IDCANCEL);
                               return Value();
                           },
                           .nWidth = 100, .nHeight = 30, .lPixel = true, .lCancel = true});
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    dlg->ActivateDialog(act);
    return accepted ? day : Date();
}

void registerConfigRoutines() {
    registerRoutine("CFG_PRG", [](std::span<const Value>) { return Value(CFG_PRG()); });
    registerRoutine("CMB_DATA", [](std::span<const Value>) { return Value(CMB_DATA()); });
}

}  // namespace ctb::app
