#include "journal/closedyear.h"

#include <sys/stat.h>

#include <map>
#include <optional>

#include "journal/pnota.h"
#include "journal/records.h"
#include "journal/store.h"
#include "tables/fields.h"
#include "tables/locking.h"
#include "dbf/engine.h"
#include "rt/codepage.h"
#include "rt/globals.h"
#include "rt/paths.h"
#include "rt/text.h"

namespace ctb::journal {

namespace fs = std::filesystem;

namespace {

constexpr const char* kClosingValue = "G_CHIUSA";

// The newest year archive of a company folder that holds a journal: its
// year (0 when none) and folder.
// `settled` is cleared when a year's folder has no journal (yet: a closing
// of before may be filling it).
std::pair<int, fs::path> newestArchive(const fs::path& folder, bool* settled = nullptr) {
    std::pair<int, fs::path> best{0, {}};
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(folder, ec)) {
        std::error_code ec2;
        if (!entry.is_directory(ec2)) continue;
        const std::string name = entry.path().filename().string();
        if (name.size() != 4 || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const int year = std::stoi(name);
        if (year <= 1900 || year <= best.first) continue;
        if (!fs::exists(resolvePath(entry.path() / "PRINOTA.DBF"), ec2)) {
            if (settled) *settled = false;
            continue;
        }
        best = {year, entry.path()};
    }
    return best;
}

// The last registration date of an archive's journal (empty when it cannot
// be read).
Date lastArchivedDate(const fs::path& archive) {
    Date last;
    try {
        dbf::Area a = company::Company(0, archive).open("PRINOTA.DBF", false, tables::RetryRule{false, 0.0});
        if (a.used() && a.setOrder(1)) {
            a.goBottom();
            if (!a.eof()) last = tables::fDate(a, a.fieldIndex("PNTDEL"));
        }
        a.close();
    } catch (const std::exception&) {
    }
    return last;
}

// A company closed before the closing kept its date: what its newest
// archive says, once per process and archive.
Date legacyClosing(const fs::path& folder, bool* settled = nullptr) {
    const auto [year, archive] = newestArchive(folder, settled);
    if (year == 0) return {};
    static std::map<std::string, Date> known;
    std::error_code ec;
    const std::string key = fs::absolute(archive, ec).string();
    if (auto it = known.find(key); it != known.end()) return it->second;
    Date d = Date::fromYmd(year - 1, 12, 31);
    if (const Date last = lastArchivedDate(archive); !last.empty() && last > d) d = last;
    known[key] = d;
    return d;
}

}  // namespace

Result<Date> lastClosingDate(const fs::path& folder) {
    std::error_code ec;
    fs::path file = folder / kClosingFile;
    if (!fs::exists(file, ec)) {
        // Not under its own name (the closing writes it so): a copy may
        // have it in other letters, or the company was closed before the
        // file existed.  Both are found by listing the folder (on a share a
        // round trip per listing, and this runs at every posting), so what
        // the listings found is kept while the folder looks unchanged (its
        // identity and modification time: a file added, renamed or removed
        // changes it).
        struct Listed {
            std::string folder;
            struct stat st {};
            fs::path variant;   // the file in other letters, when there
            Date legacy;
        };
        static std::optional<Listed> listed;
        struct stat st {};
        const std::string key = fs::absolute(folder, ec).lexically_normal().string();
        const bool seen = ::stat(folder.c_str(), &st) == 0;
        const bool same = seen && listed && listed->folder == key && listed->st.st_dev == st.st_dev &&
                          listed->st.st_ino == st.st_ino && listed->st.st_mtim.tv_sec == st.st_mtim.tv_sec &&
                          listed->st.st_mtim.tv_nsec == st.st_mtim.tv_nsec;
        if (!same) {
            Listed now{key, st, {}, {}};
            const fs::path found = resolvePath(file);
            if (found != file && fs::exists(found, ec)) now.variant = found;
            bool settled = true;
            if (now.variant.empty()) now.legacy = legacyClosing(folder, &settled);
            if (seen && settled) listed = now;
            else listed.reset();
            if (now.variant.empty()) return now.legacy;
            file = now.variant;
        } else {
            if (listed->variant.empty()) return listed->legacy;
            file = listed->variant;
        }
    }
    MemResult res;
    Date closing;
    bool found = false;
    for (MemEntry& m : readMemEntries(file, &res))
        if (m.name == kClosingValue && m.value.isDate()) {
            closing = m.value.asDate();
            found = true;
        }
    if (!res.ok || !found)
        return Status::failed(Fail::Io, cp1252("la data dell'ultima chiusura gestione (" + std::string(kClosingFile) +
                                               ") non si può leggere") +
                                            (res.error.empty() ? std::string() : ": " + res.error));
    return closing;
}

Status writeClosingDate(const fs::path& folder, Date closing) {
    MemResult res = writeMemFile(resolvePath(folder / kClosingFile), {{kClosingValue, Value(closing)}});
    if (!res.ok)
        return Status::failed(Fail::Io, "Impossibile scrivere " + std::string(kClosingFile) +
                                            (res.error.empty() ? std::string() : ": " + res.error));
    return Status::done();
}

Status checkDateOpen(Date closing, Date day) {
    if (closing.empty() || day.empty() || day > closing) return Status::done();
    return Status::failed(Fail::Invalid, cp1252("l'anno " + std::to_string(closing.year()) + " è chiuso (chiusura al " +
                                                closing.toString() + "): la registrazione del " + day.toString() +
                                                " non è ammessa"));
}

Status checkPeriodOpen(Date closing, Date first, const std::string& what) {
    if (closing.empty() || first.empty() || first > closing) return Status::done();
    return Status::failed(Fail::Invalid,
                          cp1252("l'anno " + std::to_string(closing.year()) + " è chiuso (chiusura al " +
                                 closing.toString() + "): impossibile eseguire " + what +
                                 " nella gestione in corso; i dati di quel periodo sono nella gestione archiviata "
                                 "(menu \"Utility\", voce \"Selezione Gestione\")"));
}

std::string archivedYearQuestion(const company::Company& c, PostMode mode, const EntryBuffer& e) {
    if (alltrim(c.archive()).empty()) return {};
    // The accounts whose balances the entry moves: its rows as stored (a
    // change or a delete) and as it will be written.
    std::vector<std::string> accounts;
    if (mode != PostMode::Delete)
        for (const RowRecord& r : buildRows(e, buildContext(c.settings()))) accounts.push_back(alltrim(r.CONTO));
    if (mode != PostMode::New) {
        try {
            dbf::Area rows = c.open("PRINOTA2", false, tables::quickRule(false));
            if (rows.used() && rows.setOrder(1)) {
                const int conto = rows.fieldIndex("CONTO");
                for (uint32_t rec : entryRecords(rows, rows.fieldIndex("PNTDEL"), rows.fieldIndex("PNTNUM"), e.OPNTDEL,
                                                 e.OPNTNUM))
                    if (rows.goTo(rec)) accounts.push_back(alltrim(tables::fText(rows, conto)));
            }
            rows.close();
        } catch (const std::exception&) {
        }
    }
    std::vector<std::string> sheet;   // balance-sheet accounts: their own opening entries
    bool result = false;              // costs or revenues: the result entry
    for (const std::string& a : accounts) {
        if (a.empty()) continue;
        if (a[0] == '1' || a[0] == '2') {
            if (std::find(sheet.begin(), sheet.end(), a) == sheet.end()) sheet.push_back(a);
        } else if (a[0] == '3' || a[0] == '4') {
            result = true;
        }
    }
    if (sheet.empty() && !result) return {};

    // The year's closing and the date of the openings it posted, when this
    // archive is the company's last closed year.  The date is kept in the
    // company's own folder, the one holding the year's folder (the home as
    // the selection names it may be relative to another folder).
    std::string year = alltrim(c.archive());
    if (const size_t blank = year.rfind(' '); blank != std::string::npos) year = year.substr(blank + 1);
    std::string openings = "le aperture conti della gestione successiva";
    if (Result<Date> closing = lastClosingDate(c.folder().parent_path());
        closing && !closing->empty() && std::to_string(closing->year()) == year)
        openings = "le aperture conti del " + closing->addDays(1).toString() + " nella gestione in corso";
    std::string moved;
    constexpr size_t kNamed = 8;
    for (size_t k = 0; k < sheet.size() && k < kNamed; ++k) moved += (k ? ", " : "") + sheet[k];
    if (sheet.size() > kNamed) moved += " e altri " + std::to_string(sheet.size() - kNamed);
    std::string what;
    if (!sheet.empty()) what = std::string(sheet.size() == 1 ? "il saldo del conto " : "i saldi dei conti ") + moved;
    if (result) what += std::string(what.empty() ? "" : " e ") + "il risultato d'esercizio";
    const char* verb = mode == PostMode::Delete ? "La cancellazione" : mode == PostMode::Update ? "La modifica" : "La registrazione";
    return cp1252("ATTENZIONE: la GESTIONE " + year + " è chiusa.\r" + verb + " cambia " + what + ": " + openings +
                  ", calcolate dai saldi di questo archivio, non corrisponderanno più.\rCONFERMI UGUALMENTE ?");
}

}  // namespace ctb::journal
