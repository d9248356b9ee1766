// The dialogs of the statutory books and the playing of their pages on the
// printer of the page commands (preview on): "Stampa Prima Nota" through the
// report engine, the VAT register, the general journal book and the costs
// and revenues listing drawn page by page as the domain writes them.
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

// STA_PNT: the dialog; STA2_PNT: the listing (false when nothing was shown).
bool STA_PNT();
bool STA2_PNT(const ListingChoice& c);

// STA_RGIVA: the dialog; STA3_RGIVA: the print run.
bool STA_RGIVA();
bool STA3_RGIVA(const RegisterChoice& c);

// STA_LBGIO / STA_COSRI: the dialogs; STA2_LBGIO / STA2_COSRI the runs (false
// when no printer could be opened or the book was not printed).
bool STA_LBGIO();
bool STA_COSRI();
bool printBookRun(const BookChoice& c);

}  // namespace ctb::books::ui
