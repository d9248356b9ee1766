// What the entry dialog computes, without any window: the totals and the
// difference it shows (from the very rows the posting engine writes), the
// VAT arithmetic of a VAT line, the balance of an account, the duplicate
// document question and the checks before saving.  The dialog is a thin
// shell over these.
// Routine codes: PNOTA_TOT -> entryTotals, PNOTA_TOTSDA -> accountBalance, PNOTA_SALDO -> accountBalanceLabel, PNOTA_CKDOC -> checkDuplicateDocument.
#pragma once

#include <functional>
#include <string>

#include "journal/entry.h"
#include "journal/pnota.h"
#include "journal/records.h"
#include "rt/decimal.h"
#include "rt/result.h"

namespace ctb::journal {

// PNOTA_UDATA: the registration date proposed to a new entry of `company`:
// the date of the last entry in date order, today when the journal is empty
// (or cannot be read).
Date lastEntryDate(const company::Company& company);

// ---- totals -----------------------------------------------------------------

// entryTotals: the totals of the buffer.
//  - ATOTIMP / ATOTIVA: taxable amounts and VAT of the VAT lines the engine
//    posts (a VAT code, counted once for each account the line names);
//    ADOCTOT = ATOTIMP + ATOTIVA.
//  - ATOTDA / ATOTAV: debit and credit of the rows the entry is written as
//    (buildRows), ADIFDA their difference: the same figure as the engine's
//    entryImbalance, so an entry shown balanced is posted balanced and a
//    line the engine would not post is not counted.
// `ctx`: the company's settings the rows depend on (buildContext).
void entryTotals(EntryBuffer& e, const BuildContext& ctx);

// ---- VAT arithmetic of one VAT line ------------------------------------------

// The amount typed in a VAT line (cell "IMPORTO").  On a retail-receipts
// register (`retail`, register type "C") it is the gross amount: the VAT is
// extracted and taxable + VAT equal it exactly; otherwise it is the taxable
// amount and the VAT is taxable x rate / 100.  The non-deductible VAT is
// VAT x share / 100.  Everything rounded to the cent, half away from zero.
void vatLineAmount(VatLine& l, const Decimal& typed, bool retail);
// The VAT typed over the computed one (cell "IMPOSTA"): the non-deductible
// VAT follows it with the line's share.
void vatLineVat(VatLine& l, const Decimal& vat);
// True for a register type of retail receipts.
bool isRetailRegister(const std::string& regTip);
// Why an amount typed in a VAT line is refused ("" when it is taken): a
// negative amount (a credit note has its own posting reason, its rows on
// the other sides).
std::string vatAmountRefusal(const Decimal& typed);
// Why a VAT typed over a line's is refused ("" when it is taken): negative,
// or other than 0 on a code with rate 0 (exempt, not taxable).
std::string vatTypedRefusal(const VatLine& l, const Decimal& typed);

// ---- a free row ----------------------------------------------------------------

// A free row whose amount was typed negative is the same movement on the
// other side: its debit and credit accounts change places and the amount
// turns positive.  A row stored negative would print "-100,00" under
// DARE; every row of the journal holds its amount positive.
void freeRowTakeSign(FreeRow& r);

// ---- balance of an account ------------------------------------------------------

// accountBalance: debit less credit of every row of the account in
// `company`'s journal (all dates).
[[nodiscard]] Result<Decimal> accountBalance(const company::Company& company, const std::string& account);
// The text of the balance label: the trimmed description, "  -  ", the
// currency sign, two blanks and the balance with PC_IMP; the sign is
// reversed for liabilities and revenues (CATBIL "P" or "R").
std::string balanceLabel(const std::string& description, const std::string& catbil, const Decimal& balance);
// accountBalanceLabel: the label text of an account of the company's chart
// ("" when the account is not in the chart or the journal cannot be read).
std::string accountBalanceLabel(const company::Company& company, const std::string& account);

// ---- duplicate document ---------------------------------------------------------

// The stored entry holding the same document as the buffer, if any: the
// same posting reason, document date and trimmed document number; or, on a
// VAT register, the same trimmed number on the same register in the year
// of the registration date (on a purchases register, of the same supplier,
// looked at once the supplier is known).
struct StoredDocument {
    int entry = 0;       // PNTNUM
    Date pntdel;
    Date docdel;
};
std::optional<StoredDocument> findSameDocument(const company::Company& company, const EntryBuffer& e);
// The question asked about it.
std::string duplicateDocumentQuestion(const EntryBuffer& e, const StoredDocument& found);
// On an entry just read: remembers its note in ONOTE when it is the note
// the program composed (from the document and the party), so that the save
// composes it again after a change of document; a note the user typed is
// left to the user.
void keepComposedNote(const company::Company& company, EntryBuffer& e);
// checkDuplicateDocument: true to accept the document number.  Only a new entry with a
// document number is looked at; a document already registered is asked
// about through `confirm` (true accepts; absent: No).  The entry dialog asks
// with No preselected under kDuplicateDocumentTitle.
inline constexpr const char* kDuplicateDocumentTitle = "Prima Nota";
bool checkDuplicateDocument(const company::Company& company, int mode, const EntryBuffer& e,
                            const std::function<bool(const std::string& question)>& confirm = {});

// ---- a new posting reason on a stored entry ---------------------------------------

// The posting reason of a stored entry changed in the dialog (edit mode).
// The entry keeps its rows, its number and its protocol, so the new reason
// must post to the same VAT register (or, like the old one, to none) and,
// when the entry names a customer or supplier, to the same kind of control
// account: otherwise the change is refused with the reason and the buffer
// is left as it was.  Accepted, the posting-reason part (description,
// templates, VAT and control accounts) is the new reason's, so the rows
// written name only its accounts.
Status changeStoredReason(const company::Company& company, EntryBuffer& e, int code);

// ---- saving -----------------------------------------------------------------------

// Whether the buffer may be handed to the posting engine in `mode`: a new
// entry without a posting reason is refused (nothing posted, no number
// drawn).
Status checkEntryForSave(PostMode mode, const EntryBuffer& e);

// A VAT document (a posting reason with a VAT register) whose register has
// no record for the year of the registration date is refused: it would get
// no protocol.  Looked at for a new entry and for a stored one moved to
// another year; the message says to create the year's registers.  The
// posting engine refuses such an entry too, whoever posts it.
Status checkVatRegisterForSave(const company::Company& company, PostMode mode, const EntryBuffer& e);

// The question a delete asks (its only one): "CANCELLARE LA REGISTRAZIONE
// Nr. 3 del 15-11-2026 ?".
std::string deleteQuestion(const EntryBuffer& e);

// What the dialog's "&SALVA" / "&AGGIORNA" / "&CANCELLA" do: the totals
// recomputed from the rows, the checks above (an interactive refusal is
// said in an alert), then the posting engine with the dialog's difference.
// An interactive delete first asks deleteQuestion through `opt.confirm`
// (No: Fail::Refused, nothing deleted).
[[nodiscard]] Status saveEntry(const company::Company& company, PostMode mode, EntryBuffer& e, const PostOptions& opt);

}  // namespace ctb::journal
