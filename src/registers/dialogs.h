// The small dialogs many windows share: the wait box, the password prompt,
// the search prompt, the frame of a record dialog, the dialog fonts, the
// copies and month choices, a label + edit pair and the city triple.
// Routine codes: SAY_FONT -> labelFont, GET_FONT -> fieldFont, MESE_SEL -> askMonth.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/get.h"
#include "core/dialog.h"
#include "core/kitctrls.h"
#include "core/resources.h"
#include "rt/date.h"

namespace ctb::registers {

// A binding of an edit field to a text (or any value) the caller keeps.
controls::TGet::Binding bindText(std::string& s);
controls::TGet::Binding bindValue(Value& v);
controls::TGet::Binding bindDate(Date& d);
core::SetGetFn bindBool(bool& b);

// A child window of the main window (an MDI child of core::mainFrame()), or a top
// window of its own when there is no main window; showChild shows it.
std::shared_ptr<core::TWindow> mdiChildOrWindow(const core::TWindow::NewArgs& a);
void showChild(core::TWindow& w);

// The wait box: a modeless child of the main window (a top window without
// one), shown at once; the caller ends it (End) when the work is done.
std::shared_ptr<core::TWindow> BOXMSG(const std::string& cTitle, const std::string& cLine1,
                                      const std::string& cLine2 = "", const std::string& cLine3 = "",
                                      const std::string& cLine4 = "");
// Height in rows of the wait box for those lines.
double boxMsgRows(const std::string& cLine2, const std::string& cLine3, const std::string& cLine4);

// The password prompt.  With an expected password (a stored hash, or an
// older plain value): true when the entry matches it.  Without one: the
// administrator password; when none is set yet, the user is asked to
// choose one (typed twice) and true follows when it was stored.  An empty
// entry never passes.
bool PASSWORD(const std::string& cExpected = "");
// Asks for a new password typed twice; the password, or nothing when
// cancelled (an empty or mismatched entry is refused with a message).
std::optional<std::string> askNewPassword(const std::string& cTitle, const std::string& cPrompt);

// The search prompt: true when confirmed, cText then holds the entry (as
// long as it was given).
bool MSGCERCA(const std::string& cTitle, const std::string& cPrompt, std::string& cText,
              const std::string& cBitmap = "", std::shared_ptr<core::TIcon> oIcon = nullptr);

// Dialog fonts of record dialogs.
std::shared_ptr<core::TFont> labelFont();
std::shared_ptr<core::TFont> fieldFont();

// The frame of a record dialog: the dialog (not yet shown), its folder
// (nothing without tabs), the edit font.  bSave / bUpdate / bDelete run by
// the mode's button; without them the button only closes the dialog.
struct DialogFrame {
    std::shared_ptr<core::TDialog> oDlg;
    std::shared_ptr<core::TFolder> oFolder;
    std::shared_ptr<core::TFont> oGetFont;
};
DialogFrame DIALOG(double nWidth, double nHeight, const std::string& cTitle, std::shared_ptr<core::TIcon> oIcon,
                   const std::string& cPrefix, const std::vector<std::string>& aTabs, int nMode,
                   std::function<void()> bSave = {}, std::function<void()> bUpdate = {},
                   std::function<void()> bDelete = {}, const std::string& cBmpPrefix = "");

// Copies to print (1-999), -1 when cancelled.
int COPIE(const std::string& cTitle = "Copie da stampare", int nCopies = 1);
// A month 1-12, 0 when cancelled.
int askMonth(const std::string& cTitle = "Seleziona Mese");

// A label and its edit field on a form row of oParent; the edit is returned.
std::shared_ptr<controls::TGet> SAYGET(double nRow, const std::string& cLabel, int nLabelWidth,
                                       controls::TGet::Binding bValue, int nEditWidth, core::TWindow* oParent,
                                       const std::string& cPicture = "", std::function<bool(controls::TGet&)> bWhen = {},
                                       std::function<bool(controls::TGet&)> bValid = {});
// City, province and postcode on a form row; the city is checked by the
// city lookup ("COMUNE" in the routine table) when it is registered.
bool GETCIT(double nRow, std::string& cCity, std::string& cProvince, std::string& cPostcode, int nLabelWidth,
            core::TWindow* oParent, std::function<bool(controls::TGet&)> bWhen = {});

// The city lookup of a field through the routine table: COMUNE(oCity,
// oProvince, oPostcode) when registered; true.
bool cityLookup(controls::TGet* city, controls::TGet* province, controls::TGet* postcode);

}  // namespace ctb::registers
