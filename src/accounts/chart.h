// Chart of accounts (PIACON): look-ups by code and the code/description list
// that the entry loaders use to describe the accounts of an entry.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "company/record.h"

namespace ctb::accounts {

struct Account {
    std::string CODCON;   // six characters
    std::string DESCON;
    std::string DESGRU;
    std::string TIPCON;   // "0" group, "1" account
    std::string CATBIL;
};

// The layout of PIACON (the fields an Account holds).
const company::RecordLayout<Account>& accountLayout();

struct ChartEntry {
    std::string code;     // CODCON
    std::string descr;    // DESCON
};
// The whole chart in code order.
using Chart = std::vector<ChartEntry>;

// Category name of a CATBIL letter ("A" "ATTIVITA'" ...) and level word of
// a TIPCON ("0" "Gruppo", "1" "Conto"); other values come back unchanged.
std::string PIA_CAT(const std::string& catbil);
std::string PIA_LIV(const std::string& tipcon);

// Reads PIACON in code order (empty when the table cannot be opened).
Chart loadChart();
// The description of an account found by exact code, else 40 blanks.
std::string chartDescription(const Chart& chart, const std::string& code);
// The account with exactly that code.
std::optional<Account> findAccount(const std::string& code);
// True for an account that can be posted (exists, TIPCON "1").
bool isPostable(const std::string& code);

}  // namespace ctb::accounts
