#pragma once
// The table helpers every module opens, locks, creates and re-indexes its
// tables through.  A busy table or record is asked about through the busy
// question of dbf/locks.h (Cancel when none is installed); the wait box of a
// table's creation goes through ctb::waitOn; waits use the runtime clock
// (ctb::seconds / ctb::sleepSeconds).
// Routine codes: R_LOCK -> lockCurrentRecord, CREA_DBF -> createTableIfMissing, CREA_CDX -> packAndReindex, APRI_DB -> openTableAlias.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/engine.h"

namespace ctb::dbf {

/// Opens cFile in the first free work area and returns its alias: the first
/// three characters of the base name, "_" and the area number ("CLI_7").
/// nMode 1 opens exclusive, anything else shared.  A busy table asks
/// Retry/Cancel ("Apertura Archivio"); on Retry the open is repeated every
/// 0.1 s for at most 5 s.  When the table could not be opened the alias is
/// still returned, with nothing open under it (network-error flag raised);
/// every operation on it fails.
std::string openTableAlias(std::string_view cFile, int nMode = 0);

/// Locks the current record of cAlias; a busy record asks Retry/Cancel
/// ("Modifica Record") and retries every 0.1 s for at most 5 s.
bool lockCurrentRecord(std::string_view cAlias);

/// Creates cFile + ".DBF" from aStruct when missing (wait box meanwhile).
/// Returns 1 when the table was created, plus 1 when cFile + ".CDX" is
/// missing.
int createTableIfMissing(std::string_view cFile, std::span<const FieldInfo> aStruct,
             std::string_view cDescr);

/// One row of an index definition: order number, key expression and, when
/// the first row carries one, an option ("", "UNIQUE", "DESCENDING" or a
/// condition text).
struct IndexDef {
    int order = 0;
    std::string key;
    std::optional<std::string> option;
};

/// Progress of packAndReindex: the label text and the meter (0..100).
struct Progress {
    std::function<void(const std::string&)> say;
    std::function<void(double)> meter;
};

/// Rebuilds cFile + ".CDX": takes exclusive use of the table first (when
/// refused nothing is touched and -1 is returned), packs it, erases the old
/// index and creates one tag "KEYTAGnnn" per row in order-number order.
/// Returns the record count after the pack, or -1 when the table could not
/// be opened or rebuilt.
long packAndReindex(std::string_view cFile, std::span<const IndexDef> aIdx,
              std::string_view cDescr, const Progress& progress = {});

/// Tag name of an order number: "KEYTAG" + three digits.
std::string keyTagName(int order);

}  // namespace ctb::dbf
