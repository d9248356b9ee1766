// Italian identifiers: the fiscal code (codice fiscale) and the VAT number
// (partita IVA) checks installed on the edit fields of the company, customer,
// supplier and configuration dialogs, the generator of a natural person's
// fiscal code, and an amount written in Italian words.
//
// The checks only warn: a code that fails is accepted when the user confirms
// it (the caller's question callback; the windows ask with No preselected).
// Routine codes: CF_CHK -> checkFiscalCodeDigit, PIVA_CHK -> checkVatNumberDigit, CF_MAKE -> makeFiscalCode.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "rt/date.h"
#include "rt/decimal.h"

namespace ctb::company {

// True when `code` (trimmed) is a 16-character fiscal code whose first 15
// characters belong to the code's alphabet and whose 16th is the check letter.
bool fiscalCodeValid(std::string_view code);
// The check letter of the first 15 characters ("A"-"Z"); characters outside
// the alphabet add nothing.
char fiscalCodeCheckChar(std::string_view first15);
// True when `vat` (trimmed) is 11 digits carrying their check digit; any
// other character makes it wrong.
bool vatNumberValid(std::string_view vat);

// A question asked while a field is checked; true = Yes.  An absent one
// answers No.
using Confirm = std::function<bool(const std::string& question)>;
// The captions the windows ask the field checks' questions under.
inline constexpr const char* kFiscalCodeCheckTitle = "Controllo Codice Fiscale";
inline constexpr const char* kVatNumberCheckTitle = "Controllo Partita IVA";

// The field validations: a text that is not a 16-character code without
// blanks (or not 11 characters for the VAT number) passes unchecked; a wrong
// one asks `confirm` "... Errato ! / Errata !\rConfermi ugualmente ?" and
// gives the answer.
bool checkFiscalCodeDigit(std::string_view text, const Confirm& confirm = {});
bool checkVatNumberDigit(std::string_view text, const Confirm& confirm = {});

// The town code (4 characters) of a municipality by its name, "" when none.
using TownCodeLookup = std::function<std::string(const std::string& town)>;
// Looks the name up in the municipalities table of the program folder.
std::string townCodeFromComuni(const std::string& town);

// The fiscal code of a natural person: 16 blanks when any argument is empty;
// four blanks in place of the town code when the town is not found.
std::string makeFiscalCode(std::string_view name, std::string_view sex, const Date& birth,
                    std::string_view town, const TownCodeLookup& lookup = townCodeFromComuni);

// An amount in Italian words ("Ventuno", "Dodicivirgolacinquanta", "Zero").
// A negative amount reads as its absolute value after "Meno"; an amount of a
// trillion or more has no words (empty result).
std::string NUM2TXT(const Decimal& amount);

}  // namespace ctb::company
