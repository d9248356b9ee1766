/*
 * Provides the companies register: the list window, the five-page company dialog with its field
 * checks, the save for each mode, the list print, the choice of a company to copy from and the
 * company selection, all entered in the routine table by name. While it runs, the dialog attaches
 * an AziEdit buffer to the descriptor's session, and saveCompany and storeCompany reach the buffer
 * only through that session. A new company is only flagged by the save and is created after the
 * dialog has closed. A save of the current company reloads its globals at once.
 */
#include "company/ui/aziende.h"

#include <cstring>
#include <filesystem>

#include "browse/wbrowse.h"
#include "company/aziende.h"
#include "company/azisel.h"
#include "company/context.h"
#include "company/fiscal.h"
#include "company/ui/fieldask.h"
#include "core/mainframe.h"
#include "core/told.h"
#include "tables/textutil.h"
#include "core/buttonrow.h"
#include "core/controls.h"
#include "core/window.h"
#include "dbf/helpers.h"
#include "kit/messages.h"
#include "kit/window.h"
#include "core/kitctrls.h"
#include "controls/image.h"
#include "registers/dialogs.h"
#include "registers/listprint.h"
#include "registers/regwindow.h"
#include "rt/codepage.h"
#include "rt/globals.h"
#include "rt/paths.h"
#include "rt/prompt.h"
#include "rt/routines.h"
#include "rt/settings.h"
#include "rt/text.h"

namespace ctb::company::ui {

using namespace registers;
using controls::TGet;

namespace {

constexpr const char* kCaption = "Aziende";

// Non-text values, such as an empty or missing field, give "".
std::string field(const dbf::Area& a, const char* name) {
    Value v = a.get(name);
    return v.isText() ? v.asText() : std::string();
}
// A non-numeric CODAZI is shown as code 0. The trailing blank separates the code from the next
// column.
std::string code(const dbf::Area& a) {
    Value v = a.get("CODAZI");
    return tables::formatCode(v.isNumber() ? v.asDecimal().toInt64() : 0) + " ";
}
std::string nominativo(const dbf::Area& a) {
    // The outer alltrim drops the joining blank when either part is empty. For example, "ROSSI "
    // and "" give "ROSSI".
    return alltrim(alltrim(field(a, "DESAZI")) + " " + alltrim(field(a, "DESAGG")));
}

// The register's columns (its one column list) for the list window, in
// percent of the main window; `name` is the width of "Nominativo" (35 in
// the selection's picker).
std::vector<ListColumn> columns(double name) {
    std::vector<ListColumn> out;
    for (const records::Column& c : aziendeRegister().def.columns) {
        ListColumn l;
        l.header = c.heading;
        // Only the name column takes the width given. Every other column keeps the width of its
        // definition.
        l.width = c.field == "DESAZI" ? name : c.listWidth;
        l.right = c.right;
        l.order = c.order;
        // The column is captured by value, so each cell lambda stays valid after the loop and the
        // register definition it copied.
        l.cell = [c](const dbf::Area& a) { return c.listLead + records::cellText(c, a); };
        out.push_back(std::move(l));
    }
    return out;
}

// The register description is shared by the list window and by chooseCompany, which builds its
// descriptor and picker columns from it.
RegisterSpec aziendeSpec() {
    RegisterSpec s;
    s.table = aziendeFile();
    s.prefix = "AZI_";
    s.singular = "Azienda";
    s.plural = "Aziende";
    s.feminine = true;
    s.icon = "AZI_ICO";
    s.code = {CodeKind::Number, 1, "CODAZI"};
    s.columns = columns(40);
    s.listFont = 22;
    return s;
}

// The company being edited, as the machinery sees it; the numbers the
// fields edit are values until the save copies them into the record.
struct AziEdit : EditBuffer {
    AziendaRecord r;
    records::Opened opened;
    bool create = false;   // mode 1 saved: the company is created once the dialog has closed
    // The numeric fields are kept as Values because the gets bind to Values. record() turns them
    // back into the record's integer and decimal fields.
    Value codazi{int64_t(0)}, ivanon{Decimal()}, ivamin{Decimal()}, ratper{int64_t(0)}, apecau{int64_t(0)},
        cauinc{int64_t(0)}, caupag{int64_t(0)};
    Value code() const override { return codazi; }
    void setCode(const Value& v) override { codazi = v; }

    // A cleared or non-numeric field is saved as 0.
    static int asInt(const Value& v) { return v.isNumber() ? int(v.asDecimal().toInt64()) : 0; }
    static Decimal asDec(const Value& v) { return v.isNumber() ? v.asDecimal() : Decimal(); }
    // Must run after r is filled and before the gets are built, or the numeric fields would show
    // the zeros they were constructed with.
    void toValues() {
        codazi = Value(int64_t(r.ACODAZI));
        ivanon = Value(r.AIVANON);
        ivamin = Value(r.AIVAMIN);
        ratper = Value(int64_t(r.ARATPER));
        apecau = Value(int64_t(r.AAPECAU));
        cauinc = Value(int64_t(r.ACAUINC));
        caupag = Value(int64_t(r.ACAUPAG));
    }
    // The record the dialog holds now.
    AziendaRecord record() const {
        // Starting from r keeps the text fields, which the gets edit directly inside r.
        AziendaRecord x = r;
        x.ACODAZI = asInt(codazi);
        x.AIVANON = asDec(ivanon);
        x.AIVAMIN = asDec(ivamin);
        x.ARATPER = asInt(ratper);
        x.AAPECAU = asInt(apecau);
        x.ACAUINC = asInt(cauinc);
        x.ACAUPAG = asInt(caupag);
        return x;
    }
};

std::string textOf(const TGet& g) {
    // Value_ is not const, so the const get is cast to read it.
    Value v = const_cast<TGet&>(g).Value_();
    return v.isText() ? v.asText() : std::string();
}

// A one-letter setting: blank stays blank, else one of `allowed`.
std::function<bool(TGet&)> letter(const char* allowed) {
    // For example, with letter("SN"), "S", "N" and a blank field pass, while "X" or two letters
    // are refused.
    return [allowed](TGet& g) {
        const std::string v = alltrim(textOf(g));
        return v.empty() || (v.size() == 1 && std::strchr(allowed, v[0]));
    };
}

// A field as the routines reached by name take it.
Value getValue(TGet& g) { return Value(std::static_pointer_cast<ctb::Object>(g.shared_from_this())); }

// Whether the company edited is the current one: only then are its posting
// reasons and accounts the tables of the current folder that the lookups
// read (another company's, or none, would be looked up in their place).
bool lookupsApply(int code) { return code > 0 && current().code() == code; }

// A posting reason's code: the posting-reason lookup of the accounts
// (CAU_SEL: an unknown code opens its picker, its description goes beside
// the code); 0 leaves the reason unset.  Without the lookup, or for a
// company other than the current one, the code is kept as typed.
std::function<bool(TGet&)> reasonCheck(std::string& description, std::shared_ptr<TGet>* shown, int company) {
    // The description reference is a field of the edited record, which outlives the dialog. shown
    // points to a shared_ptr that is filled only after the reason's get has been created, so it is
    // read each time the check runs rather than when the lambda is built.
    return [&description, shown, company](TGet& g) {
        Value v = g.Value_();
        const int64_t n = v.isNumber() ? v.asDecimal().toInt64() : 0;
        bool ok = true;
        if (n == 0) {
            // A zero reason clears its description to the 40 blanks of the stored field.
            description = std::string(40, ' ');
        } else if (lookupsApply(company) && findRoutine("CAU_SEL")) {
            Value r = callRoutine("CAU_SEL", std::vector<Value>{Value(n), getValue(g),
                                                               *shown ? getValue(**shown) : Value()});
            // An answer that is not logical counts as acceptance. Only an explicit false keeps the
            // field.
            ok = !r.isLogical() || r.asBool();
        }
        // The refresh shows whatever description the lookup wrote into the beside field.
        if (*shown) (*shown)->Refresh();
        return ok;
    };
}

// An account: blank is accepted; anything else must be a postable account
// of the chart (CAU_CNTSEL, its picker otherwise), when the program has it
// and the company edited is the current one.
std::function<bool(TGet&)> accountCheck(int company) {
    return [company](TGet& g) {
        // When the lookup does not apply, any text is accepted as typed.
        if (isBlank(textOf(g)) || !lookupsApply(company) || !findRoutine("CAU_CNTSEL")) return true;
        Value r = callRoutine("CAU_CNTSEL", std::vector<Value>{getValue(g)});
        return !r.isLogical() || r.asBool();
    };
}

void refreshList(const DescPtr& d) {
    // Without a window there is no list to redraw.
    if (!d || !d->wnd()) return;
    d->refreshView();
}

// The frame's windows over the current company's tables: every window but
// the registers of the program folder (companies, municipalities).
void closeCompanyWindows() {
    auto frame = core::mainFrame();
    if (!frame || !frame->oWndClient) return;
    for (auto& c : frame->oWndClient->children()) {
        DescPtr d = descOf(c->Cargo);
        // The register windows over the program folder stay open because they do not depend on the
        // current company.
        if (d && (d->cPrefix == "AZI_" || d->cPrefix == "CIT_")) continue;
        // Windows that are no longer valid, or that have no handle, are skipped.
        if (c->lValid() && c->hWnd) kit::SendMessage(c->hWnd, kit::WM_CLOSE, 0, 0);
    }
}

// Mode 1: the creation, once the dialog has closed.
void createFromDialog(AziEdit& edit) {
    // The hook closes every window, including the companies register, which would otherwise show a
    // list that the creation changes.
    if (companyUi().closeAllWindows) companyUi().closeAllWindows();   // the register among them
    // Zero means no company to copy from.
    const long source = chooseCompanyToCopy();
    AziendaRecord rec = edit.record();
    auto c = createCompany(rec, source);
    // When showFailure answers false the creation failed, so there is nothing more to report.
    if (!core::showFailure(c, kCaption)) return;
    if (!c->copy.text().empty()) msgInfo(c->copy.text(), programSettings().title);
    std::string done = "Azienda Creata !";
    // The code drawn at creation can differ from the one proposed when the dialog opened, for
    // example 7 proposed and 8 given. The message then names both.
    if (c->code != c->proposed)
        done += "\rIl codice " + std::to_string(c->proposed) + " \xE8 stato preso da un altro utente nel frattempo: "
                "l'azienda ha il codice " + std::to_string(c->code) + ".";
    msgInfo(done, kCaption);
}

}  // namespace

bool companiesWindow() { return openListWindow(aziendeSpec()) != nullptr; }

// Builds and runs the company dialog for mode nMode over the descriptor's table. The save buttons
// call saveCompany, which needs d->session to point at this dialog's buffer.
bool companyDialog(int nMode, const DescPtr& d) {
    if (!d) return false;
    dbf::Area area = d->area();
    AziEdit edit;
    if (nMode == kNew) {
        // The code is only proposed. createCompany may give another (see createFromDialog).
        edit.r.ACODAZI = int(nextCompanyCode());
    } else {
        if (!area || area.eof()) return false;
        edit.r = readAzienda(area);
        // The state at opening lets updateCompany detect a change made by another user
        // (Fail::Changed).
        edit.opened = records::openedAt(area);
    }
    edit.toValues();
    // The first two pages are editable only when creating or modifying. The fields of pages 3-5
    // use `always` instead.
    const bool editable12 = nMode == kNew || nMode == kModify;
    auto when12 = [editable12](TGet&) { return editable12; };
    auto always = [](TGet&) { return true; };

    DialogFrame frame;
    // A new company has no record yet, so its record number is 0.
    EditSession session{nMode, &edit, nMode == kNew ? 0u : area.recNo(), {}};
    // The session is a local of this function and is detached at the end, after the dialog has
    // closed.
    d->session = &session;
    auto save = [&] {
        // Once the dialog is ending, a second save request does nothing. The dialog ends only when
        // the save succeeds, so a refused save leaves the user's values in place.
        if (!frame.oDlg || frame.oDlg->ended()) return;
        if (saveCompany(nMode, d)) frame.oDlg->End();
    };
    frame = DIALOG(95, 30, modeWord(nMode, true) + " Azienda", d->oIcon, "AZI", 
                   {" Anagrafica Azienda ", cp1252(" Dati Contabilità "), " Partite Aperte ", " Cambio Anno ",
                    " Cert. Rit. Acc. "},
                   nMode, save, save, save);
    // Pages are 1-based. Without a folder, or for a page number out of range, fields go on the
    // dialog itself.
    auto page = [&frame](int n) -> core::TWindow* {
        if (frame.oFolder && n >= 1 && n <= int(frame.oFolder->aDialogs.size()))
            return frame.oFolder->aDialogs[size_t(n - 1)].get();
        return frame.oDlg.get();
    };
    std::vector<std::shared_ptr<TGet>> gets;
    auto add = [&](int pg, double row, const std::string& label, int labelWidth, TGet::Binding bind,
                   const std::string& pict, int width, std::function<bool(TGet&)> valid,
                   std::function<bool(TGet&)> when, double labelCol = 1) {
        auto g = formField({.page = page(pg), .row = row, .label = label, .labelWidth = labelWidth,
                            .bind = std::move(bind), .picture = pict, .width = width, .valid = std::move(valid),
                            .when = std::move(when), .font = frame.oGetFont, .labelCol = labelCol});
        gets.push_back(g);
        return g;
    };
    AziendaRecord& r = edit.r;

    // " Anagrafica Azienda "
    // An empty name is refused by the save, with its message.
    auto name = add(1, 0.2, "RAGIONE SOCIALE", 80, bindText(r.ADESAZI), "@!", 270, {}, when12);
    add(1, 1.2, "", 80, bindText(r.ADESAGG), "", 270, {}, when12);
    add(1, 2.2, "INDIRIZZO", 80, bindText(r.AVIA), "", 270, {}, when12);
    GETCIT(3.2, r.ACITTA, r.APROV, r.ACAP, 85, page(1), when12);
    // Both the VAT number and the fiscal code are checked by their check digit, and askVatNumber
    // and askFiscalCode supply the second argument.
    add(1, 4.2, "PARTITA IVA", 80, bindText(r.APIVA), "@!", 65, [](TGet& g) { return checkVatNumberDigit(textOf(g), askVatNumber()); }, when12);
    add(1, 4.2, "CODICE FISCALE", 70, bindText(r.ACODFISC), "@!", 93, [](TGet& g) { return checkFiscalCodeDigit(textOf(g), askFiscalCode()); },
        when12, 27);
    add(1, 5.2, "TELEFONO", 80, bindText(r.ATELEFONO), "", 270, {}, when12);
    add(1, 6.2, "FAX", 80, bindText(r.AFAX), "", 270, {}, when12);
    add(1, 7.2, "CELLULARE", 80, bindText(r.ACELL), "", 270, {}, when12);
    add(1, 8.2, "E-MAIL", 80, bindText(r.AEMAIL), "", 270, {}, when12);
    add(1, 9.2, "SITO WEB", 80, bindText(r.AWEB), "", 270, {}, when12);
    // The code is shown but never editable. A new company's code is drawn at creation.
    add(1, 10.2, "CODICE", 80, bindValue(edit.codazi), programSettings().pictures.code, 44, {},
        [](TGet&) { return false; });

    // " Dati Contabilità "
    add(2, 0.0, cp1252("GESTIRE LA CONTABILITA'  I.V.A.  (S/N):"), 240, bindText(r.AGESIVA), "@!", 11, letter("SN"), when12);
    auto prorat = add(2, 1.0, "GESTIONE PRO-RATA: (S/N):", 240, bindText(r.APRORAT), "@!", 11, letter("SN"), when12);
    {
        TGet* pr = prorat.get();
        core::TSay::New(page(2), {.nRow = formLabelRow(1.0), .nCol = 43.5, .cText = "% DETRAIBILITA'", .nWidth = 68,
                                  .nHeight = 10, .oFont = labelFont()});
        // The percentage field is enabled only while the pro-rata field reads "S", which is read
        // from the live get through pr.
        gets.push_back(TGet::New({.nRow = formFieldRow(1.1), .nCol = 41.5, .bSetGet = bindValue(edit.ratper), .oWnd = page(2),
                                  .nWidth = 22, .nHeight = 12, .cPicture = "@ZE 999",
                                  .bValid = [](TGet& g) {
                                      Value v = g.Value_();
                                      // A blank (non-numeric) value passes. A number must lie
                                      // between 0 and 100 inclusive.
                                      return !v.isNumber() || (v.asDecimal() >= 0 && v.asDecimal() <= 100);
                                  },
                                  .oFont = frame.oGetFont,
                                  .bWhen = [editable12, pr](TGet&) {
                                      return editable12 && alltrim(textOf(*pr)) == "S";
                                  }}));
    }
    add(2, 2.0, "TIPO DI CONTABILITA':  SEMPLIFICATA / ORDINARIA  (S/O):", 240, bindText(r.ATIPCNT), "@!", 11,
        letter("SO"), when12);
    add(2, 3.0, "LIQUIDAZIONE I.V.A.:  TRIMESTRALE / MENSILE  (T/M):", 240, bindText(r.ATIPLIQ), "@!", 11,
        letter("TM"), when12);
    add(2, 4.0, "TIPO DI CORRISPETTIVI:  SCORPORO / VENTILAZIONE  (S/V):", 240, bindText(r.ATIPCOR), "@!", 11,
        letter("SV"), when12);
    add(2, 5.0, "LIQUIDAZIONE I.V.A. ANNUALE:  I.V.A. NON VERSATA:", 240, bindValue(edit.ivanon),
        programSettings().pictures.amount, 81, {}, when12);
    add(2, 6.0, "I.V.A. A DEBITO: IMPORTO MINIMALE VERSABILE:", 240, bindValue(edit.ivamin), programSettings().pictures.amount,
        81, {}, when12);
    // Each row holds two fields: an account on the left and a second field at column 28. The cash
    // and bank groups are narrower (22) than the accounts (38).
    struct Pair {
        double row;
        const char *left, *right;
        std::string *l, *rr;
        int rightWidth;
    } pairs[] = {
        {7.1, "CONTO CLIENTI:", "Conto Ritenuta d'Acconto", &r.ACONCLI, &r.ACONRIT, 38},
        {8.1, "CONTO FORNITORI:", "Conto Corrispettivi Ventilazione", &r.ACONFOR, &r.ACONCOR, 38},
        {9.1, "CONTO I.V.A. ACQUISTI:", "MASTRO-GRUPPO CASSA:", &r.ACONIVA, &r.AMASCAS, 22},
        {10.1, "CONTO I.V.A. VENDITE:", "MASTRO-GRUPPO BANCA:", &r.ACONIVV, &r.AMASBAN, 22},
    };
    for (const Pair& p : pairs) {
        add(2, p.row, p.left, 115, bindText(*p.l), "@!", 38, {}, when12);
        add(2, p.row, p.right, 130, bindText(*p.rr), "@!", p.rightWidth, {}, when12, 28);
    }

    // " Partite Aperte "
    std::shared_ptr<TGet> desinc, despag, apedca;
    core::TGroup::New(page(3), {.nTop = 0.1, .nLeft = 0.5, .nBottom = 3.9, .nRight = 60, .cLabel = "Partite Aperte Clienti"});
    // The company code is taken when the dialog is built. For a new company it is the proposed
    // code, so lookups apply only if that code is the current company's.
    add(3, 0.8, "Causale Riscossione", 90, bindValue(edit.cauinc), "@E 99999", 30, reasonCheck(r.ADESINC, &desinc, r.ACODAZI), always);
    // The description is read-only and is created after its reason, which is why the check reaches
    // it through a pointer.
    desinc = add(3, 0.8, "", 1, bindText(r.ADESINC), "", 170, {}, [](TGet&) { return false; }, 26);
    add(3, 1.9, "Conto Abbuoni Passivi", 90, bindText(r.ACONACL), "@K!", 38, accountCheck(r.ACODAZI), always);
    add(3, 3.0, "Conto Cassa/Banca", 90, bindText(r.ACONCCL), "@K!", 38, accountCheck(r.ACODAZI), always);
    core::TGroup::New(page(3), {.nTop = 4.7, .nLeft = 0.5, .nBottom = 8.6, .nRight = 60, .cLabel = "Partite Aperte Fornitori"});
    add(3, 6.0, "Causale Pagamento", 90, bindValue(edit.caupag), "@E 99999", 30, reasonCheck(r.ADESPAG, &despag, r.ACODAZI), always);
    despag = add(3, 6.0, "", 1, bindText(r.ADESPAG), "", 170, {}, [](TGet&) { return false; }, 26);
    add(3, 7.1, "Conto Abbuoni Attivi", 90, bindText(r.ACONAFR), "@K!", 38, accountCheck(r.ACODAZI), always);
    add(3, 8.2, "Conto Cassa/Banca", 90, bindText(r.ACONCFR), "@K!", 38, accountCheck(r.ACODAZI), always);

    // Year change
    add(4, 0.5, "Causale Apertura Conti", 100, bindValue(edit.apecau), "@E 99999", 30, reasonCheck(r.AAPEDCA, &apedca, r.ACODAZI), always);
    apedca = add(4, 0.5, "", 1, bindText(r.AAPEDCA), "", 170, {}, [](TGet&) { return false; }, 28);
    add(4, 1.6, "Conto Apertura Conti", 100, bindText(r.AAPECNT), "@K!", 38, accountCheck(r.ACODAZI), always);
    add(4, 2.7, "Conto Utile/Perdita", 100, bindText(r.AAPERIS), "@K!", 38, accountCheck(r.ACODAZI), always);

    // " Cert. Rit. Acc. "
    core::TGroup::New(page(5), {.nTop = 0.1, .nLeft = 0.5, .nBottom = 8.6, .nRight = 60,
                                .cLabel = "Dati Certificazione Ritenuta di Acconto"});
    add(5, 0.8, "NOMINATIVO", 75, bindText(r.ACRAG), "@K", 250, {}, always);
    // The city lookup is given only the field, with no province or postal code to fill.
    add(5, 1.9, "NATO A", 75, bindText(r.ACNATOA), "@K!", 170,
        [](TGet& g) { return cityLookup(&g, nullptr, nullptr); }, always);
    add(5, 3.0, "NATO IL", 75, bindDate(r.ACNATOIL), "@K", 60, {}, always);
    add(5, 4.1, "INDIRIZZO", 75, bindText(r.ACVIA), "@K", 250, {}, always);
    add(5, 5.2, "COMUNE", 75, bindText(r.ACCITTA), "@K!", 170,
        [](TGet& g) { return cityLookup(&g, nullptr, nullptr); }, always);
    add(5, 6.3, "PARTITA IVA", 75, bindText(r.ACPIVA), "@!", 65, [](TGet& g) { return checkVatNumberDigit(textOf(g), askVatNumber()); }, always);
    add(5, 7.4, "CODICE FISCALE", 75, bindText(r.ACCF), "@!", 93, [](TGet& g) { return checkFiscalCodeDigit(textOf(g), askFiscalCode()); }, always);

    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    // Focus goes to the name only in the editing modes.
    act.bInit = [first = editable12 ? name.get() : nullptr](core::TWindow&) {
        if (first && first->hWnd) first->SetFocus();
        return Value(false);
    };
    // Returns when the dialog has closed, so the session can be detached and a flagged creation
    // can run.
    frame.oDlg->ActivateDialog(act);
    d->session = nullptr;
    if (edit.create) createFromDialog(edit);
    return true;
}

bool saveCompany(int nMode, const DescPtr& d) {
    // Finds the buffer only through the session set by companyDialog. Any other buffer type is
    // refused by the cast.
    auto* edit = d && d->session ? dynamic_cast<AziEdit*>(d->session->buffer) : nullptr;
    if (!edit) return false;
    AziendaRecord rec = edit->record();
    switch (nMode) {
    case kNew: {
        // The register's own check refuses, with its message, a record that cannot be stored, such
        // as one with an empty name.
        if (Status sound = aziendeRegister().check(rec); !sound) {
            msgStop(sound.message, kCaption);
            return false;
        }
        // The usual refusal said while the user's values are still here;
        // the creation itself (drawn code, folder, tables) follows once the
        // dialog and every window of the frame have closed.
        const std::string folder = companyFolder(nextCompanyCode());
        std::error_code ec;
        if (std::filesystem::exists(resolvePath(std::string_view(folder.substr(0, folder.size() - 1))), ec)) {
            msgStop("La cartella " + folder + " esiste gi\xE0: l'azienda non pu\xF2 essere creata.\r"
                    "Spostare o rinominare la cartella e riprovare.",
                    kCaption);
            return false;
        }
        // Answering true ends the dialog. companyDialog sees the flag and creates the company
        // afterwards.
        edit->create = true;
        return true;
    }
    case kModify: {
        Status s = updateCompany(rec, edit->opened);
        // On a conflict the user may overwrite. The retry passes true to force the update over the
        // other user's changes.
        if (s.fail == Fail::Changed &&
            msgNoYes("Azienda modificata da un altro utente dopo l'apertura della finestra !\r"
                     "Sovrascrivere le sue modifiche ?",
                     "Modifica Record"))
            s = updateCompany(rec, edit->opened, true);
        if (!s) {
            // A conflict was already put to the user, so it gets no second message.
            if (s.fail != Fail::Changed) msgStop(s.message, kCaption);
            return false;
        }
        // The label shows the code with the name from the reloaded settings.
        if (current().code() == rec.ACODAZI) {
            loadCompanyGlobals(rec);   // the current company's settings follow at once
            if (companyUi().showCompany)
                companyUi().showCompany(companyLabel(rec.ACODAZI, current().settings().name), current().home());
        }
        refreshList(d);
        msgInfo("Modifiche Salvate !", kCaption);
        return true;
    }
    case kDelete: {
        if (!msgNoYes("Sei sicuro di voler cancellare l'azienda ?", "Cancella Azienda")) return false;
        // removeCompany answers either a failure, shown by showFailure, or the message reported to
        // the user.
        auto r = removeCompany(rec.ACODAZI);
        if (!core::showFailure(r, kCaption)) return false;
        refreshList(d);
        msgInfo(*r, kCaption);
        return true;
    }
    default:
        return false;
    }
}

// Writes the edited record into the current record of cAlias without the register check. The
// current company's globals follow when that company is the one written.
bool storeCompany(const std::string& cAlias, const DescPtr& d) {
    if (!d || !d->session || !d->session->buffer) return false;
    auto* edit = dynamic_cast<AziEdit*>(d->session->buffer);
    if (!edit) return false;
    dbf::Area a = dbf::area(cAlias);
    const AziendaRecord rec = edit->record();
    if (!writeAzienda(a, rec)) return false;
    if (current().code() == rec.ACODAZI) loadCompanyGlobals(rec);
    return true;
}

bool printCompanyList(const DescPtr& d, bool lPreview) {
    auto* b = d->brw();
    dbf::Area a = d->area();
    if (!b || !a) return false;
    ListReport r;
    r.name = d->wnd() ? d->wnd()->GetText() : listTitle("Aziende", long(a.recCount()));
    r.title1 = r.name;
    r.headerLeft = reportDate();
    r.columns = {{"Nominativo", 30}, {"Codice", 6, true}, {"Indirizzo", 20}, {"Citta'", 20}};
    // The list's record is remembered so the browse can return to it after the whole table has
    // been read.
    const uint32_t rec = a.recNo();
    (void)a.goTop();
    r.nextLine = [&a](std::vector<std::string>& out) {
        if (a.eof()) return false;
        // A line holds the name, the code without blanks, the street with one leading blank, and
        // the town.
        out = {nominativo(a), alltrim(code(a)), " " + rtrim(field(a, "VIA")), rtrim(field(a, "CITTA"))};
        (void)a.skip(1);
        return true;
    };
    bufferLines(r);   // the list is back on its record while the print runs
    (void)a.goTo(rec);
    b->UpStable();
    b->Display();
    return printList(r, lPreview);
}

// Asks for the company whose tables a new company copies. It answers 0 when the dialog is
// cancelled, the field is blank, or the code is 0. The field refuses negatives.
long chooseCompanyToCopy() {
    core::TDialog::NewArgs n;
    n.nTop = 9.5;
    n.nLeft = 20;
    n.nBottom = 17.5;
    n.nRight = 63;
    n.cCaption = "Creazione Nuova Azienda";
    n.oFont = core::TFont::New("Arial", 0, 18, true);
    auto dlg = core::TDialog::New(n);
    core::TSay::New(dlg.get(), {.nRow = 0.5, .nCol = 6, .cText = "COPIA ARCHIVI DALL' AZIENDA", .nWidth = 270,
                                .nHeight = 12});
    Value source{int64_t(0)};
    TGet::New({.nRow = 1.4, .nCol = 12, .bSetGet = bindValue(source), .oWnd = dlg.get(), .nWidth = 60, .nHeight = 14,
               .cPicture = programSettings().pictures.code,
               .bValid = [](TGet& g) {
                   Value v = g.Value_();
                   return !v.isNumber() || v.asDecimal() >= 0;
               },
               .oFont = core::TFont::New("Lucida Console", 0, 18)});
    auto bmp = controls::TBitmap::New({.nRow = 0.6, .nCol = 1, .nWidth = 24, .nHeight = 24, .cResName = "AZI_GET",
                                   .lNoBorder = true, .oWnd = dlg.get()});
    bmp->lTransparent = true;
    bool accepted = false;
    // The confirm row sets accepted only when the user confirms.
    core::ConfirmRow(dlg.get(), {.nRow = 2.3, .nCol = 8, .nWidth = 55, .nHeight = 16, .nGap = 11}, accepted);
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    dlg->ActivateDialog(act);
    if (!accepted || !source.isNumber()) return 0;
    const int64_t n2 = source.asDecimal().toInt64();
    return n2 > 0 ? long(n2) : 0;
}

// Lets the user pick a company by code or by name and opens it through selectCompany. The table is
// opened under its own alias and closed on every path out.
bool chooseCompany() {
    const std::string tit = programSettings().title;
    RegisterSpec spec = aziendeSpec();
    DescPtr d = makeDesc(spec);
    d->cAlias = dbf::openTableAlias(spec.table);
    dbf::Area a = dbf::area(d->cAlias);
    if (!a) return false;
    if (!(a.setOrder(1) && a.goTop() && !a.eof())) {
        msgAlert("NESSUNA AZIENDA PRESENTE IN ARCHIVIO !", tit);
        a.close();
        return false;
    }
    std::string text(30, ' ');
    // The search text starts as 30 blanks, which is the width of the search field.
    if (!MSGCERCA("Seleziona Azienda", "Azienda da ricercare:", text, "SLZ_GET")) {
        a.close();
        return false;
    }
    // A code typed whole is chosen at once; anything else is a name.
    SearchKey k = searchKey(text, CodeKind::Number);
    bool chosen = false;
    (void)seekSearch(a, k);   // soft; past the end: the last record
    if (k.byCode && !a.eof()) {
        Value v = a.get("CODAZI");
        // Only an exact code match counts. A soft seek can stop on a nearby code, for example 12
        // when 11 was typed.
        chosen = v.isNumber() && k.key.isNumber() && v.asDecimal() == k.key.asDecimal();
    }
    if (!chosen) {
        // The picker: Enter or a double click chooses; other keys only move.
        core::TDialog::NewArgs n;
        n.cCaption = "Archivio Aziende";
        n.nWidth = 740;
        n.nHeight = 400;
        n.oIcon = d->oIcon;
        n.oFont = core::TFont::New("Arial", 0, 20);
        auto dlg = core::TDialog::New(n);
        d->oWnd = dlg;
        // The picker uses a narrower name column (35) than the list window (40).
        auto list = makeRegisterList(dlg.get(), d, columns(35), true, 6, 6, 364, 194);
        core::TDialog* dp = dlg.get();
        list->bKeyDown = [&chosen, dp](int key, unsigned) {
            if (key == kit::VK_RETURN) {
                chosen = true;
                dp->End();
            }
            return Value();
        };
        list->bLDblClick = [&chosen, dp](int, int, unsigned, core::TWindow&) {
            chosen = true;
            dp->End();
            return Value();
        };
        core::TDialog::DlgActivateArgs act;
        act.lCentered = true;
        act.bInit = [l = list.get(), dp](core::TWindow&) {
            const kit::RECT r = dp->GetCliRect();
            // The list fills the client area less 6-unit margins. Each side is at least 50.
            l->Move(6, 6, std::max(r.width() - 12, 50), std::max(r.height() - 12, 50));
            l->SetFocus();
            return Value(false);
        };
        dlg->ActivateDialog(act);
        // The descriptor drops the picker's browse and window once the dialog has closed.
        d->oBrw.reset();
        d->oWnd.reset();
        // A choice made on the end of the table is no company.
        chosen = chosen && !a.eof();
    }
    if (!chosen) {
        a.close();
        return false;
    }
    const AziendaRecord rec = readAzienda(a);
    a.close();
    // The record is read before the table is closed, because selectCompany needs only its code and
    // name.
    return core::showTold(selectCompany(rec.ACODAZI, companyName(rec)), tit);
}

void registerAziendeRoutines() {
    // The company routines of the company module are entered first, then the ones that show their
    // outcome to the user.
    registerCompanyRoutines();
    // The current company's routines that have something to tell.
    registerRoutine("AZI_CHK", [](std::span<const Value>) {
        return Value(core::showTold(restoreLastCompany(), programSettings().title));
    });
    registerRoutine("AZI_VARCHK", [](std::span<const Value>) {
        return Value(core::showTold(checkCompanySettings(), programSettings().title));
    });
    registerRoutine("AZI_DIR", [](std::span<const Value> a) {
        const long code = a.size() > 0 && a[0].isNumber() ? long(a[0].asDecimal().toInt64()) : 0;
        const std::string name = a.size() > 1 && a[1].isText() ? a[1].asText() : std::string();
        (void)core::showTold(openCompany(code, name), programSettings().title);   // told; the routine's answer is always true
        return Value(true);
    });
    // The company module calls this closer when it needs the current company's windows closed.
    companyUi().closeCompanyWindows = closeCompanyWindows;
    registerRoutine("AZI_BRW", [](std::span<const Value>) { return Value(companiesWindow()); });
    registerRoutine("AZI_GET", [](std::span<const Value> a) {
        const int mode = a.size() > 0 && a[0].isNumber() ? int(a[0].asDecimal().toInt64()) : 0;
        auto d = a.size() > 1 ? descOf(a[1]) : nullptr;
        // A missing or unrecognised descriptor answers false without opening a dialog.
        return Value(d ? companyDialog(mode, d) : false);
    });
    registerRoutine("AZI_REPL", [](std::span<const Value> a) {
        auto d = a.size() > 1 ? descOf(a[1]) : nullptr;
        return Value(a.size() > 0 && a[0].isText() && storeCompany(a[0].asText(), d));
    });
    registerRoutine("AZI_SRC", [](std::span<const Value> a) {
        auto d = a.size() > 0 ? descOf(a[0]) : nullptr;
        const int key = a.size() > 1 && a[1].isNumber() ? int(a[1].asDecimal().toInt64()) : 0;
        return Value(d ? searchRegister(d, key) : false);
    });
    registerRoutine("AZI_REG", [](std::span<const Value> a) {
        const int mode = a.size() > 0 && a[0].isNumber() ? int(a[0].asDecimal().toInt64()) : 0;
        auto d = a.size() > 1 ? descOf(a[1]) : nullptr;
        return Value(d ? saveCompany(mode, d) : false);
    });
    registerRoutine("AZI_STA", [](std::span<const Value> a) {
        auto d = a.size() > 0 ? descOf(a[0]) : nullptr;
        return Value(d && printCompanyList(d, a.size() > 1 && a[1].isLogical() && a[1].asBool()));
    });
    // The routine answers the chosen code, or 0 when nothing was chosen.
    registerRoutine("AZI_COPY", [](std::span<const Value>) { return Value(int64_t(chooseCompanyToCopy())); });
    registerRoutine("AZI_SEL", [](std::span<const Value>) { return Value(chooseCompany()); });
    registerRoutine("AZI_DEL", [](std::span<const Value> a) {
        const long code = a.size() > 0 && a[0].isNumber() ? long(a[0].asDecimal().toInt64()) : 0;
        auto r = removeCompany(code);
        (void)core::showFailure(r, kCaption);
        // Any failure has already been shown, so the routine answers true in every case.
        return Value(true);
    });
}

}  // namespace ctb::company::ui
