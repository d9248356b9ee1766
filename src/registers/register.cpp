#include "registers/register.h"
#include "core/mainframe.h"
#include "registers/regwindow.h"

#include <array>

#include "browse/wbrowse.h"
#include "core/menu.h"
#include "core/window.h"
#include "dbf/helpers.h"
#include "kit/messages.h"
#include "registers/dialogs.h"
#include "registers/listprint.h"
#include "rt/globals.h"
#include "rt/prompt.h"
#include "rt/routines.h"
#include "rt/clock.h"
#include "rt/result.h"
#include "rt/settings.h"
#include "rt/text.h"

namespace ctb::registers {

namespace {

std::string prgTit() { return programSettings().title; }

Value call(const std::string& name, std::vector<Value> args) { return callRoutine(name, args); }

bool isLetterOrDigit(int k) { return (k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9'); }

// The list shows the table again after a change of record or order.
void refreshList(const DescPtr& d) { d->refreshView(); }

void closeOwner(const DescPtr& d) {
    if (auto* w = d->wnd()) w->End();
}

// The list's own report of the window (no print routine in the descriptor).
void ownReport(const DescPtr& d, bool preview) {
    auto* b = d->brw();
    if (!b) return;
    std::vector<int> cols;
    for (size_t i = 1; i <= b->aHeaders.size(); ++i) cols.push_back(int(i));
    (void)printListColumns(d, preview, cols);   // false: no device; the report said why
}

void runPrint(const DescPtr& d, bool preview) {
    if (d->cPrint.empty()) ownReport(d, preview);
    else (void)callPrint(d, preview);
}

}  // namespace

core::TWindow* RegisterDesc::wnd() const { return oWnd.lock().get(); }
browse::TWBrowse* RegisterDesc::brw() const { return oBrw.lock().get(); }
void RegisterDesc::refreshView() {
    if (auto* b = brw()) {
        b->UpStable();
        b->Display();
    }
    if (auto* w = wnd(); w && !cTitle.empty()) {
        const std::string t = countTitle();
        if (w->GetText() != t) w->SetText(t);
    }
}

std::string RegisterDesc::countTitle() const {
    dbf::Area a = area();
    // The records listed: deleted ones (still in the file) not counted.
    const long n = a ? long(a.keyCount()) : 0;
    return cTitle + " - [ " + countText(n) + " " + cCountWord + " ]";
}

DescPtr descOf(const Value& v) {
    if (!v.isObject()) return nullptr;
    return std::dynamic_pointer_cast<RegisterDesc>(v.asObject());
}
Value descValue(const DescPtr& d) { return Value(std::shared_ptr<Object>(d)); }

Value callGet(const DescPtr& d, int nMode) {
    return call(d->cPrefix + "GET", {Value(int64_t(nMode)), descValue(d)});
}
Value callRepl(const DescPtr& d) { return call(d->cPrefix + "REPL", {Value(d->cAlias), descValue(d)}); }
Value callPrint(const DescPtr& d, bool lPreview) { return call(d->cPrint, {descValue(d), Value(lPreview)}); }
Value callSearch(const DescPtr& d, int nKey) {
    if (nKey) return call(d->cSearch, {descValue(d), Value(int64_t(nKey))});
    return call(d->cSearch, {descValue(d)});
}

void toggleOrder(const DescPtr& d) {
    dbf::Area a = d->area();
    if (!a) return;
    (void)a.setOrder(a.order() == 2 ? 1 : 2);   // an order the index lacks leaves the current one
    refreshList(d);
}

bool listKey(const DescPtr& d, int nKey) {
    using namespace kit;
    // The family's routines answer true or "no current record": nothing the handler acts on.
    switch (nKey) {
    case VK_F1: case VK_INSERT: (void)callGet(d, kNew); break;
    case VK_F2: (void)callGet(d, kModify); break;
    case VK_F3: case VK_DELETE: (void)callGet(d, kDelete); break;
    case VK_F4: (void)callGet(d, kShow); break;
    case VK_F5: runPrint(d, true); break;
    case VK_F6: runPrint(d, false); break;
    case VK_F8: if (!d->cSearch.empty()) (void)callSearch(d); break;
    case VK_SPACE: toggleOrder(d); break;
    default:
        if (isLetterOrDigit(nKey) && !d->cSearch.empty()) (void)callSearch(d, nKey);
    }
    return true;
}

bool pickerKey(const DescPtr& d, int nKey) {
    using namespace kit;
    // As in listKey, the routines' answers need no action here.
    bool chosen = false;
    switch (nKey) {
    case VK_F1: case VK_INSERT: (void)callGet(d, kNew); break;
    case VK_F2: (void)callGet(d, kModify); break;
    case VK_F3: case VK_DELETE: (void)callGet(d, kDelete); break;
    case VK_F4: (void)callGet(d, kShow); break;
    case VK_F8: if (!d->cSearch.empty()) (void)callSearch(d); break;
    case VK_SPACE: toggleOrder(d); break;
    case VK_RETURN:
        chosen = true;
        d->lChosen = true;
        closeOwner(d);
        break;
    default:
        if (isLetterOrDigit(nKey) && !d->cSearch.empty()) (void)callSearch(d, nKey);
    }
    if (nKey != VK_RETURN) d->lChosen = false;
    return chosen;
}

bool printOnlyKey(const DescPtr& d, int nKey) {
    if (nKey == kit::VK_F5) runPrint(d, true);
    else if (nKey == kit::VK_F6) runPrint(d, false);
    return false;
}

namespace {

using Item = std::function<void()>;
struct PopItem {
    std::string prompt, bitmap;
    Item action;   // empty: separator
};

void popup(const DescPtr& d, int nRow, int nCol, const std::vector<PopItem>& items) {
    auto* b = d->brw();
    auto menu = core::TMenu::New(true, nullptr, true);
    for (const PopItem& it : items) {
        if (!it.action) {
            menu->AddSeparator();
            continue;
        }
        Item act = it.action;
        menu->AddItem(it.prompt, [act](core::TMenuItem&) { act(); return Value(); }, {}, it.bitmap);
    }
    menu->Activate(nRow, nCol, b ? static_cast<core::TWindow*>(b) : d->wnd());
}

}  // namespace

// The menu items run the same routines as the keys; their answers need no action.
bool listMenu(const DescPtr& d, int nRow, int nCol) {
    std::vector<PopItem> items{
        {"&Nuovo\tF1", "161", [d] { (void)callGet(d, kNew); }},
        {"&Modifica\tF2", "162", [d] { (void)callGet(d, kModify); }},
        {"&Cancella\tF3", "163", [d] { (void)callGet(d, kDelete); }},
        {"M&ostra\tF4", "164", [d] { (void)callGet(d, kShow); }},
        {},
        {"&Anteprima\tF5", "165", [d] { runPrint(d, true); }},
        {"&Stampa\tF6", "166", [d] { runPrint(d, false); }},
        {},
    };
    if (!d->cSearch.empty()) {
        items.push_back({"&Ricerca\tF8", "167", [d] { (void)callSearch(d); }});
        items.push_back({});
    }
    items.push_back({"Chi&udi\tCTRL+F4", "169", [d] { closeOwner(d); }});
    popup(d, nRow, nCol, items);
    return true;
}

bool pickerMenu(const DescPtr& d, int nRow, int nCol) {
    d->lChosen = false;
    bool chosen = false;
    std::vector<PopItem> items{
        {"&Nuovo\tF1", "161", [d] { (void)callGet(d, kNew); }},
        {"&Modifica\tF2", "162", [d] { (void)callGet(d, kModify); }},
        {"&Cancella\tF3", "163", [d] { (void)callGet(d, kDelete); }},
        {"M&ostra\tF4", "164", [d] { (void)callGet(d, kShow); }},
        {},
        {"&Ricerca\tF8", "167", [d] { if (!d->cSearch.empty()) (void)callSearch(d); }},
        {},
        {"&Seleziona\tINVIO", "168", [d, &chosen] {
             chosen = true;
             d->lChosen = true;
             closeOwner(d);
         }},
    };
    popup(d, nRow, nCol, items);
    return chosen;
}

bool printOnlyMenu(const DescPtr& d, int nRow, int nCol) {
    popup(d, nRow, nCol,
          {{"&Anteprima\tF5", "165", [d] { runPrint(d, true); }},
           {"&Stampa\tF6", "166", [d] { runPrint(d, false); }},
           {},
           {"Chi&udi\tCTRL+F4", "169", [d] { closeOwner(d); }}});
    return false;
}

// ---- search ---------------------------------------------------------------------------

SearchKey searchKey(const std::string& text, CodeKind codeKind) {
    SearchKey k;
    const std::string t = alltrim(text);
    bool digits = !t.empty() && t.size() <= 18;
    for (char c : t) digits = digits && c >= '0' && c <= '9';
    if (digits && t.find_first_not_of('0') != std::string::npos) {
        k.byCode = true;
        if (codeKind == CodeKind::Text) k.key = Value(t);
        else k.key = Value(*Decimal::parse(t));
        return k;
    }
    k.key = Value(upper(t));
    return k;
}

Result<bool> seekSearch(dbf::Area& a, const SearchKey& k) {
    const int order = a.order();
    const uint32_t rec = a.recNo();
    (void)a.setOrder(k.byCode ? 1 : 2);   // a table without that order keeps its own
    // The text sought as a value of the order's key (a code typed for a
    // numeric key is a number): one that is none is said, nothing moves.
    Result<Value> key = records::seekValue(a, k.key);
    if (!key) {
        (void)a.setOrder(order);
        (void)a.goTo(rec);
        return key.status();
    }
    (void)a.goTop();                       // an empty table: the seek below finds nothing either
    (void)a.seek(*key, true);              // a miss stops on the next key: wanted
    if (a.eof()) (void)a.goBottom();       // an empty table stays at its end
    return !a.eof();
}

bool searchRegister(const DescPtr& d, int nKey, const std::string& cBitmap) {
    std::string text(30, ' ');
    if (nKey) text[0] = char(nKey);
    const std::string bitmap = cBitmap.empty() ? d->cPrefix + "GET" : cBitmap;
    if (!MSGCERCA("Ricerca " + d->cSingular, d->cSingular + " da ricercare:", text, bitmap, d->oIcon)) return true;
    if (auto* b = d->brw()) b->GoTop();
    dbf::Area a = d->area();
    if (!a) return true;
    // Not found: the list shows where the seek stopped.
    if (Result<bool> r = seekSearch(a, searchKey(text, d->code.kind)); !r) msgAlert(r.message(), "Ricerca " + d->cSingular);
    refreshList(d);
    return true;
}

// ---- save -----------------------------------------------------------------------------

Value proposeCode(const DescPtr& d) {
    dbf::Area a = d->area();
    return records::nextCode(a, d->code);
}

namespace {

// How the save writes the dialog's values: a typed buffer through its
// register, any other through the register's writer routine by name.
records::Edit editOf(const DescPtr& d) {
    EditSession* s = d->session;
    EditBuffer* b = s ? s->buffer : nullptr;
    if (b)
        if (auto typed = b->typedEdit()) return *typed;
    records::Edit e;
    if (b) {
        e.code = [b] { return b->code(); };
        e.setCode = [b](const Value& v) { b->setCode(v); };
    }
    e.write = [d](dbf::Area&) {
        const Value ok = callRepl(d);
        return !(ok.isLogical() && !ok.asBool());
    };
    return e;
}

// The record lock of the record being saved was refused (not the table's
// append lock): asked once, then tried again for a while, as lockCurrentRecord does.
bool recordBusy(const Status& st) { return st.message == records::recordBusyText(); }

constexpr double kRetrySeconds = 5.0;
constexpr double kRetryPause = 0.1;

}  // namespace

bool saveDialogRecord(int nMode, const DescPtr& d) {
    dbf::Area a = d->area();
    if (!a || nMode < kNew || nMode > kDelete) return false;
    const std::string tit = prgTit();
    records::RegisterDef def;
    def.singular = d->cSingular;
    def.plural = d->cPlural;
    def.feminine = d->lFeminine;
    def.code = d->code;
    const records::Edit edit = editOf(d);
    records::Opened opened;
    if (EditSession* s = d->session) opened = {s->recNo, s->original};
    records::SaveOptions opt;
    double retryUntil = -1;   // retrying a busy record silently until then
    for (;;) {
        Result<records::Saved> r = records::saveRecord(a, def, nMode, edit, opened, opt);
        if (r) {
            d->refreshView();
            if (nMode == kNew) {
                if (!r->proposed.isNil())
                    msgInfo("Il codice " + records::codeText(r->proposed) +
                                " \xE8 stato preso da un altro utente nel frattempo.\r" + d->cSingular +
                                " " + records::agreed("salvato", d->lFeminine) + " con il codice " + records::codeText(r->code) + ".",
                            tit);
                msgInfo(d->cSingular + " " + records::agreed("Salvato", d->lFeminine) + " !", tit);
            } else if (nMode == kModify) {
                msgInfo("Modifiche Salvate !", tit);
            } else {
                msgInfo(d->cSingular + " " + records::agreed("Cancellato", d->lFeminine) + " !", tit);
            }
            return true;
        }
        switch (r.fail()) {
        case Fail::Busy:
            if (recordBusy(r.status())) {
                if (retryUntil < 0) {
                    if (!msgRetryCancel(r.message(), "Modifica Record")) return false;
                    retryUntil = seconds() + kRetrySeconds;
                } else if (seconds() > retryUntil) {
                    return false;   // still taken: given up, as the user was told
                }
                sleepSeconds(kRetryPause);
                continue;
            }
            if (!msgRetryCancel(r.message(), nMode == kNew ? "Nuovo Record" : "Modifica Record")) return false;
            continue;
        case Fail::Changed:
            if (!msgNoYes(r.message() + "\r" +
                              (nMode == kDelete ? "Cancellarlo ugualmente ?" : "Sovrascrivere le sue modifiche ?"),
                          "Modifica Record"))
                return false;
            opt.overwrite = true;
            continue;
        default:
            // A code in use, a record deleted meanwhile, values refused, a
            // failed write (the table as before): the dialog stays open.
            msgStop(r.message(), tit);
            return false;
        }
    }
}

// ---- texts and layout -------------------------------------------------------------------

std::string TIPS(int n, const RegisterDesc& d) {
    switch (n) {
    case 1: return "[F1] " + records::agreed("Nuovo", d.lFeminine) + " " + d.cSingular;
    case 2: return "[F2] Modifica " + d.cSingular;
    case 3: return "[F3] Cancella " + d.cSingular;
    case 4: return "[F4] Mostra " + d.cSingular;
    case 5: return "[F5] Anteprima Stampa Elenco " + d.cPlural;
    case 6: return "[F6] Stampa Elenco " + d.cPlural;
    case 7: return "[F8] Ricerca " + d.cSingular;
    default: return "";
    }
}

std::string modeWord(int nMode, bool feminine) {
    switch (nMode) {
    case 1: return records::agreed("Nuovo", feminine);
    case 2: return "Modifica";
    case 3: return "Cancella";
    case 4: return "Visualizza";
    default: return "";
    }
}

double formLabelRow(double nRow) { return nRow + 0.45; }
double formFieldRow(double nRow) { return nRow * 1.15 + 0.5; }

int listColumnWidth(double nPercent) {
    return int(nPercent * core::mainClientWidth() / 100);
}

double dialogColumn(double nPercent) { return nPercent * 1024 / 100; }

Decimal NUMIT(const std::string& cText) {
    std::string t;
    for (char c : cText) t += c == ',' ? '.' : c == '.' ? ',' : c;
    // Group separators (now ",") are dropped; the text is read, never evaluated.
    std::string n;
    for (char c : t)
        if (c != ',') n += c;
    return Decimal::parse(alltrim(n)).value_or(Decimal());
}

}  // namespace ctb::registers
