// VAT registers (REGIVA): drawing and previewing protocol numbers, the
// renumbering of a register's protocols, and the register captions.
// Routine codes: REGIVA_PRG -> protocolNumber, REGIVA_INF -> registerCaption, REGIVA_TIP -> registerTypeWord, REGIVA_RNUM -> renumberCommand.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "company/context.h"
#include "tables/intent.h"
#include "tables/locking.h"
#include "tables/record.h"
#include "records/register.h"
#include "rt/date.h"
#include "rt/result.h"

namespace ctb::accounts {

// A VAT register of one year: its protocol counter REGPROT is the next
// protocol to hand out.
struct VatRegister {
    int REGANNO = 0;
    int REGNUM = 0;
    std::string REGTIP = " ";
    int REGPROT = 0;
};
const tables::RecordLayout<VatRegister>& vatRegisterLayout();

// The protocol number of register (year of `pntdel`, nReg, tip) in company
// `c`: the register's REGPROT, 0 when the register has no record for that year.  An
// empty `pntdel` stands for the year of the working date PRG_DATA.  With
// `assign` the number is also consumed: the register record is locked, read
// again under the lock and written back + 1, which serialises the stations
// (a renumbering holds the table exclusively meanwhile).  nullopt when the
// table or the record could not be had (nothing consumed).
[[nodiscard]] std::optional<int> protocolNumber(const company::Company& c, Date pntdel, int nReg, std::string_view tip,
                                            bool assign, const tables::RetryRule& rule = tables::RetryRule{true});
// The same on a REGIVA area the caller keeps open (a posting session).
[[nodiscard]] std::optional<int> protocolNumber(dbf::Area& regiva, Date pntdel, int nReg, std::string_view tip,
                              bool assign, const tables::RetryRule& rule);

// The protocol of a new entry, taken in two steps so that a number is used
// up only when its entry is written: `holdProtocol` locks the register
// record (kept locked) and reads its next number; `consumeProtocol` writes
// the number after it once the entry is written; `releaseProtocol` gives
// the record back untouched.  recno 0: the register has no record for the
// year (number 0, nothing to write).  nullopt: the record stayed busy.
struct ProtocolHold {
    uint32_t recno = 0;
    int number = 0;
    int year = 0;
};
// `named`: the record the index named for the register and year when the
// caller looked it up before (protocolRecord, ahead of the journal's
// numbering lock): locked and read at once, the index looked at again only
// when the record holds another key by then.
std::optional<ProtocolHold> holdProtocol(dbf::Area& regiva, Date pntdel, int nReg, std::string_view tip,
                                         const tables::RetryRule& rule, std::optional<uint32_t> named = std::nullopt);
// The record the index names for the register and year, read without any
// lock (nullopt: none, or the index cannot say).
std::optional<uint32_t> protocolRecord(dbf::Area& regiva, Date pntdel, int nReg, std::string_view tip);
bool consumeProtocol(dbf::Area& regiva, const ProtocolHold& h);
// Several registers held at once (a posting group): each moves on past
// its `number`, then every record is given back.
bool consumeProtocols(dbf::Area& regiva, const std::vector<ProtocolHold>& held);
void releaseProtocol(dbf::Area& regiva);
// The year whose register numbers an entry of `pntdel` (the working date's
// year for an empty date).
int protocolYear(Date pntdel);
// The fields that identify a register record (for the intent log).
tables::FieldValues registerMatch(int year, int nReg, std::string_view tip);

// The register's caption ("Registro  1  -  ACQUISTI ") and type word.
std::string registerCaption(int nReg, std::string_view tip);
std::string registerTypeWord(std::string_view tip);

// Renumbers the protocols of register (year, nReg, tip) of company `c` from the entries
// that exist, in date and entry-number order, and sets the register's next
// number.  All or nothing: the register table is held exclusively for the
// whole run (no number can be drawn meanwhile) and every header and row of
// the register is locked before the first number is written.
struct Renumbered {
    int next = 0;            // the register's next number after the run
    int entries = 0;         // entries renumbered
};
// A refusal (Fail::Busy for a table or record held by another station,
// Fail::Io for a table that cannot be opened, read or written) says why
// nothing was done.
[[nodiscard]] Result<Renumbered> renumberProtocols(const company::Company& c, int year, int nReg,
                                                   std::string_view tip,
                                                   const tables::RetryRule& rule = tables::RetryRule{true});

// The renumbering command of the register window (after its password):
// the question "... PROCEDERE ?" to `confirm` (No when absent), then the
// renumbering.  A refusal fails with the whole text of the error box
// ("... NON ESEGUITA: <why> !\rNessun protocollo modificato."); a run done
// carries the text of the information box.
struct RenumberOptions {
    std::function<bool(const std::string& question)> confirm;
    tables::RetryRule rule{true};
};
struct RenumberDone {
    bool done = false;       // false: the user said No, nothing was done
    Renumbered counts;
    std::string message;     // "... COMPLETATA CON SUCCESSO" when done
};
[[nodiscard]] Result<RenumberDone> renumberCommand(const company::Company& c, int year, int nReg, std::string_view tip,
                                               const RenumberOptions& opt = {});

// ---- the register of VAT registers (REGIVA_) ---------------------------------------------

const tables::RecordLayout<VatRegister>& vatRegisterRecordLayout();
// The register: REGIVA (the table its window opens), no code; the type "A",
// "V" or "C", the year above 1999, the next protocol above 0.  Its check
// reads no table.
records::Register<VatRegister> vatRegisterRegister();

// Whether register (year, nReg, tip) of company `c` has its record; a
// register table that cannot be opened or read fails with its cause.
[[nodiscard]] Result<bool> registerExists(const company::Company& c, int year, int nReg, std::string_view tip);
// The warning for entries of the register in the year of `pntdel` (the
// working date's year when empty) when the register has no record for that
// year: their protocol would be 0.  "" when it has one, or without register
// (nReg 0).  A register table that cannot be read is warned of with its
// cause, never as a register missing.
std::string missingRegisterWarning(const company::Company& c, Date pntdel, int nReg, std::string_view tip);

// The register of the retail receipts of company `c`: number of the last
// record of type "C" in register order (latest year, highest number); 0 when
// none.  A table of registers that cannot be read fails with its cause.
[[nodiscard]] Result<int> lastReceiptsRegister(const company::Company& c);

}  // namespace ctb::accounts
