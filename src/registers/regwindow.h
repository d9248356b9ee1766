// The three windows of a classic register: the list window (an MDI child
// with the seven-button bar and the list), the record dialog in its four
// modes, and the lookup picker (a modal dialog with the list, for choosing
// a record from another dialog).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/get.h"
#include "registers/dialogs.h"
#include "registers/register.h"

namespace ctb::browse {
class TWBrowse;
}

namespace ctb::registers {

// One column of a register list.
struct ListColumn {
    std::string header;
    double width = 10;        // list window: percent of the main window's width; picker: pixels
    bool right = false;       // right-aligned
    int order = 0;            // order a click on the header selects (0: none)
    std::function<std::string(const dbf::Area&)> cell;
};

// The text colour of a list's row from its record (empty: every row black).
using RowColor = std::function<kit::COLORREF(const dbf::Area&)>;

struct RegisterSpec {
    std::string table;        // the table file (path, or bare name in the current folder)
    std::string prefix;       // "CIT_"
    std::string singular, plural;
    bool feminine = false;    // the singular is a feminine noun: "Nuova Azienda"
    std::string icon;         // "CIT_ICO"
    CodeRule code;
    std::vector<ListColumn> columns;
    int listFont = 18;        // Arial size of the list
    bool print = true;        // prefix + "STA" prints the list
    bool search = true;       // prefix + "SRC" searches
    int order = 2;            // the order the list window opens in
    // The list window's title around its count of records, "PIANO DEI
    // CONTI - [ 30 Conti ]": empty, "ARCHIVIO " + plural in capitals and
    // the plural.
    std::string title, countWord;
    RowColor rowColor;
};

// The descriptor fields a spec gives (window, alias and list are set by
// the window that uses it).
DescPtr makeDesc(const RegisterSpec& spec);

// The columns of a typed register's list window (widths in percent of the
// main window, each cell after its list lead) and of its picker (the
// columns with a picker width, in pixels), from its one column list.
ListColumn listColumn(const records::Column& c, bool picker);
std::vector<ListColumn> listColumns(const records::RegisterDef& def);
std::vector<ListColumn> pickerColumns(const records::RegisterDef& def);
// The spec of a typed register's classic windows: table, names, code rule
// and columns from the definition.
RegisterSpec registerSpec(const records::RegisterDef& def, const std::string& prefix, const std::string& icon);

// The window title: "ARCHIVIO " + plural in capitals + " - [ " + count + " " + plural + " ]".
std::string listTitle(const std::string& plural, long count);
// A count as "@E 999,999,999" shows it, trimmed ("1.234").
std::string countText(long n);

// The list window of the register (prefix + "BRW"): the table opened
// shared in the spec's order (2: the names) at its first record, the list filling the window under
// the button bar.  The descriptor, or nullptr when the table could not be
// opened.
// Its title shows the records listed and follows every change shown.
DescPtr openListWindow(const RegisterSpec& spec);

// The descriptor of the register list window opened last (nullptr when
// it is closed).
DescPtr lastListWindow();

// A label and its edit field on form row `row` of a dialog page: the label
// at formLabelRow(row), the field at formFieldRow(row + 0.1), sizes in the dialog's
// units (about two screen pixels each).
struct FormField {
    core::TWindow* page = nullptr;
    double row = 0;
    std::string label;
    int labelWidth = 50;
    controls::TGet::Binding bind;
    std::string picture;
    int width = 50;
    std::function<bool(controls::TGet&)> valid, when;
    std::shared_ptr<core::TFont> font;   // the edit's font
    double labelCol = 1;                 // label column (label cells of 6 units)
};
std::shared_ptr<controls::TGet> formField(const FormField& f);

// The list of a register window or picker over the descriptor's table.
std::shared_ptr<browse::TWBrowse> makeRegisterList(core::TWindow* parent, const DescPtr& d,
                                                   const std::vector<ListColumn>& columns, bool percentWidths,
                                                   int top, int left, int width, int height,
                                                   const RowColor& rowColor = {});

// The record dialog of a register: title modeWord(mode) + " " + singular,
// the folder with its tabs, the mode's buttons running saveDialogRecord (the dialog
// closes only when the save went through) and "&ESCI".
class RecordDialog {
public:
    struct Args {
        int nMode = kShow;
        DescPtr desc;
        EditBuffer* buffer = nullptr;
        double nBottom = 16.7, nRight = 62.5;   // dialog rows and columns
        std::vector<std::string> tabs;
        std::string title;                      // empty: modeWord(mode) + " " + singular
        std::string icon;                       // empty: the descriptor's icon
        // Reads the current record into the buffer (modes 2-4).
        std::function<void(const dbf::Area&)> read;
    };
    // False when a mode 2-4 finds no current record (nothing opens).
    bool Open(const Args& a);
    ~RecordDialog();

    // The page of the n-th tab (from 1), or the dialog without tabs.
    core::TWindow* page(int n);
    core::TDialog* dialog() const { return frame_.oDlg.get(); }
    // A label and its edit field on form row `row` of a page; the field is
    // editable only in modes 1 and 2.
    std::shared_ptr<controls::TGet> field(int pageNo, double row, const std::string& label, int labelWidth,
                                          controls::TGet::Binding bind, const std::string& picture, int width,
                                          std::function<bool(controls::TGet&)> valid = {});
    // Shows the dialog (modal, centred) until it closes; true.
    bool Run();
    bool editable() const { return args_.nMode == kNew || args_.nMode == kModify; }
    int mode() const { return args_.nMode; }

private:
    Args args_;
    EditSession session_;
    DialogFrame frame_;
    int order_ = 0;
    uint32_t recNo_ = 0;
    bool saved_ = false;
    controls::TGet* first_ = nullptr;   // takes the focus when the dialog opens
    std::vector<std::shared_ptr<controls::TGet>> fields_;
};

// The lookup picker: a modal dialog titled "Archivio " + plural +
// " - F1=Ins - F2=Mod - F3=Can" with the list over the descriptor's table
// (already open and positioned).  Enter, a double click or "&Seleziona"
// choose the current record.  True when one was chosen (the table then
// stands on it).
struct PickerArgs {
    DescPtr desc;
    std::vector<ListColumn> columns;   // widths in pixels
    int nWidth = 500, nHeight = 298;   // dialog, pixels
    int listWidth = 244, listHeight = 142;   // dialog units (about two pixels each)
    int fontSize = 20;
    RowColor rowColor;
};
bool runPicker(const PickerArgs& a);

}  // namespace ctb::registers
