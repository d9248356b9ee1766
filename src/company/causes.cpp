/*
 * Two checks that give the cause of a refused whole-company operation as a Status in code page
 * text. folderWritable tests the folder, then each table file in it, with access(W_OK), and stops
 * at the first refusal with the errno text. companyStored scans AZIENDE for the code and tells a
 * live record apart from a deleted one.
 */
#include "company/causes.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "company/aziende.h"
#include "tables/locking.h"
#include "dbf/engine.h"
#include "rt/codepage.h"
#include "rt/paths.h"
#include "rt/text.h"

namespace ctb::company {

namespace fs = std::filesystem;

Status folderWritable(const std::string& folder) {
    // An empty folder means the current directory; the resolved path is the one tested and listed.
    const fs::path dir = resolvePath(std::string_view(folder.empty() ? std::string(".") : folder));
    // Trailing slashes are cut from the shown name only, keeping a lone "/", so "/data/" is shown
    // as "/data".
    std::string shown = dir.string();
    while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    // errno is read right after the failing access call, before another call can change it.
    if (::access(dir.c_str(), W_OK) != 0)
        return Status::failed(Fail::Io, "La cartella " + fileNameText(shown) + " non si pu\xF2 scrivere (" +
                                            cp1252(tables::fileErrorText(errno)) + ")");
    std::error_code ec;
    // The error_code overload: a listing that cannot be read gives no entries instead of throwing.
    for (auto& e : fs::directory_iterator(dir, ec)) {
        // Compared upper-cased, so "a.dbf" and "A.DBF" both count; other files are not checked.
        const std::string ext = upper(e.path().extension().string());
        if (ext != ".DBF" && ext != ".CDX" && ext != ".FPT") continue;
        if (::access(e.path().c_str(), W_OK) != 0)
            return Status::failed(Fail::Io, "L'archivio " + fileNameText(e.path().string()) + " non si pu\xF2 scrivere (" +
                                                cp1252(tables::fileErrorText(errno)) + ")");
    }
    return Status::done();
}

Status companyStored(long long code) {
    const std::string name = "Azienda " + std::to_string(code);
    // An out-of-range code is refused before the table is opened.
    if (!validCompanyCode(code)) return Status::failed(Fail::Invalid, name + " inesistente");
    dbf::Area a = tables::openTable(aziendeFile(), false, tables::RetryRule{false, 5.0, 0.05});
    if (!a.used()) return tables::openFailed("Archivio AZIENDE ");
    const int f = a.fieldIndex("CODAZI");
    bool live = false, deleted = false;
    // Record by record, deleted ones too: only a deleted record of the code
    // tells that somebody removed it (a pack leaves no trace: "inesistente").
    for (uint32_t r = 1, n = a.recCount(); r <= n && !live; ++r) {
        // A record that cannot be reached is skipped, not taken as a failure.
        if (!a.goTo(r)) continue;
        Value v = a.get(f);
        // A deleted match only marks the code and the scan goes on, since a live record of the
        // same code may follow; a live one ends the loop.
        if (!v.isNumber() || v.asDecimal().toInt64() != code) continue;
        (a.deleted() ? deleted : live) = true;
    }
    a.close();
    if (live) return Status::done();
    // A live record wins over any deleted one of the same code.
    return deleted ? Status::failed(Fail::Gone, name + " gi\xE0 cancellata da un altro utente")
                   : Status::failed(Fail::Invalid, name + " inesistente");
}

}  // namespace ctb::company
