// The journal list ("Elenco Prima Nota") on the generic table window, its
// "Verifica" button (the integrity check) and the list of entries with
// deferred VAT, with their progress boxes and prints.
// Routine codes: PNOTA_BRW -> journalWindow, PNOTA_SRC -> searchJournal, PNOTA_BUT1 -> runJournalCheck, ELE_IVASOSP -> deferredVatList, ERRORI -> printErrorList.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ctb::registers {
class XbrwArg;
}

namespace ctb::journal::ui {

// Opens the journal list; true.
bool journalWindow();
// The list's search (F8 or a key typed in the list): a number sought as an
// entry number ("REGISTRAZIONE") or a protocol ("PROTOCOLLO", the default);
// the list stays in that order.  True.
bool searchJournal(const std::shared_ptr<registers::XbrwArg>& p);
// The integrity check with its progress box; the error lines, when there
// are any, printed to the preview.  True.
bool runJournalCheck();
// The deferred-VAT list with its progress box, printed to the preview;
// false when there is nothing to list.
bool deferredVatList();

// Prints lines of text under a heading to the preview (the error lists of
// the checks); false when no print device could be opened.
bool printErrorList(const std::vector<std::string>& lines, const std::string& heading = {});

// Enters PNOTA_BRW, PNOTA_BUT1, ELE_IVASOSP and the entry dialog PNOTA_GET
// in the routine table (the menu and the list's buttons call them by name).
void registerJournalListRoutines();

}  // namespace ctb::journal::ui
