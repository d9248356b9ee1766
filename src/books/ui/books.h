// The dialogs of the statutory books and the playing of their pages on the
// printer of the page commands (preview on): "Stampa Prima Nota" through the
// report engine, the VAT register, the general journal book and the costs
// and revenues listing drawn page by page as the domain writes them.
// Routine codes: STA_PNT -> journalListingDialog, STA2_PNT -> printJournalListing, STA_RGIVA -> vatRegistersPrintDialog, STA3_RGIVA -> printVatRegisters, STA_LBGIO -> journalBookDialog, STA_COSRI -> costsRevenuesBookDialog.
#pragma once

#include <memory>
#include <vector>

#include "books/bookpages.h"
#include "books/journalbook.h"
#include "books/listing.h"
#include "books/vatregister.h"
#include "print/printer.h"

namespace ctb::books::ui {

// One page of a book, handed on by the domain as it is complete, through the
// shared page player (`vat::ui::playPages`): `p` is the printer of the page
// commands (PRINTBEGIN's); a text of font i with fonts[i], blank texts left out.
void playPage(print::TPrinter& p, vat::PrintPage&& page, const std::vector<std::shared_ptr<core::TFont>>& fonts);
std::vector<std::shared_ptr<core::TFont>> printerFonts(print::TPrinter& p, const std::vector<FontSpec>& specs);

// journalListingDialog: the dialog; printJournalListing: the listing (false when nothing was shown).
bool journalListingDialog();
bool printJournalListing(const ListingChoice& c);

// vatRegistersPrintDialog: the dialog; printVatRegisters: the print run.
bool vatRegistersPrintDialog();
bool printVatRegisters(const RegisterChoice& c);

// journalBookDialog / costsRevenuesBookDialog: the dialogs; printBookRun the runs (false
// when no printer could be opened or the book was not printed).
bool journalBookDialog();
bool costsRevenuesBookDialog();
bool printBookRun(const BookChoice& c);

}  // namespace ctb::books::ui
