/*
 * Checks the data folder and the program tables at start; the only thing it can write is a missing
 * data folder. checkDataFolder resets and then sets g_readOnly, which dataFolderReadOnly reports
 * afterwards, so it must run before anything reads that flag. damagedProgramTables opens each
 * existing program table, and its index, only to see whether they can be read, and collects one
 * message per damaged table. Messages are built in UTF-8 and converted with cp1252 for the
 * windows.
 */
#include "app/ui/startcheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tables/genarc.h"
#include "tables/locking.h"
#include "tables/schema.h"
#include "dbf/cdx.h"
#include "dbf/dbffile.h"
#include "dbf/engine.h"
#include "rt/codepage.h"

namespace ctb::app {

namespace fs = std::filesystem;

namespace {
// Set only by checkDataFolder; false until that runs.
bool g_readOnly = false;

// The first folder of the path that exists (the one a creation would write in).
fs::path existingAncestor(fs::path p) {
    std::error_code ec;
    // An error from exists counts as missing, so the climb goes on. It stops at a root, where
    // parent_path returns the same path. For /a/b/c with only /a present, the result is /a.
    while (!p.empty() && !fs::exists(p, ec)) {
        fs::path up = p.parent_path();
        if (up == p) break;
        p = up;
    }
    return p;
}
}  // namespace

std::string causeText(int err) { return tables::fileErrorText(err); }

std::string displayPath(const std::string& utf8Path) { return utf8ToCp1252(utf8Path); }

DataFolderCheck checkDataFolder(const fs::path& dir) {
    DataFolderCheck r;
    // Reset so that a later call for another folder does not keep an earlier read-only result.
    g_readOnly = false;
    std::error_code ec;
    const std::string shown = dir.string();
    if (!fs::is_directory(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec || !fs::is_directory(dir)) {
            // When creation reports no error code but the path is still not a directory, ENOTDIR
            // stands as the cause.
            int err = ec ? ec.value() : ENOTDIR;
            // The cause as the first existing folder on the way sees it.
            if (err == EEXIST && !fs::is_directory(dir)) err = ENOTDIR;
            r.usable = false;
            r.message = cp1252("Impossibile creare la cartella dei dati\r" + shown + "\r\rCausa: " + causeText(err) +
                               " (in " + existingAncestor(dir).string() +
                               ").\r\rIl programma termina senza aver scritto nulla.  Per avviarlo, dare il "
                               "permesso di scrittura su quella cartella oppure indicarne un'altra nella "
                               "variabile d'ambiente CONTABILITA_HOME, poi riavviarlo.");
            return r;
        }
    }
    // Creating files in a folder needs both write and search permission. A read-only folder leaves
    // usable true, so the program still starts.
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        // errno is saved at once, before building the message can change it.
        int err = errno;
        r.readOnly = true;
        g_readOnly = true;
        r.message = cp1252("La cartella dei dati\r" + shown + "\rnon si può modificare (" + causeText(err) +
                           ").\r\rIl programma si avvia in sola consultazione: gli archivi mancanti non "
                           "vengono creati, gli indici non vengono ricostruiti e non si può salvare nulla.\r\r"
                           "Per lavorare normalmente chiudere il programma, dare il permesso di scrittura "
                           "sulla cartella (oppure indicarne un'altra nella variabile d'ambiente "
                           "CONTABILITA_HOME) e riavviarlo.");
    }
    return r;
}

bool dataFolderReadOnly() { return g_readOnly; }

std::string damagedProgramTables(const std::string& programDir) {
    std::string out;
    for (const tables::TableDef* t : tables::groupTables(tables::Group::Program)) {
        std::string base = programDir + t->file;
        std::string dbfPath = dbf::resolveFile(base + ".DBF");
        std::error_code ec;
        // No DBF means nothing is checked for this table, not even its index.
        if (!fs::exists(dbfPath, ec)) continue;   // missing: created at start
        std::string problem, wayOut;
        // The open is used only to see whether it throws; any other exception type propagates to
        // the caller.
        try {
            dbf::DbfFile::open(dbfPath, false);
        } catch (const dbf::DbfError& e) {
            problem = e.what();
            wayOut = "L'archivio stesso è danneggiato: ripristinarlo da una copia di sicurezza "
                     "(\"Verifica Archivi\" ricostruisce solo gli indici).";
        } catch (const dbf::OpenRefused& e) {
            problem = "non si può leggere (" + causeText(e.code()) + ")";
            wayOut = "Dare il permesso di lettura sul file e riavviare il programma.";
        }
        std::string cdxPath = dbf::resolveFile(base + ".CDX");
        // The index is checked only when the table itself opened, so each table gets at most one
        // message.
        if (problem.empty() && fs::exists(cdxPath, ec)) {
            int fd = ::open(cdxPath.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                problem = "l'indice " + fs::path(cdxPath).filename().string() + " non si può leggere (" +
                          causeText(errno) + ")";
                wayOut = "Dare il permesso di lettura sul file e riavviare il programma.";
            } else {
                try {
                    // Any std::exception from the index counts as damage; the descriptor is closed
                    // afterwards either way.
                    dbf::CdxFile::open(fd, cdxPath);
                } catch (const std::exception& e) {
                    problem = e.what();
                    wayOut = "Per ricostruire l'indice usare il menu \"Utility\", voce \"Verifica Archivi\".";
                }
                ::close(fd);
            }
        }
        if (problem.empty()) continue;
        // A blank line separates the tables in the message.
        if (!out.empty()) out += "\r\r";
        out += cp1252("L'archivio " + t->file + " è danneggiato:\r" + problem + "\r" + wayOut);
    }
    // The closing sentence is added once, only when some table is damaged; an empty result means
    // none.
    if (!out.empty()) out += cp1252("\r\rNessun file è stato modificato.");
    return out;
}

}  // namespace ctb::app
