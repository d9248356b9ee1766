// The entry buffer: one journal entry while it is edited or generated.
// The entry dialog, the generators and the export fill one and hand it to
// the posting engine (postEntry and postEntries, pnota.h); stored entries are loaded back into one by
// loadEntry.  Every user starts from a default-constructed (blank) buffer.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "rt/date.h"
#include "rt/decimal.h"
#include "rt/text.h"
#include "tables/textutil.h"

namespace ctb::journal {

// One VAT line (a row of CR_X).  A line may name both a cost and a revenue
// account: it then posts once on each side.
struct VatLine {
    std::string costAccount = std::string(6, ' ');      // element 1
    std::string costDescr = std::string(40, ' ');       // element 2
    std::string revenueAccount = std::string(6, ' ');   // element 3
    std::string revenueDescr = std::string(40, ' ');    // element 4
    int vatCode = 0;                                     // element 5
    int vatRate = 0;                                     // element 6, whole percent
    Decimal taxable;                                     // element 7
    Decimal vat;                                         // element 8
    int nonDeductPct = 0;                                // element 9
    Decimal nonDeductVat;                                // element 10
};

// One free debit/credit row (a row of DA_X).
struct FreeRow {
    std::string debitAccount = std::string(6, ' ');     // element 1
    std::string debitDescr = std::string(40, ' ');      // element 2
    std::string creditAccount = std::string(6, ' ');    // element 3
    std::string creditDescr = std::string(40, ' ');     // element 4
    int cliFor = 0;                                      // element 5
    Decimal amount;                                      // element 6
    std::string note = std::string(40, ' ');            // element 7
};

// A free row between two accounts (either may be blank) for a party, with
// the accounts and the note padded to their widths.
inline FreeRow freeRow(const std::string& debit, const std::string& credit, int cliFor, const Decimal& amount,
                       const std::string& note) {
    FreeRow f;
    f.debitAccount = padTo(debit, 6);
    f.creditAccount = padTo(credit, 6);
    f.cliFor = cliFor;
    f.amount = amount;
    f.note = padTo(note, 40);
    return f;
}

struct EntryBuffer {
    // ---- posting-reason part (filled by loadPostingReason) ----
    int ACODCAU = 0;
    std::string ADESCAU = std::string(40, ' ');
    std::array<std::string, 10> ACNTDA = blanks<10>(6);   // ACNTDA1 .. ACNTDA10
    std::array<std::string, 10> ACNTAV = blanks<10>(6);   // ACNTAV1 .. ACNTAV10
    int AREGNUM = 0;
    std::string AREGTIP = " ";
    std::array<std::string, 5> ACOS = blanks<5>(6);       // ACOS1 .. ACOS5
    std::array<std::string, 5> ARIC = blanks<5>(6);       // ARIC1 .. ARIC5
    std::string AIVADA = std::string(6, ' ');
    std::string AIVAAV = std::string(6, ' ');
    std::string ACFDA = std::string(6, ' ');
    std::string ACFAV = std::string(6, ' ');

    // ---- header part ----
    Date APNTDEL;
    int APNTNUM = 0;
    int APROTNUM = 0;
    std::string ANOTE = std::string(50, ' ');
    Date ADOCDEL;
    std::string ADOCNUM = std::string(10, ' ');
    Decimal ADOCTOT;
    int ACLIFOR = 0;
    std::string NCLIFOR = std::string(6, ' ');
    std::string AAPPUNTI;
    std::string ADCTIP = " ";
    std::string ADCNUM = std::string(10, ' ');
    Date ADCDEL;
    int ADCCF = 0;
    bool AIVASOSP = false;
    Date AIVAINCA;
    Date OPNTDEL;
    int OPNTNUM = 0;
    // The note as read, when it is the one the program composed for the
    // entry (keepComposedNote); empty for a note the user typed.  A note
    // still equal to it is composed again at the save.
    std::string ONOTE;

    // ---- totals ----
    Decimal ATOTIMP;
    Decimal ATOTIVA;
    Decimal ATOTDA;
    Decimal ATOTAV;
    Decimal ADIFDA;

    // ---- rows ----
    std::vector<VatLine> CR_X;
    std::vector<FreeRow> DA_X;

    // ---- result flag: 2 written/updated/deleted, 0 refused by the user ----
    int NOK = 0;

private:
    template <size_t N>
    static std::array<std::string, N> blanks(size_t width) {
        std::array<std::string, N> a;
        a.fill(std::string(width, ' '));
        return a;
    }
};

}  // namespace ctb::journal
