/*
 * Reads the journal's header table PRINOTA and row table PRINOTA2 whole and groups them by entry
 * date and number. It then reports headers without rows, rows without headers, and entries whose
 * debit and credit differ; pairingNotice turns that result into code-page text for the user. It
 * also keeps an entry-number floor in a small text file beside PRINOTA. raiseEntryNumberFloor
 * writes it through a temporary file and clears the cached value, and entryNumberFloor reads it
 * again under a mutex whenever the open PRINOTA's file identity changes.
 */
#include "tables/damage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "tables/fields.h"
#include "tables/locking.h"
#include "dbf/fileio.h"
#include "rt/codepage.h"
#include "rt/picture.h"
#include "rt/settings.h"
#include "rt/text.h"

namespace ctb::tables {

namespace {

// Tally for one key of julian day and entry number: whether a header holds it, how many rows do,
// and the rows' debit and credit totals.
struct Entry {
    bool header = false;
    int rows = 0;
    Decimal debit, credit;
};

// Every live record of the table of `folder` in record order, without its index.
template <class Fn>
Status eachRecord(const std::filesystem::path& folder, const char* table, Fn fn) {
    dbf::Area a = openTable((folder / table).string(), false, RetryRule{false, 5.0}, false);
    if (!a.used()) return openFailed(std::string("l'archivio ") + table + " ");
    const uint32_t n = a.recCount();
    // Records where goTo fails or that are marked deleted are skipped; the area is closed before
    // success returns, so fn must not keep it.
    for (uint32_t r = 1; r <= n; ++r)
        if (a.goTo(r) && !a.deleted()) fn(a);
    a.close();
    return Status::done();
}

std::string entryText(const std::pair<int32_t, int>& key, const Date& day) {
    char num[16];
    // Right-aligned in six columns: entry 12 becomes "Reg.N.     12 del " followed by the date's
    // text.
    std::snprintf(num, sizeof num, "%6d", key.second);
    return std::string("Reg.N. ") + num + " del " + day.toString();
}

// The floor file beside PRINOTA.DBF ("PRINOTA.NUM", in the letter case of the table's extension).
std::string floorPath(const std::string& table) {
    std::string p = table;
    // Only a four-character extension is stripped: "dati/prinota.dbf" gives "dati/prinota.num",
    // while "PRINOTA" without an extension gives "PRINOTA.NUM", since its last letter is upper
    // case.
    if (p.size() >= 4 && p[p.size() - 4] == '.') p.resize(p.size() - 4);
    const bool lower = !table.empty() && std::islower(static_cast<unsigned char>(table.back()));
    return p + (lower ? ".num" : ".NUM");
}

int readFloor(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that is missing or cannot be opened means no floor, 0.
    if (fd < 0) return 0;
    char buf[32] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    ::close(fd);
    if (n <= 0) return 0;
    // atoi reads the leading number of at most 31 bytes; text that is not a number gives 0, and a
    // negative number is raised to 0.
    return std::max(0, std::atoi(buf));
}

// Guards floorSeen, which entryNumberFloor reads and fills and raiseEntryNumberFloor resets.
std::mutex gFloorMutex;
struct FloorSeen {
    // File identity of the PRINOTA last looked at, with the floor read then; {0,0} means nothing
    // has been read yet.
    std::pair<uint64_t, uint64_t> identity{0, 0};
    int floor = 0;
};
FloorSeen& floorSeen() {
    static FloorSeen f;
    return f;
}

}  // namespace

Result<JournalPairing> checkJournalPairing(const std::filesystem::path& folder) {
    JournalPairing p;
    std::map<std::pair<int32_t, int>, Entry> entries;
    std::map<std::pair<int32_t, int>, Date> days;
    auto keyOf = [&](const dbf::Area& a, int del, int num) {
        const Date d = fDate(a, del);
        // An empty date keys as day 0, so undated headers and rows pair among themselves by number
        // alone; emplace keeps the first date met for each key.
        const std::pair<int32_t, int> key{d.empty() ? 0 : int32_t(d.julian()), fInt(a, num)};
        days.emplace(key, d);
        return key;
    };
    int hd = -1, hn = -1;
    if (Status read = eachRecord(folder, "PRINOTA", [&](const dbf::Area& a) {
            // Field indexes are looked up once, at the first record, since every record of one
            // table shares them.
            if (hd < 0) hd = a.fieldIndex("PNTDEL"), hn = a.fieldIndex("PNTNUM");
            auto key = keyOf(a, hd, hn);
            entries[key].header = true;
            p.highestHeader = std::max(p.highestHeader, key.second);
        });
        !read)
        return read;
    int rd = -1, rn = -1, sign = -1, amount = -1;
    if (Status read = eachRecord(folder, "PRINOTA2", [&](const dbf::Area& a) {
            if (rd < 0)
                rd = a.fieldIndex("PNTDEL"), rn = a.fieldIndex("PNTNUM"), sign = a.fieldIndex("SEGNO"),
                amount = a.fieldIndex("IMPORTO");
            auto key = keyOf(a, rd, rn);
            Entry& e = entries[key];
            ++e.rows;
            const std::string s = fText(a, sign);
            (s.starts_with("D") ? e.debit : e.credit) += fNum(a, amount);
            p.highestRow = std::max(p.highestRow, key.second);
        });
        !read)
        return read;
    const std::string picture = programSettings().pictures.amount;
    // The map iterates by julian day and then by number, which gives the lines in date and number
    // order; each entry yields at most one finding, tested in this order.
    for (const auto& [key, e] : entries) {
        const std::string at = entryText(key, days[key]);
        if (!e.header) {
            ++p.withoutHeader;
            p.lines.push_back(at + " - righe senza registrazione (" + std::to_string(e.rows) + ")");
        } else if (e.rows == 0) {
            ++p.withoutRows;
            p.lines.push_back(at + " - registrazione senza righe");
        } else if (e.debit.round(2) != e.credit.round(2)) {
            ++p.unbalanced;
            auto fmt = [&](const Decimal& d) { return cp1252ToUtf8(alltrim(transform(Value(d), picture))); };
            p.lines.push_back(at + " - dare: " + fmt(e.debit) + " - avere: " + fmt(e.credit));
        }
    }
    return p;
}

std::string pairingNotice(const Result<JournalPairing>& checked) {
    std::string s = "Controllo di Prima Nota dopo la riparazione:\r";
    // On failure, the check's message is placed between the converted parts without being
    // converted itself.
    if (!checked)
        return cp1252(s + "non eseguito: ") + checked.message() +
               cp1252(".\rEseguire \"Verifica\" in \"Elenco Prima Nota\" prima di registrare.");
    const JournalPairing& p = *checked;
    if (p.lines.empty())
        return cp1252(s + "ogni registrazione ha le sue righe e ogni riga la sua registrazione; dare e avere "
                          "coincidono.");
    auto count = [&](int n, const char* what) {
        if (n > 0) s += "- " + std::to_string(n) + " " + what + "\r";
    };
    count(p.withoutRows, "registrazioni senza righe");
    count(p.withoutHeader, "registrazioni con righe ma senza testata (righe senza registrazione)");
    count(p.unbalanced, "registrazioni con dare e avere diversi");
    s += "\r";
    constexpr size_t kShown = 12;
    // At most twelve lines are shown: with fifteen findings, twelve lines follow and then "... e
    // altre 3".
    for (size_t i = 0; i < p.lines.size() && i < kShown; ++i) s += p.lines[i] + "\r";
    if (p.lines.size() > kShown) s += "... e altre " + std::to_string(p.lines.size() - kShown) + "\r";
    s += "\rLe registrazioni indicate sono incomplete: correggerle (o ripristinare gli archivi da una copia di "
         "sicurezza) prima di stampare libri e liquidazioni.";
    // Mentioned only when rows hold numbers past the highest header, the case in which new entries
    // must be numbered past the rows.
    if (p.highestRow > p.highestHeader)
        s += "\rLe nuove registrazioni saranno numerate dopo il numero " + std::to_string(p.highestRow) +
             ", l'ultimo presente nelle righe.";
    return cp1252(s);
}

int entryNumberFloor(const dbf::Area& head) {
    const auto id = head.fileIdentity();
    std::lock_guard<std::mutex> g(gFloorMutex);
    FloorSeen& seen = floorSeen();
    // Read again when PRINOTA is another file than at the last look, and always when its identity
    // is {0,0}, which cannot tell files apart.
    if (id != seen.identity || id == std::pair<uint64_t, uint64_t>{0, 0}) {
        seen.identity = id;
        seen.floor = readFloor(floorPath(head.fileName()));
    }
    return seen.floor;
}

Status raiseEntryNumberFloor(const std::filesystem::path& folder, int highest) {
    const std::string table = dbf::resolveFile((folder / "PRINOTA").string(), ".DBF");
    const std::string path = floorPath(table);
    // The floor never goes down: a stored floor at or above highest is left as it is, and a
    // highest of 0 or less writes nothing.
    if (readFloor(path) >= highest) return Status::done();
    const std::string text = std::to_string(highest) + "\r\n";
    // The text goes into a temporary file and is synced, then replaceFile puts it in place of the
    // floor file and the folder is synced.
    const std::string tmp = path + ".tmp";
    try {
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            return Status::failed(Fail::Io, "il file " + path + " non si può scrivere (" + fileErrorText(errno) + ")");
        try {
            dbf::writeAll(fd, text.data(), text.size(), 0, tmp, "sul file");
            dbf::syncFile(fd, tmp);
        } catch (...) {
            ::close(fd);
            ::unlink(tmp.c_str());
            // Rethrown after the temporary file is closed and removed, so the outer catch turns
            // the error into a failed Status.
            throw;
        }
        ::close(fd);
        dbf::replaceFile(tmp, path);
        dbf::syncFolder(path);
    } catch (const std::exception& e) {
        return Status::failed(Fail::Io, e.what());
    }
    std::lock_guard<std::mutex> g(gFloorMutex);
    // Reset only after a successful write; the cleared identity makes the next entryNumberFloor
    // read the file again.
    floorSeen() = FloorSeen{};   // read again at the next look
    return Status::done();
}

}  // namespace ctb::tables
