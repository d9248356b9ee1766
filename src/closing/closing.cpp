#include "closing/closing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <sstream>

#include "accounts/causali.h"
#include "company/archives.h"
#include "company/aziende.h"
#include "company/azisel.h"
#include "company/causes.h"
#include "tables/genarc.h"
#include "tables/intent.h"
#include "tables/locking.h"
#include "dbf/engine.h"
#include "dbf/fileio.h"
#include "dbf/locks.h"
#include "dbf/netfs.h"
#include "journal/causale.h"
#include "journal/closedyear.h"
#include "journal/pnota.h"
#include "records/vocabulary.h"
#include "rt/codepage.h"
#include "rt/globals.h"
#include "rt/password.h"
#include "rt/paths.h"
#include "rt/settings.h"
#include "rt/text.h"
#include "rt/error.h"

namespace ctb::closing {

namespace fs = std::filesystem;

namespace {

// The company's marker in its intent log: every station inside the company
// holds it for reading; holding it for writing keeps everybody else out.
constexpr off_t kCompanyMarker = 0x7FFFFFFF;

const char* const kPatterns[] = {".dbf", ".fpt", ".cdx", ".mem", ".emf"};
// What a copy of the tables takes: their files and the indexes' journals.  An
// index a station was killed updating is read through its journal until the
// next writer finishes it; copied without it, it would read as damaged.
const char* const kCopied[] = {".dbf", ".fpt", ".cdx", ".cdxj", ".mem", ".emf"};

std::string lowerAscii(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The regular files of a folder whose extension is one of the patterns, in
// the order of the patterns, names sorted inside each.
std::vector<std::string> tableFiles(const fs::path& dir, std::span<const char* const> patterns = kPatterns) {
    std::vector<std::string> out;
    std::error_code ec;
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir, ec)) {
        std::error_code ec2;
        if (e.is_regular_file(ec2)) names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    for (const char* ext : patterns)
        for (auto& n : names)
            if (lowerAscii(fs::path(n).extension().string()) == ext) out.push_back(n);
    return out;
}

// Leading number of a name as a number reader takes it ("2012" -> 2012,
// "2012.NEW" -> 2012, "CHIUSURA.ARC" -> 0): its whole part.
long leadingNumber(const std::string& name) {
    size_t i = 0;
    while (i < name.size() && name[i] == ' ') ++i;
    long v = 0;
    bool any = false;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && v < 100000000) {
        v = v * 10 + (name[i] - '0');
        any = true;
        ++i;
    }
    return any ? v : 0;
}

std::string why(const std::string& what, int err) {
    return what + " (" + cp1252(tables::fileErrorText(err)) + ")";
}

// Copies a file (not synced: the folder is synced once built).
Status copyFile(const fs::path& from, const fs::path& to, const std::function<void(long long)>& advance) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Status::failed(Fail::Io, why("Impossibile leggere " + fileNameText(from.string()), errno));
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return Status::failed(Fail::Io, why("Impossibile scrivere " + fileNameText(to.string()), e));
    }
    std::vector<char> buf(1 << 20);
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(in);
            ::close(out);
            return Status::failed(Fail::Io, why("Impossibile leggere " + fileNameText(from.string()), e));
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buf.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                const int e = errno ? errno : ENOSPC;
                ::close(in);
                ::close(out);
                return Status::failed(Fail::Io, why("Impossibile scrivere " + fileNameText(to.string()), e));
            }
            done += w;
        }
        if (advance) advance(n);
    }
    ::close(in);
    if (::close(out) != 0)
        return Status::failed(Fail::Io, why("Impossibile scrivere " + fileNameText(to.string()), errno));
    return Status::done();
}

// Copies the files `from` (each from its folder) into `to`, the meter by bytes.
Status copyFiles(const std::vector<fs::path>& from, const fs::path& to, const ClosingProgress& p) {
    long long total = 0, done = 0;
    std::error_code ec;
    for (auto& f : from) total += static_cast<long long>(fs::file_size(f, ec));
    int lastShown = -1;
    auto advance = [&](long long n) {
        done += n;
        const int pct = total > 0 ? static_cast<int>(100 * done / total) : 100;
        if (pct != lastShown && p.meter) p.meter(pct);
        lastShown = pct;
    };
    for (auto& f : from)
        if (Status st = copyFile(f, to / f.filename(), advance); !st) return st;
    if (p.meter) p.meter(100);
    return Status::done();
}

// Copies the files of closingFiles of `from` into `to`, the meter by bytes.
Status copyTables(const fs::path& from, const fs::path& to, const ClosingProgress& p) {
    std::vector<fs::path> files;
    for (auto& n : tableFiles(from, kCopied)) files.push_back(from / n);
    return copyFiles(files, to, p);
}

// Whether a file is one of the journal's (a table the closing cuts, its
// memos, index or the index's journal): "PRINOTA2.CDXJ".
bool journalFile(const std::string& name) {
    std::string stem = name.substr(0, name.find('.'));
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& [table, field] : tablesCutAtClosing())
        if (stem == table) return true;
    return false;
}

// The new year's files in `to`: the journal's from the company folder, to be
// cut, and every other file from the archive, whose tables the archive's
// rebuild left packed and indexed as the new year's rebuild would leave
// them (both are copies of the company's same files, only the journals
// differ).  Each file is copied once, in large pieces, and the new year's
// rebuild takes the journal alone.
Status copyNewYear(const fs::path& company, const fs::path& archive, const fs::path& to, const ClosingProgress& p) {
    std::vector<fs::path> files;
    for (auto& n : tableFiles(company, kCopied))
        if (journalFile(n)) files.push_back(company / n);
    for (auto& n : tableFiles(archive, kCopied))
        if (!journalFile(n)) files.push_back(archive / n);
    return copyFiles(files, to, p);
}

// ---- the state file ------------------------------------------------------------------

struct State {
    char phase = 0;   // 'A': built aside (thrown away after a kill); 'C': being put in place
    int year = 0;
    Date date;
};

std::optional<State> readState(const fs::path& company) {
    // Written under this name alone (writeState), looked for under it, as
    // the work folders are: every entry into a company asks, and on a
    // share a listing of the folder to match the name in any letter case
    // is a round trip.
    const fs::path f = company / kStateFile;
    if (!company::pathPresent(f)) return std::nullopt;
    std::ifstream in(f);
    std::string magic, phase, year, date;
    State s;
    if (std::getline(in, magic) && std::getline(in, phase) && std::getline(in, year) && std::getline(in, date) &&
        magic == "CTB-CHIUSURA" && (phase == "A" || phase == "C")) {
        s.phase = phase[0];
        s.year = static_cast<int>(leadingNumber(year));
        s.date = Date::fromDtos(date);
    } else {
        s.phase = 'A';   // written by rename, never torn: anything else is not ours to finish
    }
    return s;
}

Status writeState(const fs::path& company, const State& s) {
    const fs::path tmp = company / (std::string(kStateFile) + ".TMP");
    const fs::path f = company / kStateFile;
    std::string body = "CTB-CHIUSURA\n" + std::string(1, s.phase) + "\n" + std::to_string(s.year) + "\n" +
                       s.date.dtos() + "\n";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Status::failed(Fail::Io, why("Impossibile scrivere " + std::string(kStateFile), errno));
    bool ok = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size()) && ::fsync(fd) == 0;
    const int e = errno;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), f.c_str()) != 0)
        return Status::failed(Fail::Io, why("Impossibile scrivere " + std::string(kStateFile), ok ? errno : e));
    company::syncPath(company);
    return Status::done();
}

void removeState(const fs::path& company) {
    std::error_code ec;
    fs::remove(resolvePath(company / kStateFile), ec);
    fs::remove(company / (std::string(kStateFile) + ".TMP"), ec);
    company::syncPath(company);
}

// Before the point of no return: the work aside is thrown away, the company
// folder was never touched.
void rollBack(const fs::path& company) {
    std::error_code ec;
    fs::remove_all(company / kArchiveWork, ec);
    fs::remove_all(company / kCompanyWork, ec);
    company::syncPath(company);
    removeState(company);
}

// After it: the archive and the company's new files are put in place.  Each
// move is done once (a file moved is not in the work folder any more), so a
// kill here is finished by running it again.
Status rollForward(const fs::path& company, const State& s) {
    std::error_code ec;
    const fs::path arc = company / kArchiveWork;
    const fs::path target = resolvePath(company / std::to_string(s.year));
    if (company::pathPresent(arc)) {
        if (!company::pathPresent(target)) {
            if (::rename(arc.c_str(), target.c_str()) != 0)
                return Status::failed(Fail::Io, why("Impossibile creare l'archivio " + std::to_string(s.year), errno));
        } else {
            // A folder of that year without tables: the archive's files join it.
            for (auto& e : fs::directory_iterator(arc, ec)) {
                const fs::path to = target / e.path().filename();
                if (::rename(e.path().c_str(), to.c_str()) != 0)
                    return Status::failed(Fail::Io,
                                          why("Impossibile completare l'archivio " + std::to_string(s.year), errno));
            }
            company::syncPath(target);
            fs::remove_all(arc, ec);
        }
        company::syncPath(company);
    }
    const fs::path work = company / kCompanyWork;
    if (company::pathPresent(work)) {
        for (auto& n : tableFiles(work)) {
            const fs::path from = work / n, to = company / n;
            if (::rename(from.c_str(), to.c_str()) != 0)
                return Status::failed(Fail::Io, why("Impossibile aggiornare " + n, errno));
        }
        company::syncPath(company);
        fs::remove_all(work, ec);
    }
    removeState(company);
    return Status::done();
}

// The company held by this process alone: the marker of its intent log
// taken for writing (every station inside holds it for reading).
class CompanyHold {
public:
    ~CompanyHold() { release(); }
    bool take(const fs::path& company) {
        tables::leaveCompany();
        const fs::path log = resolvePath(company / tables::kIntentLog);
        fd_ = ::open(log.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) return false;
        bool free = false;
        try {
            free = dbf::locks::tryLock(fd_, kCompanyMarker, 1, dbf::locks::Kind::Write);
        } catch (...) {
            free = true;   // a file system without locks: nobody can be told apart
        }
        if (!free) release();
        return free;
    }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// A work folder's tables for a while: worked through its company (whose
// folder it is), closed at the end of the scope.
class WorkIn {
public:
    explicit WorkIn(const company::Company& c) : ok_(company::folderUnusable(c.folder()) == 0) {}
    ~WorkIn() { dbf::closeAll(); }
    WorkIn(const WorkIn&) = delete;
    WorkIn& operator=(const WorkIn&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

// Marks deleted the journal records after the closing date (`after`) or on
// and before it, in the folder of `in`, the tables held exclusively.
Status cutJournal(const company::Company& in, Date date, bool after, const ClosingProgress& p) {
    const auto tables = tablesCutAtClosing();
    for (size_t t = 0; t < tables.size(); ++t) {
        const auto& [table, field] = tables[t];
        dbf::Area a = in.open(table, true, tables::RetryRule{false, 5.0, 0.05}, false);
        if (!a.used()) return tables::openFailed("Archivio " + table + " ");
        const int f = a.fieldIndex(field);
        if (f < 0) return Status::failed(Fail::Invalid, "Archivio " + table + " senza il campo " + field);
        const uint32_t n = a.recCount();
        bool ok = true;
        for (uint32_t r = 1; r <= n && ok; ++r) {
            if (!a.goTo(r)) {
                ok = false;
                break;
            }
            if (a.deleted()) continue;
            Value v = a.get(f);
            const Date d = v.isDate() ? v.asDate() : Date();
            if (after ? d > date : d <= date) ok = a.deleteRecord();
            if (p.meter && (r & 0x3FFF) == 0) p.meter((100.0 * t + 100.0 * r / n) / double(tables.size()));
        }
        ok = a.commit() && ok;
        a.close();
        if (!ok) return Status::failed(Fail::Io, "Archivio " + table + ": scrittura non riuscita");
    }
    if (p.meter) p.meter(100);
    return Status::done();
}

// The index rebuild of the company's tables in the folder of `in` (packs,
// renumbers the journal rows), the closing's upper meter following each table.
Status rebuildIn(const company::Company& in, const ClosingProgress& p) {
    tables::ArchiveCounts counts;
    // No box of the maintenance's own: the closing's upper meter follows each table.
    tables::MaintenanceUi ui;
    ui.tableMeter = p.meter;
    const Status rebuilt = company::rebuildCompanyIndexes(in, &counts, ui);
    dbf::closeAll();
    if (rebuilt) return Status::done();
    std::string lines;
    for (auto& c : counts.problems) lines += "\r" + c;
    if (!rebuilt.message.empty()) lines += "\r" + rebuilt.message;   // the rows not numbered, and why
    return Status::failed(Fail::Io, "Ricostruzione degli indici non riuscita" + lines);
}

// The same for the journal alone (the new year's other tables come rebuilt
// from the archive).
Status rebuildJournalIn(const company::Company& in, const ClosingProgress& p) {
    const Status rebuilt = company::rebuildJournalIndexes(in, {{}, p.meter});
    dbf::closeAll();
    if (rebuilt) return Status::done();
    return Status::failed(Fail::Io, "Ricostruzione degli indici non riuscita" +
                                        (rebuilt.message.empty() ? std::string() : "\r" + rebuilt.message));
}

void removeLog(const fs::path& dir) {
    std::error_code ec;
    fs::remove(resolvePath(dir / tables::kIntentLog), ec);
}

// Posts the opening entries from the rows of the archive's journal in the
// journal of `in`:
// one run of the posting engine (every number drawn at once, one intent in
// the log for all of them) written in one batch of each journal table, as
// the cut and the rebuild write theirs.
Status postOpenings(const company::Company& in, const company::Company& archive, const ClosingSettings& s, Date date,
                    const ClosingProgress& p) {
    auto balances = openingBalances(archive);
    if (!balances) return Status::failed(balances.fail(), balances.message());
    // The posting reason read once for all the entries (on a share each
    // look-up opens its table).
    const auto reason = accounts::findPostingReason(in, s.reason);
    if (!reason) return Status::failed(reason.fail(), "Apertura conti non registrata: " + reason.message());
    std::vector<journal::EntryBuffer> entries = openingEntries(*balances, s, date, *reason);
    journal::JournalSession session(in, tables::RetryRule{false, 5.0, 0.002}, true);
    if (!session.ok()) return session.opened;
    if (p.meter) p.meter(0);
    // Held exclusively, the tables take the run as one batch each: their
    // index pages and counts written once, when it ends.
    journal::RunOptions run;
    run.batch = true;
    Status r = journal::postEntries(in, entries, session, run);
    session.close();
    if (!r) return Status::failed(r.fail, "Apertura conti non registrata: " + r.message);
    if (p.meter) p.meter(100);
    return Status::done();
}

std::string dateText(Date d) { return d.toString(); }

// The room a closing takes on the disk: two copies of the company's files
// (the archive, the new year's), its largest table and index written anew
// beside the old ones by a rebuild, and some room for the logs.
unsigned long long closingRoom(const fs::path& company) {
    unsigned long long all = 0;
    std::map<std::string, unsigned long long> tables;
    for (const std::string& n : tableFiles(company, kCopied)) {
        std::error_code ec;
        const unsigned long long size = fs::file_size(company / n, ec);
        if (ec) continue;
        all += size;
        tables[lowerAscii(fs::path(n).stem().string())] += size;
    }
    unsigned long long largest = 0;
    for (auto& [name, size] : tables) largest = std::max(largest, size);
    return 2 * all + largest + 256 * 1024;
}

}  // namespace

// ---- archived years ----------------------------------------------------------------

std::vector<ArchiveChoice> archiveChoices(const std::string& companyFolder) {
    std::vector<ArchiveChoice> out{{"GESTIONE IN CORSO", kCurrentYear}};
    std::error_code ec;
    for (auto& e : fs::directory_iterator(resolvePath(std::string_view(companyFolder)), ec)) {
        std::error_code ec2;
        if (!e.is_directory(ec2)) continue;
        const std::string name = e.path().filename().string();
        const long v = leadingNumber(name);
        if (v <= 1900 || v >= kCurrentYear) continue;
        out.push_back({"GESTIONE " + fileNameText(name), static_cast<int>(v)});
    }
    std::stable_sort(out.begin(), out.end(), [](const ArchiveChoice& a, const ArchiveChoice& b) {
        return a.number > b.number;
    });
    return out;
}

std::string archiveFolder(const std::string& companyFolder, int year) {
    fs::path p = resolvePath(std::string_view(companyFolder)) / std::to_string(year);
    return resolvePath(p).string() + "/";
}

bool yearArchived(const std::string& companyFolder, int year) {
    fs::path dir = resolvePath(fs::path(archiveFolder(companyFolder, year)));
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return false;
    for (auto& n : tableFiles(dir))
        if (lowerAscii(fs::path(n).extension().string()) == ".dbf") return true;
    return false;
}

Told useArchive(const company::Company& in, const ArchiveChoice& choice, const ArchiveSwitchUi& ui) {
    if (ui.closeAllWindows) ui.closeAllWindows();
    dbf::closeAll();
    Globals& g = globals();
    const std::string company = in.home().empty() ? programSettings().folder : in.home();
    const bool current = choice.number == kCurrentYear;
    const std::string folder = current ? company : archiveFolder(company, choice.number);
    const fs::path dir = resolvePath(std::string_view(folder));
    if (const int e = company::folderUnusable(dir); e != 0)
        return {Status::failed(Fail::Io, "La cartella " + fileNameText(folder) + " non si pu\xF2 aprire (" +
                                             cp1252(tables::fileErrorText(e)) + ")"),
                {}};
    const std::string caption = current ? std::string() : choice.caption;
    const company::Company now = in.inFolder(dir, caption);
    company::makeCurrent(now);
    if (ui.useFolder) ui.useFolder(now.folder());
    // Published for the stored files and the column expressions, which name them.
    g.set("PRG_ARC", Value(folder));
    g.set("PRG_GES", Value(caption));
    (void)tables::prepareProgramTables();   // the program folder's tables (a problem was told in a box)
    if (ui.closeAllWindows) ui.closeAllWindows();
    if (ui.showCompany) ui.showCompany(company::companyLabel(now.code(), now.settings().name), folder);
    // A damaged table left as it is fails the open of the company, not the
    // switch: what it tells is passed on.
    Told told;
    if (now.code() > 0) told.notices = tables::prepareCompanyTables(now.folder()).notices;
    return told;
}

// ---- the closing ---------------------------------------------------------------------

std::vector<std::string> closingFiles(const company::Company& c) { return tableFiles(resolvePath(c.folder())); }

std::vector<std::pair<std::string, std::string>> tablesCutAtClosing() {
    return {{"PRINOTA", "PNTDEL"}, {"PRINOTA2", "PNTDEL"}};
}

ClosingSettings ClosingSettings::of(const company::CompanySettings& c) {
    ClosingSettings s;
    s.reason = static_cast<int>(c.openingReason);
    s.openingAccount = c.openingAccount;
    s.resultAccount = c.resultAccount;
    s.customersAccount = c.customersAccount;
    s.suppliersAccount = c.suppliersAccount;
    return s;
}

std::string ClosingSettings::missing() const {
    std::string lines;
    if (reason == 0) lines += "Causale Apertura Conti non impostata\r";
    if (openingAccount.empty()) lines += "Conto Apertura Conti non impostato\r";
    if (resultAccount.empty()) lines += "Conto Utile/Perdita non impostato\r";
    return lines;
}

std::string missingSettingsText(const company::Company& c, const std::string& lines) {
    return "ATTENZIONE: Codice Azienda " + std::to_string(c.code()) + "\r" + c.settings().name +
           "\r\rImpossibile proseguire con la chiusura gestione:\r" + lines;
}

Result<std::vector<OpeningBalance>> openingBalances(const company::Company& journal) {
    using R = Result<std::vector<OpeningBalance>>;
    dbf::Area a = journal.open("PRINOTA2", false, tables::RetryRule{false, 5.0, 0.05}, false);
    if (!a.used()) return tables::openFailed("Archivio PRINOTA2 ");
    const int fDel = a.fieldIndex("PNTDEL"), fNum = a.fieldIndex("PNTNUM"), fCon = a.fieldIndex("CONTO"),
              fCf = a.fieldIndex("CLIFOR"), fSeg = a.fieldIndex("SEGNO"), fImp = a.fieldIndex("IMPORTO");
    if (std::min({fDel, fNum, fCon, fCf, fSeg, fImp}) < 0) {
        a.close();
        return R::failed(Fail::Invalid, "Archivio PRINOTA2 danneggiato: campi mancanti");
    }
    struct Row {
        int32_t day;
        int64_t entry;
        std::string account;
        int cliFor;
        bool debit;
        Decimal amount;
    };
    std::vector<Row> rows;
    const uint32_t n = a.recCount();
    rows.reserve(n);
    for (uint32_t r = 1; r <= n; ++r) {
        if (!a.goTo(r) || a.deleted()) continue;
        Value d = a.get(fDel), e = a.get(fNum), c = a.get(fCon), cf = a.get(fCf), s = a.get(fSeg), i = a.get(fImp);
        // A side that is neither debit nor credit would put the row's amount
        // on no opening or on the wrong one: the balances are refused.
        const Result<records::Side> side = records::sideOf(s.isText() ? s.asText() : std::string());
        if (!side) {
            a.close();
            return R::failed(Fail::Invalid, "Archivio PRINOTA2: Reg.N. " +
                                                std::to_string(e.isNumber() ? e.asDecimal().toInt64() : 0) + " del " +
                                                (d.isDate() ? d.asDate() : Date()).toString() + ": " +
                                                side.message() + " (eseguire Verifica Archivi)");
        }
        rows.push_back({d.isDate() ? d.asDate().julian() : 0, e.isNumber() ? e.asDecimal().toInt64() : 0,
                        c.isText() ? records::AccountCode(c.asText()).text() : std::string(),
                        cf.isNumber() ? static_cast<int>(cf.asDecimal().toInt64()) : 0,
                        *side == records::Side::Debit, i.isNumber() ? i.asDecimal() : Decimal()});
    }
    a.close();
    std::stable_sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
        return x.day != y.day ? x.day < y.day : x.entry < y.entry;
    });
    std::vector<OpeningBalance> out;
    std::map<std::pair<std::string, int>, size_t> at;
    for (auto& r : rows) {
        auto [it, fresh] = at.try_emplace({r.account, r.cliFor}, out.size());
        if (fresh) out.push_back({r.account, r.cliFor, Decimal(), Decimal()});
        OpeningBalance& b = out[it->second];
        (r.debit ? b.debit : b.credit) += r.amount;
    }
    return out;
}

std::vector<journal::EntryBuffer> openingEntries(const std::vector<OpeningBalance>& balances,
                                                 const ClosingSettings& s, Date closing,
                                                 const std::optional<accounts::PostingReason>& reason) {
    std::vector<journal::EntryBuffer> out;
    const Date day = closing.addDays(1);
    auto entry = [&](const std::string& debit, const std::string& credit, int cliFor, const Decimal& amount,
                     const std::string& note) {
        journal::EntryBuffer e;
        if (reason)
            journal::applyPostingReason(e, *reason);
        else
            e.ACODCAU = s.reason;
        e.APNTDEL = day;
        e.ACLIFOR = cliFor;
        e.ANOTE = padTo(note, 50);
        e.ATOTDA = amount;
        e.DA_X = {journal::freeRow(debit, credit, cliFor, amount, note)};
        out.push_back(std::move(e));
    };
    const records::AccountCode &customers = s.customersAccount, &suppliers = s.suppliersAccount;
    const std::string &opening = s.openingAccount.text(), &result = s.resultAccount.text();
    Decimal resultDebit, resultCredit;
    for (const OpeningBalance& b : balances) {
        const Decimal balance = (b.debit - b.credit).round(2);
        if (balance.isZero()) continue;
        const records::AccountCode code(b.account);
        const std::string& account = code.text();
        const char kind = account.empty() ? ' ' : account[0];
        if (kind == '1' || kind == '2') {
            const std::string note = !customers.empty() && code == customers   ? "Apertura Conti Cliente"
                                     : !suppliers.empty() && code == suppliers ? "Apertura Conti Fornitore"
                                                                                  : "Apertura Conti";
            if (balance.sign() > 0)
                entry(account, opening, b.cliFor, balance, note);
            else
                entry(opening, account, b.cliFor, balance.abs(), note);
        } else if (kind == '3' || kind == '4') {
            resultDebit += b.debit;
            resultCredit += b.credit;
        }
    }
    const Decimal res = (resultDebit - resultCredit).round(2);
    if (!res.isZero()) {
        if (res.sign() > 0)
            entry(result, opening, 0, res, "Risultato d'esercizio");   // a loss
        else
            entry(opening, result, 0, res.abs(), "Risultato d'esercizio");   // a profit
    }
    return out;
}

bool recoverClosing(const fs::path& company) {
    std::optional<State> s = readState(company);
    if (!s) {
        // Work folders without a state: left by a closing that had put
        // everything in place, or that never began.
        bool junk = company::pathPresent(company / kArchiveWork) || company::pathPresent(company / kCompanyWork);
        if (junk) rollBack(company);
        return junk;
    }
    dbf::closeAll();
    const std::string what = "chiusura dell'esercizio " + std::to_string(s->year);
    if (s->phase == 'C') {
        // A move refused stays for the next open, which says it again.
        if (rollForward(company, *s)) tables::noteRecovered(what, true);
    } else {
        rollBack(company);
        tables::noteRecovered(what, false);
    }
    return true;
}

void installClosingRecovery() {
    tables::setAloneRecovery([](const fs::path& company) { (void)recoverClosing(company); });
}

Status closingObstacle(const company::Company& c) {
    const std::string folder = c.folder().string();
    // A folder nobody may write: said first, since every later step would
    // fail on it (the posting reason's table among them).
    if (Status writable = company::folderWritable(folder); !writable)
        return Status::failed(writable.fail, writable.message + ": chiusura gestione non eseguita.");
    const int reason = static_cast<int>(c.settings().openingReason);
    const std::string unread = ": impossibile leggere la Causale Apertura Conti " + std::to_string(reason) +
                               ", chiusura gestione non eseguita.";
    Result<std::optional<accounts::PostingReason>> found = std::optional<accounts::PostingReason>();
    try {
        const EngineErrorsThrown thrown;   // a damaged table is told here, never the error dialog
        found = accounts::findPostingReason(c, reason);
    } catch (const std::exception& e) {
        return Status::failed(Fail::Io, "Archivio CAUCON " + failureText(e) + unread);
    }
    if (found && *found) return Status::done();
    if (!found) return Status::failed(found.fail(), found.message() + unread);
    return Status::failed(Fail::Invalid, "Causale Apertura Conti " + std::to_string(reason) +
                                             " inesistente: chiusura gestione non eseguita.");
}

Status closeYear(const company::Company& c, Date date, const ClosingProgress& p) {
    if (!isBlank(c.archive()))
        return Status::failed(Fail::Invalid, "La chiusura gestione si esegue dalla GESTIONE IN CORSO: " +
                                                 rtrim(c.archive()) + " \xE8 un anno archiviato.");
    if (date.empty()) return Status::failed(Fail::Invalid, "Data di chiusura non indicata.");
    const long code = c.code();
    if (code <= 0) return Status::failed(Fail::Invalid, "Nessuna azienda selezionata.");
    const ClosingSettings s = ClosingSettings::of(c.settings());
    if (std::string lines = s.missing(); !lines.empty())
        return Status::failed(Fail::Invalid, missingSettingsText(c, lines));
    if (Status st = closingObstacle(c); !st) return st;
    const fs::path company = resolvePath(c.folder());
    const int year = date.year();
    if (yearArchived(company.string() + "/", year))
        return Status::failed(Fail::Taken, "La gestione " + std::to_string(year) +
                                               " \xE8 gi\xE0 archiviata: chiusura gestione non eseguita.");

    dbf::closeAll();
    if (const int e = company::folderUnusable(company); e != 0)
        return Status::failed(Fail::Io, why("La cartella dell'azienda non si pu\xF2 aprire", e));
    // The disk must hold the archive's copy and the new year's of the
    // company's files, and a table rebuilt beside its old files: a closing
    // that would fill it is refused before it begins.
    const unsigned long long room = closingRoom(company);
    if (Status free = tables::diskRoom(company.string(), room, "la chiusura"); !free)
        return Status::failed(free.fail, "Chiusura gestione al " + dateText(date) + " non eseguita, nessuna modifica:\r" +
                                             cp1252(free.message) + ".");
    CompanyHold hold;
    auto reenter = [&] {
        hold.release();
        (void)tables::recoverCompany(c.folder());   // inside the company again, like every station
    };
    if (!hold.take(company)) {
        reenter();
        std::string who = company::companyHolders(code);
        return Status::failed(Fail::Busy, "L'azienda " + std::to_string(code) + " \xE8 aperta da " +
                                              cp1252(who.empty() ? std::string("un altro utente") : who) +
                                              ": chiusura gestione non eseguita.\r"
                                              "Chiudere l'azienda sulle altre postazioni e riprovare.");
    }
    (void)recoverClosing(company);   // what a closing killed earlier left
    if (yearArchived(company.string() + "/", year)) {
        reenter();
        return Status::failed(Fail::Taken, "La gestione " + std::to_string(year) +
                                               " \xE8 gi\xE0 archiviata: chiusura gestione non eseguita.");
    }

    const fs::path arc = company / kArchiveWork, work = company / kCompanyWork;
    auto step = [&](int n, const std::string& text) {
        if (p.say) p.say(text);
        if (p.step) p.step(n);
        if (p.meter) p.meter(0);
    };
    const std::string d = dateText(date);
    auto build = [&]() -> Status {
        // The work folders are this process's alone (nobody enters the
        // company meanwhile, and nobody else knows them): on a share their
        // tables are worked as on a local disk, with no lock, cache drop or
        // direct read for the others' sake.
        const dbf::OwnedFolder ownArchive(arc.string()), ownWork(work.string());
        if (Status st = writeState(company, {'A', year, date}); !st) return st;
        std::error_code ec;
        fs::remove_all(arc, ec);
        fs::remove_all(work, ec);
        // 1. The archive: a copy of the company's files.
        step(1, "Creazione archivio storico in corso ...");
        if (!fs::create_directory(arc, ec) && ec) return Status::failed(Fail::Io, why("Impossibile creare l'archivio", ec.value()));
        if (Status st = copyTables(company, arc, p); !st) return st;
        const company::Company archive = c.inFolder(arc), next = c.inFolder(work);
        {
            WorkIn in(archive);
            if (!in.ok()) return Status::failed(Fail::Io, why("Impossibile aprire l'archivio", company::folderUnusable(arc)));
            // 2. Its journal cut after the closing date.
            step(2, "Elaborazione gestione fino al " + d + " in corso ...");
            if (Status st = cutJournal(archive, date, true, p); !st) return st;
            // 3. Packed and indexed, the rows numbered.
            step(3, "Elaborazione chiusura al " + d + " in corso ...");
            if (Status st = rebuildIn(archive, p); !st) return st;
        }
        removeLog(arc);
        company::syncTree(arc);
        // 4. The company's new tables: its journal cut on and before the date.
        step(4, "Generazione chiusura gestione in corso ...");
        if (!fs::create_directory(work, ec) && ec) return Status::failed(Fail::Io, why("Impossibile creare la cartella di lavoro", ec.value()));
        if (Status st = copyNewYear(company, arc, work, p); !st) return st;
        WorkIn in(next);
        if (!in.ok())
            return Status::failed(Fail::Io, why("Impossibile aprire la cartella di lavoro", company::folderUnusable(work)));
        if (Status st = cutJournal(next, date, false, p); !st) return st;
        // The closing date goes with the company's new files: from then on
        // nothing is posted on or before it.
        if (Status st = journal::writeClosingDate(work, date); !st) return st;
        // 5. The opening entries of the new year.
        step(5, "Apertura conti nuova gestione in corso ...");
        if (Status st = postOpenings(next, archive, s, date, p); !st) return st;
        // 6. Packed and indexed, the new year's rows numbered from 1.
        step(6, "Elaborazione chiusura al " + d + " in corso ...");
        if (Status st = rebuildJournalIn(next, p); !st) return st;
        dbf::closeAll();
        company::syncTree(work);
        return Status::done();
    };
    Status built = Status::done();
    try {
        const EngineErrorsThrown thrown;   // caught below with their cause, never the error dialog
        built = build();
    } catch (const std::exception& e) {
        built = Status::failed(Fail::Io, failureText(e));
    }
    dbf::closeAll();
    if (!built) {
        rollBack(company);
        reenter();
        // A disk that filled up meanwhile (another program wrote to it):
        // said with the room the closing needs.
        if (Status free = tables::diskRoom(company.string(), room, "la chiusura"); !free)
            built.message += "\r" + cp1252(free.message) + ".";
        return Status::failed(built.fail, "Chiusura gestione al " + d + " non eseguita, nessuna modifica:\r" +
                                              built.message);
    }
    // 7. The point of no return, then everything in place.
    step(7, "Chiusura Gestione in corso ...");
    if (Status st = writeState(company, {'C', year, date}); !st) {
        rollBack(company);
        reenter();
        return Status::failed(st.fail, "Chiusura gestione al " + d + " non eseguita, nessuna modifica:\r" +
                                           st.message);
    }
    Status placed = rollForward(company, {'C', year, date});
    if (p.meter) p.meter(100);
    reenter();
    if (!placed)
        return Status::failed(placed.fail, "Chiusura gestione al " + d +
                                               " registrata ma non completata: sar\xE0 completata alla prossima "
                                               "apertura dell'azienda.\r" +
                                               placed.message);
    return Status::done();
}

// ---- the closing password ------------------------------------------------------------

std::string closingPasswordFile() { return (programFolder() / "CHIUSURA.MEM").string(); }

std::optional<std::string> storedClosingPassword() {
    const fs::path file = resolvePath(fs::path(closingPasswordFile()));
    if (!company::pathPresent(file)) return std::nullopt;
    std::optional<std::string> found;
    MemResult r = readMemFile(file, [&](MemEntry&& e) {
        if (e.name == "G_PASS" && e.value.isText() && isHashedPassword(e.value.asText())) found = e.value.asText();
    });
    if (!r) return std::nullopt;
    return found;
}

bool setClosingPassword(const std::string& plain) {
    std::optional<std::string> h = hashPassword(plain);
    if (!h) return false;
    if (!writeMemFile(closingPasswordFile(), {{"G_PASS", Value(*h)}})) return false;
    std::error_code ec;
    fs::permissions(resolvePath(fs::path(closingPasswordFile())), fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace, ec);
    return !ec;
}

}  // namespace ctb::closing
