/*
 * Implements the appointments agenda on the generic register machinery and enters its four
 * routines by code. The routine table passes loosely typed arguments, which each lambda checks
 * before calling the typed function. The dialog edits a typed agenda buffer through a
 * RecordDialog, and storeAppointment later finds that buffer through the descriptor's session to
 * write it. The due list is built once from dueAppointments and shown in a browse that reads its
 * rows from a shared array.
 */
#include "company/ui/agenda.h"

#include "browse/wbrowse.h"
#include "company/agenda.h"
#include "core/dialog.h"
#include "core/kitctrls.h"
#include "core/resources.h"
#include "core/window.h"
#include "registers/dialogs.h"
#include "registers/listprint.h"
#include "registers/regwindow.h"
#include "rt/routines.h"
#include "rt/text.h"

namespace ctb::company::ui {

using namespace registers;
using controls::TGet;

namespace {

// A missing argument, or one that is not a number, gives 0.
int intArg(std::span<const Value> a, size_t i) {
    return a.size() > i && a[i].isNumber() ? int(a[i].asDecimal().toInt64()) : 0;
}

}  // namespace

// Columns and report columns come from the agenda register's definition. A null window means the
// table window could not open.
bool agendaWindow() {
    XbrwArgs a;
    a.cFile = agendaFile();
    a.aCols = xbrwColumns(agendaRegister().def);
    a.cPrefix = "AGIM";
    a.cTitle = "Agenda Impegni";
    a.lFeminine = true;
    a.cSearch = "AUTO";
    a.aRptCols = {1, 2, 3};
    return openTableWindow(a) != nullptr;
}

bool appointmentDialog(int nMode, const std::string& cTitle, const Value& oButton, XbrwPtr p) {
    // A context carried by the button replaces the one passed in. With neither, there is nothing
    // to edit.
    if (auto fromButton = xbrwOf(oButton)) p = fromButton;
    if (!p) return false;
    // The buffer is filled from the current record by the read callback that RecordDialog calls.
    TypedBuffer<AgendaBuffer> edit(agendaRegister());
    RecordDialog dlg;
    RecordDialog::Args a;
    a.nMode = nMode;
    a.desc = p;
    a.buffer = &edit;
    a.nBottom = 15.2;
    a.nRight = 91;
    a.tabs = {" Agenda Impegni "};
    a.title = cTitle;
    a.icon = "AGIM_ICO";
    a.read = [&edit](const dbf::Area& area) { edit.read(area); };
    // A failed Open is what makes modes 2-4 answer false when there is no current record.
    if (!dlg.Open(a)) return false;
    auto font = core::TFont::New("Lucida Console", 0, 18);
    // An empty due date cannot leave its field.
    auto date = dlg.field(1, 0.1, "SCADENZA", 60, bindDate(edit.b.ASCADENZA), "", 60, [&dlg](TGet& g) {
        // Outside the editing modes the date is not checked, so viewing or deleting an appointment
        // with no date can still leave the field.
        if (!dlg.editable()) return true;
        Value v = g.Value_();
        return v.isDate() && !v.asDate().empty();
    });
    auto des1 = dlg.field(1, 1.7, "DESCRIZIONE", 60, bindText(edit.b.ADES1), "", 280);
    auto des2 = dlg.field(1, 2.5, "", 60, bindText(edit.b.ADES2), "", 280);
    for (auto* g : {date.get(), des1.get(), des2.get()}) g->SetFont(font);
    auto box = core::TCheckBox::New(dlg.page(1), {.nRow = formFieldRow(0.2), .nCol = 32.5,
                                                  .cCaption = "Ripetizione Impegno Annuale",
                                                  .bSetGet = bindBool(edit.b.ARIPETI), .nWidth = 150, .nHeight = 10});
    box->SetFont(core::TFont::New("Arial", 0, 18, true));
    // The check box is bound directly, so in the read-only modes it is disabled explicitly.
    if (!dlg.editable()) box->Disable();
    return dlg.Run();
}

bool storeAppointment(const std::string& cAlias, const DescPtr& p) {
    // The buffer exists only while an appointment dialog's session is attached to the descriptor.
    if (!p || !p->session || !p->session->buffer) return false;
    auto edit = p->session->buffer->typedEdit();
    // The typed edit supplies the writer that stores the buffer's fields into the area.
    if (!edit || !edit->write) return false;
    dbf::Area a = dbf::area(cAlias);
    return edit->write(a);
}

bool showDueAppointments(Date today) {
    const std::vector<DueAppointment> due = dueAppointments(today);
    // With nothing due no dialog is shown, and the answer is still true.
    if (due.empty()) return true;
    const std::string title = imminentTitle(today);
    core::TDialog::NewArgs n;
    n.cCaption = title;
    n.nWidth = 900;
    n.nHeight = 397;
    n.oIcon = core::TIcon::New("AGIM_ICO");
    n.oFont = core::TFont::New("Arial", 0, 20);
    auto dlg = core::TDialog::New(n);
    auto rows = std::make_shared<Array>();
    // Each row is a two-cell array holding the due date as text and the description.
    for (const DueAppointment& d : due) rows->push_back(Value(Array{Value(d.due.toString()), Value(d.text)}));
    browse::TWBrowse::NewArgs b;
    b.oWnd = dlg.get();
    b.lPixel = true;
    // Dialog units (about two pixels each).
    b.nRow = 4;
    b.nCol = 4;
    b.nWidth = 440;
    b.nHeight = 180;
    b.aHeaders = {"Scadenza", "Descrizione"};
    b.aColSizes = {100, 500};
    // The browse asks for the line at its 1-based position nAt. A position outside the rows, for
    // example on an empty list, gives two empty cells.
    b.bLine = [rows](browse::TWBrowse& w) {
        const long at = w.nAt;
        if (at < 1 || at > long(rows->size())) return std::vector<Value>{Value(std::string()), Value(std::string())};
        const Array& r = (*rows)[size_t(at - 1)].asArray();
        return std::vector<Value>(r.begin(), r.end());
    };
    auto list = browse::TWBrowse::New(b);
    list->SetArray(rows);
    list->nLineStyle = 3;
    // A double click prints the list shown as a report titled like the dialog.
    list->bLDblClick = [title](int, int, unsigned, core::TWindow& w) {
        std::string t1, t2;
        // listTitles splits the title into two parts, t1 and t2.
        listTitles(title, t1, t2);
        // With the installation's business name, it is the subtitle.
        if (auto* l = dynamic_cast<browse::TWBrowse*>(&w)) l->Report(title, true, t2.empty() ? "" : t1);
        return Value();
    };
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    dlg->ActivateDialog(act);
    return true;
}

bool showDueAppointments() { return showDueAppointments(Date::today()); }

void registerAgendaRoutines() {
    registerRoutine("AGIM_BRW", [](std::span<const Value>) { return Value(agendaWindow()); });
    registerRoutine("AGIM_GET", [](std::span<const Value> a) {
        // The second argument is the title; without it the dialog has an empty title.
        const std::string title = a.size() > 1 && a[1].isText() ? a[1].asText() : "";
        return Value(appointmentDialog(intArg(a, 0), title, a.size() > 2 ? a[2] : Value(),
                              a.size() > 3 ? xbrwOf(a[3]) : nullptr));
    });
    registerRoutine("AGIM_REPL", [](std::span<const Value> a) {
        // Needs at least two arguments, the first being the alias as text. Otherwise the answer is
        // false without writing.
        return Value(a.size() > 1 && a[0].isText() && storeAppointment(a[0].asText(), descOf(a[1])));
    });
    registerRoutine("AGIM_IMM", [](std::span<const Value>) { return Value(showDueAppointments()); });
}

}  // namespace ctb::company::ui
