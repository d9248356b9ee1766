// Dates on or before the company's last closing belong to the archived
// year: every posting that would write one (new, change, delete, a
// generator's run) is refused with nothing written, and the entries of the
// day after go through.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "entry_builders.h"
#include "journal/closedyear.h"
#include "journal/entrycalc.h"
#include "rt/paths.h"
#include "rt/codepage.h"

namespace ctb::testing {
namespace {

namespace fs = std::filesystem;
using namespace ctb::journal;

const Date kClosing = Date::fromYmd(2026, 12, 31);
Date day(int y, int m, int d) { return Date::fromYmd(y, m, d); }

// Everything a refused posting must leave as it was: the headers, and the
// tables' records counted deleted ones included (nothing appended, not even
// for a moment), the next protocol of the purchases register.
std::string journalState() {
    std::string s;
    for (const HeaderRecord& h : headers())
        s += std::to_string(h.PNTNUM) + "/" + h.PNTDEL.dtos() + "/" + std::to_string(h.PROTNUM) + " ";
    for (const char* t : {"PRINOTA", "PRINOTA2"}) {
        dbf::Area a = dbf::open(t);
        s += std::string(t) + "=" + std::to_string(a.recCount()) + "/" + std::to_string(liveCount(t)) + " ";
        a.close();
    }
    return s + "prot=" + std::to_string(SeededCompany::nextProtocol(2026, 1, "A"));
}

EntryBuffer stored(const EntryBuffer& e) {
    EntryBuffer x = e;
    x.OPNTDEL = e.APNTDEL;
    x.OPNTNUM = e.APNTNUM;
    return x;
}

TEST(ClosedYear, EveryWriteDatedInTheClosedYearIsRefusedWithNothingWritten) {
    JournalCompany co;
    ProgressBoxes sp;
    // An entry of the year closed since, one of the new year.
    EntryBuffer old = purchaseInvoice(co.context(), day(2026, 12, 20));
    EntryBuffer next = transfer(co.context(), day(2027, 1, 10), "50.00");
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, old));
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, next));
    ASSERT_TRUE(writeClosingDate(co.company(), kClosing));
    ASSERT_EQ(*lastClosingDate(co.company()), kClosing);
    const std::string before = journalState();

    struct Case {
        const char* name;
        std::function<Status()> run;
        Date named;   // the date the refusal names
    };
    const Case cases[] = {
        {"a new entry posted alone",
         [&] {
             EntryBuffer e = purchaseInvoice(co.context(), day(2026, 12, 20));
             return postEntry(co.context(), PostMode::New, e);
         },
         day(2026, 12, 20)},
        {"a new entry on the closing day, in a generator's session",
         [&] {
             JournalSession s(co.context());
             PostOptions opt;
             opt.session = &s;
             EntryBuffer e = transfer(co.context(), kClosing, "10.00");
             return postEntry(co.context(), PostMode::New, e, opt);
         },
         kClosing},
        {"a new entry typed in the entry dialog",
         [&] {
             PostOptions opt;
             opt.silent = false;
             EntryBuffer e = transfer(co.context(), day(2026, 3, 1), "10.00");
             return saveEntry(co.context(), PostMode::New, e, opt);
         },
         day(2026, 3, 1)},
        {"a change of an entry of the closed year, even into the new one",
         [&] {
             EntryBuffer e = stored(old);
             e.APNTDEL = day(2027, 1, 5);
             return postEntry(co.context(), PostMode::Update, e);
         },
         day(2026, 12, 20)},
        {"a change moving an entry into the closed year",
         [&] {
             EntryBuffer e = stored(next);
             e.APNTDEL = day(2026, 12, 15);
             return postEntry(co.context(), PostMode::Update, e);
         },
         day(2026, 12, 15)},
        {"a delete of an entry of the closed year",
         [&] {
             EntryBuffer e = stored(old);
             return postEntry(co.context(), PostMode::Delete, e);
         },
         day(2026, 12, 20)},
        {"a generator's run with one entry in the closed year",
         [&] {
             JournalSession s(co.context());
             std::vector<EntryBuffer> run{transfer(co.context(), day(2027, 1, 5), "10.00"),
                                          transfer(co.context(), day(2026, 12, 28), "10.00")};
             return postEntries(co.context(), run, s);
         },
         day(2026, 12, 28)},
        {"a generator's run replacing an entry of the closed year",
         [&] {
             JournalSession s(co.context());
             std::vector<EntryBuffer> run{transfer(co.context(), day(2027, 1, 5), "10.00")};
             const std::vector<std::pair<Date, int>> replaced{{old.APNTDEL, old.APNTNUM}};
             RunOptions opt;
             opt.remove = &replaced;
             opt.removeStored = [] { return true; };
             return postEntries(co.context(), run, s, opt);
         },
         day(2026, 12, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Status r = c.run();
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.fail, Fail::Invalid);
        EXPECT_NE(r.message.find(cp1252("l'anno 2026 è chiuso (chiusura al 31-12-2026)")), std::string::npos)
            << r.message;
        EXPECT_NE(r.message.find(cp1252("la registrazione del " + c.named.toString() + " non è ammessa")),
                  std::string::npos)
            << r.message;
        EXPECT_EQ(journalState(), before);
    }

    // The day after the closing (the openings of the new year) goes through,
    // alone, in a session and in a generator's run; so does a change inside
    // the new year.
    EntryBuffer opening = transfer(co.context(), day(2027, 1, 1), "70.00");
    EXPECT_TRUE(postEntry(co.context(), PostMode::New, opening));
    {
        JournalSession s(co.context());
        PostOptions opt;
        opt.session = &s;
        EntryBuffer e = transfer(co.context(), day(2027, 1, 1), "80.00");
        EXPECT_TRUE(postEntry(co.context(), PostMode::New, e, opt));
        std::vector<EntryBuffer> run{transfer(co.context(), day(2027, 1, 1), "90.00")};
        EXPECT_TRUE(postEntries(co.context(), run, s));
        s.close();
    }
    EntryBuffer moved = stored(next);
    moved.APNTDEL = day(2027, 2, 1);
    EXPECT_TRUE(postEntry(co.context(), PostMode::Update, moved));
    EXPECT_EQ(headers().size(), 5u);
}

TEST(ClosedYear, AClosingMadeMeanwhileCountsAtTheNextPosting) {
    JournalCompany co;
    JournalSession s(co.context());
    PostOptions opt;
    opt.session = &s;
    EntryBuffer first = transfer(co.context(), day(2026, 12, 28), "10.00");
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, first, opt));
    ASSERT_TRUE(s.publish());
    // Another station closes the year while this session stays open.
    ASSERT_TRUE(writeClosingDate(co.company(), kClosing));
    EntryBuffer second = transfer(co.context(), day(2026, 12, 29), "10.00");
    const Status r = postEntry(co.context(), PostMode::New, second, opt);
    EXPECT_EQ(r.fail, Fail::Invalid) << r.message;
    s.close();
    EXPECT_EQ(headers().size(), 1u);
}

TEST(ClosedYear, ACompanyClosedBeforeTheDateWasKeptGoesByItsNewestArchive) {
    JournalCompany co;
    EntryBuffer archived = transfer(co.context(), day(2025, 3, 20), "10.00");
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, archived));
    // The archive of 2025 as an earlier closing left it: no closing date kept.
    dbf::closeAll();
    fs::create_directory(co.company() / "2025");
    for (const char* f : {"PRINOTA.DBF", "PRINOTA.CDX", "PRINOTA.FPT"})
        fs::copy_file(resolvePath(co.company() / f), co.company() / "2025" / f);
    ASSERT_FALSE(fs::exists(co.company() / kClosingFile));
    // Every date up to the archive's last entry is archived.
    EXPECT_EQ(*lastClosingDate(co.company()), day(2025, 3, 20));
    EntryBuffer same = transfer(co.context(), day(2025, 3, 20), "10.00");
    const Status r = postEntry(co.context(), PostMode::New, same);
    EXPECT_NE(r.message.find(cp1252("l'anno 2025 è chiuso (chiusura al 20-03-2025)")), std::string::npos)
        << r.message;
    EntryBuffer after = transfer(co.context(), day(2025, 3, 21), "10.00");
    EXPECT_TRUE(postEntry(co.context(), PostMode::New, after));
}

// An archived year ("Selezione Gestione") is closed too: the entry dialog
// asks before saving there (No by default), naming what no longer matches
// (the openings of the year after, taken from its balances); No saves
// nothing.  The current year, and an entry on memorandum accounts only
// (no opening comes from them), are not asked about.
TEST(ClosedYear, AnEntryInAnArchivedYearIsAskedAboutNamingWhatNoLongerMatches) {
    JournalCompany co;
    EntryBuffer archived = transfer(co.context(), day(2026, 3, 20), "10.00");
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, archived));
    dbf::closeAll();
    fs::create_directory(co.company() / "2026");
    for (const auto& f : fs::directory_iterator(co.company()))
        if (f.is_regular_file()) fs::copy_file(f.path(), co.company() / "2026" / f.path().filename());
    ASSERT_TRUE(writeClosingDate(co.company(), kClosing));
    const company::Company archive = co.context().inFolder(co.company() / "2026", "GESTIONE 2026");
    auto archivedHeaders = [&] { return headers(archive).size(); };

    std::vector<std::string> asked;
    bool answer = false;
    PostOptions opt;
    opt.silent = false;
    opt.confirm = [&](const std::string& q) {
        asked.push_back(q);
        return answer;
    };
    EntryBuffer e = transfer(co.context(), day(2026, 12, 20), "25.00");
    Status r = saveEntry(archive, PostMode::New, e, opt);
    EXPECT_EQ(r.fail, Fail::Refused);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], cp1252("ATTENZIONE: la GESTIONE 2026 è chiusa.\rLa registrazione cambia il saldo del conto " +
                               std::string(kCassa) +
                               " e il risultato d'esercizio: le aperture conti del 01-01-2027 nella gestione in "
                               "corso, calcolate dai saldi di questo archivio, non corrisponderanno più.\r"
                               "CONFERMI UGUALMENTE ?"));
    EXPECT_EQ(archivedHeaders(), 1u);

    answer = true;
    r = saveEntry(archive, PostMode::New, e, opt);
    EXPECT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(archivedHeaders(), 2u);
    // A delete there names the accounts of the stored entry.
    EntryBuffer stored = e;
    stored.OPNTDEL = e.APNTDEL;
    stored.OPNTNUM = e.APNTNUM;
    answer = false;
    r = saveEntry(archive, PostMode::Delete, stored, opt);
    EXPECT_EQ(r.fail, Fail::Refused);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2].rfind("ATTENZIONE: la GESTIONE 2026 ", 0), 0u) << asked[2];
    EXPECT_NE(asked[2].find("La cancellazione cambia il saldo del conto " + std::string(kCassa)), std::string::npos);
    EXPECT_EQ(archivedHeaders(), 2u);

    // Memorandum accounts only: nothing of the openings moves.
    EntryBuffer memo = freeRowEntry(day(2026, 12, 21), "501001", "502001", 0, "5.00");
    EXPECT_TRUE(saveEntry(archive, PostMode::New, memo, opt).ok());
    // The current year: no question.
    EntryBuffer now = transfer(co.context(), day(2027, 1, 10), "5.00");
    EXPECT_TRUE(saveEntry(co.context(), PostMode::New, now, opt).ok());
    EXPECT_EQ(asked.size(), 3u);
}

// The openings' date comes from the company's own folder, the one holding
// the archived year's, even when the selection names the company by a path
// relative to another folder.
TEST(ClosedYear, TheArchivedYearQuestionReadsTheClosingOfTheFolderHoldingIt) {
    JournalCompany co;
    fs::create_directory(co.company() / "2026");
    ASSERT_TRUE(writeClosingDate(co.company(), kClosing));
    const company::Company named(co.context().code(), co.company(), co.context().settings(), "AZI01/");
    ASSERT_EQ(named.home(), "AZI01/");
    const company::Company archive = named.inFolder(co.company() / "2026", "GESTIONE 2026");
    const std::string asked =
        archivedYearQuestion(archive, PostMode::New, transfer(co.context(), day(2026, 12, 20), "5.00"));
    EXPECT_NE(asked.find("le aperture conti del 01-01-2027 nella gestione in corso"), std::string::npos) << asked;
}

// The listings of the folder behind the date are kept while it looks the
// same: a year's folder still without its journal (an earlier closing
// filling it) is looked at again, and the date written under its name or in
// other letters is seen at the next look.
TEST(ClosedYear, TheDateFollowsTheFolderAsItChanges) {
    JournalCompany co;
    EntryBuffer archived = transfer(co.context(), day(2025, 3, 20), "10.00");
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, archived));
    dbf::closeAll();
    EXPECT_TRUE(lastClosingDate(co.company())->empty());
    fs::create_directory(co.company() / "2025");
    EXPECT_TRUE(lastClosingDate(co.company())->empty());
    // Filling the year's folder leaves the company folder's time as it was.
    for (const char* f : {"PRINOTA.DBF", "PRINOTA.CDX", "PRINOTA.FPT"})
        fs::copy_file(resolvePath(co.company() / f), co.company() / "2025" / f);
    EXPECT_EQ(*lastClosingDate(co.company()), day(2025, 3, 20));
    EXPECT_EQ(*lastClosingDate(co.company()), day(2025, 3, 20));
    ASSERT_TRUE(writeClosingDate(co.company(), kClosing));
    EXPECT_EQ(*lastClosingDate(co.company()), kClosing);
    fs::rename(co.company() / kClosingFile, co.company() / "gestione.mem");
    EXPECT_EQ(*lastClosingDate(co.company()), kClosing);
    EXPECT_EQ(*lastClosingDate(co.company()), kClosing);
    fs::remove(co.company() / "gestione.mem");
    EXPECT_EQ(*lastClosingDate(co.company()), day(2025, 3, 20));
}

}  // namespace
}  // namespace ctb::testing
