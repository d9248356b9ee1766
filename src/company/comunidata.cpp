/*
 * Fills the empty COMUNI table at start from a semicolon-separated text file. readComuniData
 * checks each line and builds the buffers; fillComuni appends them to a work table, renames it
 * over the table's DBF and rebuilds the index. comuniDataFile keeps the file name in one static
 * string. No file, no table, a busy table or one already holding records answers 0 records; a
 * damaged file or a failed write fails with its cause.
 */
#include "company/comunidata.h"

#include <filesystem>
#include <fstream>

#include "tables/genarc.h"
#include "tables/locking.h"
#include "tables/schema.h"
#include "dbf/engine.h"
#include "rt/codepage.h"
#include "rt/text.h"
#include "rt/error.h"

namespace ctb::company {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> splitFields(const std::string& line) {
    // Starts with one empty field, so n semicolons give n + 1 fields: "A001;X;;" gives four.
    // Carriage returns are dropped, so CRLF files split the same way.
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == ';') out.emplace_back();
        else if (c != '\r') out.back() += c;
    }
    return out;
}

bool digitsOnly(const std::string& s) {
    // An empty string does not count as digits.
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::string& comuniDataFile() {
    static std::string file;
    return file;
}

Result<std::vector<ComuneBuffer>> readComuniData(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Result<std::vector<ComuneBuffer>>::failed(
            Fail::Io, cp1252("Il file dei comuni " + file + " non si può leggere."));
    std::vector<ComuneBuffer> out;
    std::string line;
    // The header is counted too, so the number in a message is the line in the file.
    long number = 0;
    auto bad = [&](const char* why) {
        return Result<std::vector<ComuneBuffer>>::failed(
            Fail::Invalid, cp1252("Il file dei comuni " + file + " è danneggiato (riga " +
                                  std::to_string(number) + ": " + why + ")."));
    };
    while (std::getline(in, line)) {
        ++number;
        if (number == 1) continue;   // the field names
        // Blank lines anywhere are skipped rather than refused.
        if (alltrim(line).empty() || line == "\r") continue;
        auto f = splitFields(line);
        if (f.size() != 7) return bad("servono 7 campi separati da ';'");
        const std::string& code = f[0];
        if (code.size() != 4) return bad("codice catastale di 4 caratteri");
        if (alltrim(f[1]).empty()) return bad("nome mancante");
        if (f[2].size() != 2) return bad("sigla della provincia di 2 lettere");
        // The postcode may be empty; otherwise it must be five digits.
        if (!f[3].empty() && (f[3].size() != 5 || !digitsOnly(f[3]))) return bad("C.A.P. di 5 cifre");
        if (f[4].size() != 2 || !digitsOnly(f[4]) || f[5].size() != 3 || !digitsOnly(f[5]) ||
            f[6].size() != 3 || !digitsOnly(f[6]))
            return bad("codici statistici di 2, 3 e 3 cifre");
        ComuneBuffer b;
        b.ACODICE = upper(code);
        // The name is converted to the code page, upper-cased and padded to 30 characters; the
        // other fields keep the file's text, code and province upper-cased.
        b.ACOMUNE = padTo(upperText(cp1252(alltrim(f[1]))), 30);
        b.APROV = upper(f[2]);
        b.ACAP = f[3];
        b.ACODREG = f[4];
        b.ACODPRV = f[5];
        b.ACODCOM = f[6];
        out.push_back(std::move(b));
    }
    // getline ends the loop both at end of file and on a read error; only bad() tells the two
    // apart.
    if (in.bad()) return bad("lettura interrotta");
    return out;
}

Result<long> fillComuni(const std::string& file) {
    if (file.empty()) return 0L;
    std::error_code ec;
    if (!fs::exists(file, ec)) return 0L;
    const tables::TableDef* def = tables::findTable("COMUNI");
    if (!def) return 0L;
    const std::string path = tables::tablePath(*def, {});
    const fs::path dbfPath = dbf::resolveFile(path, ".DBF");
    if (!fs::exists(dbfPath, ec)) return 0L;

    // Exclusive use: nobody reads the table while it changes, and a busy
    // table is filled at a later start.
    dbf::Area current = tables::openTable(path, true, tables::RetryRule{false, 0.5, 0.05}, false);
    if (!current.used()) return 0L;
    // A table that already holds records is left as it is.
    if (current.recCount() > 0) {
        current.close();
        return 0L;
    }
    auto rows = readComuniData(file);
    if (!rows) {
        current.close();
        return rows.status();
    }

    // The records go to a table of their own first.
    const std::string work = path + "_NEW";
    // Any work files already there are removed first.
    for (const char* ext : {".DBF", ".CDX"}) fs::remove(dbf::resolveFile(work, ext), ec);
    // Closes the table and removes the work files, so each failure from here on leaves the
    // original empty table in place.
    auto failed = [&](const std::string& why) {
        current.close();
        for (const char* ext : {".DBF", ".CDX"}) fs::remove(dbf::resolveFile(work, ext), ec);
        return Result<long>::failed(Fail::Io, "Archivio Comuni non riempito: " + why);
    };
    bool written = false;
    try {
        const auto fields = tables::engineFields(*def);
        if (dbf::createTable(work, fields)) {
            dbf::OpenOptions opt;
            opt.mode = dbf::OpenMode::Exclusive;
            // Opened without index: the records are only appended, and the index is rebuilt after
            // the swap.
            opt.openIndex = false;
            dbf::Area a = dbf::open(work, opt);
            written = a.used();
            for (const ComuneBuffer& b : *rows) {
                if (!written) break;
                // The first failed append or write ends the loop with written false.
                written = a.append() && writeComune(a, b).ok();
            }
            // commit runs whenever the table is open, but a write failure keeps written false.
            written = a.used() && a.commit() && written;
            a.close();
        }
    } catch (const std::exception& e) {
        return failed(failureText(e));
    }
    if (!written) return failed("scrittura non riuscita");

    // Then it takes the place of the empty one: the old index goes first,
    // so that a kill in between leaves a table without index, which the
    // next start rebuilds.
    fs::remove(dbf::resolveFile(path, ".CDX"), ec);
    fs::rename(dbf::resolveFile(work, ".DBF"), dbfPath, ec);
    // Closed only after the rename, so exclusive use holds across the swap.
    current.close();
    if (ec) return failed(cp1252(ec.message()));
    // The index is rebuilt on the new records; its count is the number returned.
    const Result<long> count = tables::rebuildIndex(*def, {});
    if (!count)
        return Result<long>::failed(count.fail(), "Indice dell'archivio Comuni non ricostruito: " + count.message() + ".");
    return count;
}

}  // namespace ctb::company
