/*
 * Works out what the entry dialog needs around a save: the buffer's totals, the VAT split of typed
 * amounts, account balances summed from the journal rows, the search for an already registered
 * document, and the checks and questions asked before posting. Tables are opened through dbf::Area
 * inside each call and closed before it returns, so nothing is carried between calls. saveEntry
 * runs its steps in a fixed order (totals, reason check, VAT register check, archived-year
 * question, delete confirmation, then postEntry), and each refusal sets NOK to 0 before returning.
 */
#include "journal/entrycalc.h"

#include "journal/closedyear.h"

#include "accounts/chart.h"
#include "accounts/regiva.h"
#include "journal/causale.h"
#include "journal/readview.h"
#include "records/vocabulary.h"
#include "tables/fields.h"
#include "tables/keys.h"
#include "tables/locking.h"
#include "tables/textutil.h"
#include "rt/picture.h"
#include "rt/globals.h"
#include "rt/settings.h"

namespace ctb::journal {

using tables::fDate;
using tables::fInt;
using tables::fNum;
using tables::fText;

namespace {

const Decimal kHundred(100);

// Right-aligns the number in five characters to match the reason's width in index 7's key: 42
// becomes "   42". A number of five or more digits is returned whole.
std::string str5(int n) {
    std::string s = std::to_string(n);
    return s.size() >= 5 ? s : std::string(5 - s.size(), ' ') + s;
}

}  // namespace

// Order 1 is read at its last record for the newest registration date; today is returned when the
// table cannot be opened, the order is missing or the table is empty.
Date lastEntryDate(const company::Company& company) {
    dbf::Area a = company.open("PRINOTA", false, tables::RetryRule{});
    Date d;
    if (a.used()) {
        if (a.setOrder(1)) {
            a.goBottom();
            if (!a.eof()) d = fDate(a, a.fieldIndex("PNTDEL"));
        }
        a.close();
    }
    return d.empty() ? Date::today() : d;
}

// ---- totals -------------------------------------------------------------------

void entryTotals(EntryBuffer& e, const BuildContext& ctx) {
    Decimal taxable, vat;
    for (const VatLine& l : e.CR_X) {
        if (l.vatCode == 0) continue;   // the engine posts no row for it
        // A line counts once for each account it names: a line of taxable 100 and VAT 22 with both
        // a cost and a revenue account adds 200 to ATOTIMP and 44 to ATOTIVA.
        const int sides = (isBlank(l.costAccount) ? 0 : 1) + (isBlank(l.revenueAccount) ? 0 : 1);
        for (int i = 0; i < sides; ++i) {
            taxable = taxable + l.taxable;
            vat = vat + l.vat;
        }
    }
    e.ATOTIMP = taxable;
    e.ATOTIVA = vat;
    // The document total follows the VAT lines only, so a free row never changes it.
    e.ADOCTOT = taxable + vat;

    // The debit and credit of the rows as the engine writes them (the VAT
    // account's row and the document total's rows take the figures above).
    Decimal debit, credit;
    // Rows whose SEGNO gives no side are left out of both sums.
    for (const RowRecord& r : buildRows(e, ctx))
        if (auto side = records::sideOf(r.SEGNO)) (*side == records::Side::Debit ? debit : credit) += r.IMPORTO;
    e.ATOTDA = debit;
    e.ATOTAV = credit;
    // Only the difference is rounded to two decimals, so a small leftover from VAT rounding shows
    // up as an imbalance.
    e.ADIFDA = (debit - credit).round(2);
}

// ---- VAT arithmetic ---------------------------------------------------------------

bool isRetailRegister(const std::string& regTip) { return sameText(regTip, "C"); }

std::string vatAmountRefusal(const Decimal& typed) {
    // Zero is accepted; only a negative amount is refused.
    if (typed.sign() >= 0) return {};
    return "IMPORTO NEGATIVO NON AMMESSO !\r"
           "L'importo di una riga IVA si scrive positivo: per una nota di credito usare la sua causale.";
}

std::string vatTypedRefusal(const VatLine& l, const Decimal& typed) {
    if (typed.sign() < 0) return "IMPOSTA NEGATIVA NON AMMESSA !\rL'imposta di una riga IVA si scrive positiva.";
    // With a 0 rate any typed VAT other than zero is refused, which keeps the tax of such a line
    // at 0.
    if (l.vatRate == 0 && !typed.isZero())
        return "CODICE IVA " + std::to_string(l.vatCode) + " CON ALIQUOTA 0 !\r"
               "La riga non ha imposta: l'imposta resta 0,00.";
    return {};
}

void freeRowTakeSign(FreeRow& r) {
    // A negative row is made positive by swapping its sides: debit A, credit B, amount -50 becomes
    // debit B, credit A, amount 50, and the descriptions move with their accounts.
    if (r.amount.sign() >= 0) return;
    std::swap(r.debitAccount, r.creditAccount);
    std::swap(r.debitDescr, r.creditDescr);
    r.amount = -r.amount;
}

void vatLineAmount(VatLine& l, const Decimal& typed, bool retail) {
    // On a retail register the typed amount includes VAT and extractVat splits it into its parts.
    if (retail) {
        const VatSplit s = extractVat(typed, l.vatRate, l.nonDeductPct);
        l.taxable = s.taxable;
        l.vat = s.vat;
        l.nonDeductVat = s.nonDeductVat;
        return;
    }
    // Otherwise the typed amount is the taxable base: 100 at 22% gives VAT 22.00, and with 40%
    // non-deductible, 8.80 of non-deductible VAT.
    l.taxable = typed;
    l.vat = (typed * Decimal(l.vatRate) / kHundred).round(2);
    l.nonDeductVat = (l.vat * Decimal(l.nonDeductPct) / kHundred).round(2);
}

void vatLineVat(VatLine& l, const Decimal& vat) {
    // The taxable amount is left as it was; only the non-deductible share follows the typed VAT.
    l.vat = vat;
    l.nonDeductVat = (vat * Decimal(l.nonDeductPct) / kHundred).round(2);
}

// ---- balance of an account ----------------------------------------------------------

Result<Decimal> accountBalance(const company::Company& company, const std::string& account) {
    // The view lives until the function returns, so the seek and every row read go through it.
    const JournalView view(company);   // on a shared folder: one view, whole entries
    dbf::Area a = company.open("PRINOTA2", false, tables::RetryRule{});
    if (!a.used()) return tables::openFailed("l'archivio delle righe di Prima Nota ");
    // Order 2 is the one searched by account; without it there is no way to seek, so the call
    // fails with Fail::Io instead of returning a zero balance.
    if (!a.setOrder(2)) {
        a.close();
        return Result<Decimal>::failed(Fail::Io, "indice delle righe di Prima Nota mancante: eseguire Verifica Archivi");
    }
    // The code is padded to the stored width so that seek can match the field exactly, and the
    // loop runs while each row's account still equals the code.
    const std::string key = records::AccountCode(account).padded(records::kAccountCodeWidth);
    const records::AccountCode code(key);
    const int fConto = a.fieldIndex("CONTO"), fSegno = a.fieldIndex("SEGNO"), fImp = a.fieldIndex("IMPORTO");
    Decimal balance;
    if (a.seek(Value(key))) {
        for (; !a.eof() && records::AccountCode(fText(a, fConto)) == code; a.skip())
            if (auto side = records::sideOf(fText(a, fSegno))) balance += records::signedAmount(*side, fNum(a, fImp));
    }
    a.close();
    return balance;
}

std::string balanceLabel(const std::string& description, const std::string& catbil, const Decimal& balance) {
    // For CATBIL "P" or "R" the sign is flipped for display only; the balance itself is not
    // changed.
    const bool reversed = sameText(catbil, "P") || sameText(catbil, "R");
    const Decimal shown = reversed ? -balance : balance;
    return alltrim(description) + "  -  \x80  " + transform(Value(shown), programSettings().pictures.amount);
}

std::string accountBalanceLabel(const company::Company& company, const std::string& account) {
    const JournalView view(company);   // the chart and the rows through one view
    const Result<std::optional<accounts::Account>> found = accounts::findAccount(company, account);
    // A failed lookup, a missing account or an unreadable balance all give an empty label.
    if (!found || !*found) return {};
    const accounts::Account& acc = **found;
    Result<Decimal> balance = accountBalance(company, acc.CODCON);
    if (!balance) return {};
    return balanceLabel(acc.DESCON, acc.CATBIL, *balance);
}

// ---- duplicate document ----------------------------------------------------------------

std::optional<StoredDocument> findSameDocument(const company::Company& company, const EntryBuffer& e) {
    const std::string number = alltrim(e.ADOCNUM);
    // A document with a blank number is never searched for.
    if (number.empty()) return std::nullopt;
    dbf::Area a = company.open("PRINOTA", false, tables::RetryRule{});
    if (!a.used()) return std::nullopt;
    if (!a.setOrder(7)) {
        a.close();
        return std::nullopt;
    }
    const int fCau = a.fieldIndex("CODCAU"), fDoc = a.fieldIndex("DOCDEL"), fNum_ = a.fieldIndex("DOCNUM"),
              fPnt = a.fieldIndex("PNTNUM"), fDel = a.fieldIndex("PNTDEL");
    // The key is the reason in five characters, the document date and the
    // number: the entries of the reason and date are read from the first
    // one on (an empty date sorts after the number, so the whole reason is
    // read then).
    std::optional<StoredDocument> found;
    // The seek key is the reason in five characters followed by dtos of the document date; with no
    // date it is the reason alone.
    const std::string prefix = str5(e.ACODCAU) + (e.ADOCDEL.empty() ? std::string() : e.ADOCDEL.dtos());
    if (a.seek(Value(prefix))) {
        for (; !a.eof(); a.skip()) {
            // The scan ends at the first entry of another reason, or, when a date is given, of
            // another document date.
            if (fInt(a, fCau) != e.ACODCAU) break;
            const Date doc = fDate(a, fDoc);
            if (!e.ADOCDEL.empty() && doc != e.ADOCDEL) break;
            // The date must be equal too, so with an empty document date only stored entries
            // without a date can match.
            if (doc == e.ADOCDEL && alltrim(fText(a, fNum_)) == number) {
                found = StoredDocument{fInt(a, fPnt), fDate(a, fDel), doc};
                break;
            }
        }
    }
    // A document of a VAT register is one number within the register's
    // year, whatever its date: the entries of the year of the registration
    // date on the same register (on a purchases register, of the same
    // supplier: suppliers number their own documents).
    const bool purchases = sameText(e.AREGTIP, "A");
    // The register search runs only when the first one found nothing, the entry has a register and
    // a registration date, and, on a purchases register, a party; it switches to order 1, sorted
    // by registration date.
    if (!found && e.AREGNUM > 0 && !e.APNTDEL.empty() && (!purchases || e.ACLIFOR != 0) && a.setOrder(1)) {
        const int year = e.APNTDEL.year();
        const int fReg = a.fieldIndex("REGNUM"), fTip = a.fieldIndex("REGTIP"), fCf = a.fieldIndex("CLIFOR");
        (void)a.seek(Value(Date::fromYmd(year, 1, 1).dtos()), true);
        for (; !a.eof(); a.skip()) {
            const Date pntdel = fDate(a, fDel);
            // An empty date, or a date in another year, ends the scan.
            if (pntdel.empty() || pntdel.year() != year) break;
            if (fInt(a, fReg) != e.AREGNUM || !sameText(alltrim(fText(a, fTip)), alltrim(e.AREGTIP))) continue;
            if (purchases && fInt(a, fCf) != e.ACLIFOR) continue;
            if (alltrim(fText(a, fNum_)) != number) continue;
            found = StoredDocument{fInt(a, fPnt), pntdel, fDate(a, fDoc)};
            break;
        }
    }
    a.close();
    return found;
}

std::string duplicateDocumentQuestion(const EntryBuffer& e, const StoredDocument& found) {
    return "ATTENZIONE: Doc. " + alltrim(e.ADOCNUM) + " del " + e.ADOCDEL.toString() + " gi\xE0 registrato\r" +
           "il " + found.docdel.toString() + " - Reg. Nr. " + std::to_string(found.entry) + "\r\r" +
           "Continuare ugualmente l'inserimento ?";
}

void keepComposedNote(const company::Company& company, EntryBuffer& e) {
    // The copy has its note cleared so that entryNote composes one from the other fields; e itself
    // changes only in ONOTE.
    EntryBuffer probe = e;
    probe.ANOTE = std::string(50, ' ');
    probe.ONOTE.clear();
    // Compared as stored: the header's note holds 50 characters.
    const std::string composed = alltrim(padTo(entryNote(company, probe), 50));
    // ONOTE is set only when the current note, trimmed, equals the composed one; an empty composed
    // note never marks a note as composed.
    e.ONOTE = !composed.empty() && composed == alltrim(e.ANOTE) ? composed : std::string();
}

bool checkDuplicateDocument(const company::Company& company, int mode, const EntryBuffer& e,
                            const std::function<bool(const std::string& question)>& confirm) {
    // Only mode 1 with a document number is checked; any other mode passes at once.
    if (mode != 1 || isBlank(e.ADOCNUM)) return true;
    const std::optional<StoredDocument> found = findSameDocument(company, e);
    if (!found) return true;
    // With no confirm callback, a duplicate counts as declined.
    return confirm && confirm(duplicateDocumentQuestion(e, *found));
}

// ---- a new posting reason on a stored entry ------------------------------------------------

Status changeStoredReason(const company::Company& company, EntryBuffer& e, int code) {
    if (code == e.ACODCAU) return Status::done();
    EntryBuffer chosen;
    // The new reason is loaded into a blank buffer, so e is left untouched when the code does not
    // exist.
    if (code <= 0 || !loadPostingReason(company, chosen, code))
        return Status::failed(Fail::Invalid, "CAUSALE " + std::to_string(code) + " INESISTENTE !");
    const bool sameRegister =
        chosen.AREGNUM == e.AREGNUM && (e.AREGNUM == 0 || sameText(chosen.AREGTIP, e.AREGTIP));
    if (!sameRegister) {
        auto registerText = [](const EntryBuffer& b) {
            return b.AREGNUM == 0 ? std::string("nessun registro IVA")
                                  : alltrim(accounts::registerCaption(b.AREGNUM, b.AREGTIP));
        };
        return Status::failed(Fail::Invalid,
                              "CAUSALE NON UTILIZZABILE PER QUESTA REGISTRAZIONE !\r"
                              "La registrazione \xE8 sul registro: " + registerText(e) + "\r"
                              "la causale " + std::to_string(code) + " su: " + registerText(chosen) + "\r\r"
                              "Per cambiare registro cancellare la registrazione e inserirla di nuovo.");
    }
    // The party kind is compared only when the entry has a party; its client/supplier accounts
    // must be of the same kind under the new reason.
    if (e.ACLIFOR != 0 && partyKind(company.settings(), chosen.ACFDA, chosen.ACFAV) !=
                              partyKind(company.settings(), e.ACFDA, e.ACFAV))
        return Status::failed(Fail::Invalid,
                              "CAUSALE NON UTILIZZABILE PER QUESTA REGISTRAZIONE !\r"
                              "La causale " + std::to_string(code) +
                                  " non ha il conto di clienti / fornitori della registrazione.");
    // The posting-reason part only: rows, number, protocol and header stay.
    e.ACODCAU = chosen.ACODCAU;
    e.ADESCAU = chosen.ADESCAU;
    e.ACNTDA = chosen.ACNTDA;
    e.ACNTAV = chosen.ACNTAV;
    e.ACOS = chosen.ACOS;
    e.ARIC = chosen.ARIC;
    e.AIVADA = chosen.AIVADA;
    e.AIVAAV = chosen.AIVAAV;
    e.ACFDA = chosen.ACFDA;
    e.ACFAV = chosen.ACFAV;
    return Status::done();
}

// ---- saving ------------------------------------------------------------------------------

Status checkEntryForSave(PostMode mode, const EntryBuffer& e) {
    if (mode == PostMode::New && e.ACODCAU == 0)
        return Status::failed(Fail::Invalid, "CAUSALE CONTABILE NON SPECIFICATA !\r"
                                             "Scegliere la causale prima di salvare la registrazione");
    return Status::done();
}

Status checkVatRegisterForSave(const company::Company& company, PostMode mode, const EntryBuffer& e) {
    // There is nothing to check for a delete, for an entry without a register, or for an entry
    // without a date.
    if (mode == PostMode::Delete || e.AREGNUM <= 0 || e.APNTDEL.empty()) return Status::done();
    const int year = e.APNTDEL.year();
    // An update that keeps the year of its stored date skips the lookup in the registers table.
    if (mode == PostMode::Update && !e.OPNTDEL.empty() && e.OPNTDEL.year() == year) return Status::done();
    const Result<bool> exists = accounts::registerExists(company, year, e.AREGNUM, alltrim(e.AREGTIP));
    if (!exists) return exists.status();   // the register's table unreadable: its cause, not "not found"
    if (*exists) return Status::done();
    return Status::failed(Fail::Invalid,
                          "REGISTRO IVA DELL'ANNO " + std::to_string(year) + " NON TROVATO !\r" +
                              rtrim(accounts::registerCaption(e.AREGNUM, alltrim(e.AREGTIP))) + " dell'anno " +
                              std::to_string(year) + " non esiste: il documento non avrebbe il protocollo.\r\r"
                              "Creare i registri IVA dell'anno " + std::to_string(year) +
                              " (Archivio - Registri IVA), poi salvare la registrazione.");
}

std::string deleteQuestion(const EntryBuffer& e) {
    return "CANCELLARE LA REGISTRAZIONE Nr. " + std::to_string(e.OPNTNUM) + " del " + e.OPNTDEL.toString() + " ?";
}

Status saveEntry(const company::Company& company, PostMode mode, EntryBuffer& e, const PostOptions& opt) {
    // Totals are recomputed before any check, so postEntry always gets figures that match the
    // rows; a delete keeps them as loaded.
    if (mode != PostMode::Delete) entryTotals(e, buildContext(company.settings()));
    if (Status s = checkEntryForSave(mode, e); !s) {
        e.NOK = 0;
        return s;
    }
    if (Status s = checkVatRegisterForSave(company, mode, e); !s) {
        e.NOK = 0;
        return s;
    }
    // An archived year is closed: said before anything is saved there (No
    // by default), with what no longer matches.
    if (!opt.silent)
        if (const std::string q = archivedYearQuestion(company, mode, e); !q.empty() && (!opt.confirm || !opt.confirm(q))) {
            e.NOK = 0;
            return Status::refused();
        }
    // A silent save skips both this confirmation and the archived-year question; with no confirm
    // callback, either question counts as No.
    if (mode == PostMode::Delete && !opt.silent && !(opt.confirm && opt.confirm(deleteQuestion(e)))) {
        e.NOK = 0;
        return Status::refused();
    }
    return postEntry(company, mode, e, opt);
}

}  // namespace ctb::journal
