// A record of the intent log damaged after it was written (its bytes all
// there, not reading) is told from one torn by its write: the open names it
// with the operation it describes, changes nothing and enters the company
// only once the user lets the log be set aside (kept whole beside it); a
// torn record is passed over as before, and a damaged record the tables
// surely hold (done in this boot) is no reason to stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "tables/genarc.h"
#include "rt/paths.h"
#include "tables/intent.h"
#include "dbf/fileio.h"
#include "journal/receipts.h"
#include "journal_fixture.h"
#include "rt/codepage.h"
#include "support/answers.h"
#include "support/fork.h"

namespace ctb::testing {
namespace {

using namespace ctb::journal;
namespace fs = std::filesystem;

const Date kDay = Date::fromYmd(2026, 5, 4);

std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void writeBytes(const fs::path& p, const std::string& b) { std::ofstream(p, std::ios::binary | std::ios::trunc) << b; }

std::map<fs::path, std::string> snapshot(const fs::path& folder) {
    std::map<fs::path, std::string> out;
    for (auto& f : fs::directory_iterator(folder)) out[f.path()] = bytesOf(f.path());
    return out;
}
void restore(const fs::path& folder, const std::map<fs::path, std::string>& files) {
    dbf::closeAll();
    tables::leaveCompany();
    for (auto& f : fs::directory_iterator(folder)) fs::remove(f.path());
    for (auto& [path, bytes] : files) writeBytes(path, bytes);
    dbf::noteWrite();
}

ReceiptsMonth april() {
    ReceiptsMonth m = receiptsMonth(4, 2026);
    m.causale = kCauCorrisp;
    m.causaleDes = "CORRISPETTIVI";
    m.regNum = 2;
    m.mode = "V";
    for (int d = 0; d < 10; ++d) m.days.at(size_t(d)).total = Decimal(100 + d);
    return m;
}

// One bit of the log's last record flipped half-way through what it holds.
std::string flipped(std::string log) {
    const size_t last = log.find_last_not_of('\0');
    log[last / 2] = char(log[last / 2] ^ 0x10);
    return log;
}

tables::RecoveryReport recover() {
    dbf::closeAll();
    tables::leaveCompany();
    return tables::recoverCompany(ctb::absolutePath("."));
}

// A month of receipts killed part-way: some of its entries written, its
// intent pending in the log.
struct HalfWrittenMonth : JournalCompany {
    void write() {
        (void)recover();   // the log empty
        const auto before = snapshot(company());
        for (long n = 2; n < 200; ++n) {
            restore(company(), before);
            ASSERT_TRUE(tables::recoverCompany(ctb::absolutePath(".")).alone);
            const pid_t killed = spawn([this, n] {
                dbf::setWriteKill(n, false);
                return bool(postReceiptsMonth(context(), april(), false)) ? 0 : 1;
            });
            ASSERT_EQ(waitFor(killed), kChildKilled) << "the month was written whole before write " << n;
            dbf::closeAll();
            const uint32_t written = liveCount("PRINOTA");
            dbf::closeAll();
            if (written > 1 && written < 10 && fs::file_size(log()) > 0) return;
        }
        FAIL() << "no kill left the month half written";
    }
    fs::path log() const { return company() / tables::kIntentLog; }
};

TEST(DamagedIntentLog, ARecordThatDoesNotReadStopsTheOpenAndIsNamed) {
    HalfWrittenMonth co;
    ProgressBoxes prompts;
    ASSERT_NO_FATAL_FAILURE(co.write());
    const std::string damaged = flipped(bytesOf(co.log()));
    writeBytes(co.log(), damaged);
    const auto left = snapshot(co.company());

    // The recovery replays nothing and changes nothing.
    tables::RecoveryReport rep = recover();
    ASSERT_EQ(rep.damaged.size(), 1u);
    EXPECT_EQ(rep.damaged[0].label.rfind("registrazione delle scritture dalla n. 1 del 01-04-2026", 0), 0u)
        << rep.damaged[0].label;
    EXPECT_EQ(rep.replayed, 0);
    EXPECT_TRUE(rep.status.ok()) << rep.status.message;
    dbf::closeAll();
    EXPECT_EQ(snapshot(co.company()), left);

    // The open refuses the company and says which operation, and how to check it.
    tables::leaveCompany();
    ctb::Told told = tables::prepareCompanyTables(co.company());
    EXPECT_FALSE(told.ok());
    ASSERT_EQ(told.notices.size(), 1u);
    const std::string& said = told.notices[0].text;
    for (const std::string& part : {cp1252("INTENTI.LOG di questa azienda è danneggiato"), rep.damaged[0].label,
                                    cp1252("può essere rimasta a metà"), cp1252("non è stata aperta"),
                                    std::string("Verifica Archivi")})
        EXPECT_NE(said.find(part), std::string::npos) << part << "\n" << said;
    dbf::closeAll();
    EXPECT_EQ(snapshot(co.company()), left);

    // Refused again when asked; set aside on the user's word: the log kept
    // whole, the company entered, the operation named once more.
    Answers no(false), yes(true);
    tables::maintenanceUi().askSetAsideLog = no.ask();
    tables::leaveCompany();
    EXPECT_FALSE(tables::prepareCompanyTables(co.company()).ok());
    ASSERT_EQ(no.asked.size(), 1u);
    EXPECT_NE(no.asked[0].find(cp1252("Aprire l'azienda mettendo da parte il registro?")), std::string::npos);
    tables::maintenanceUi().askSetAsideLog = yes.ask();
    tables::leaveCompany();
    told = tables::prepareCompanyTables(co.company());
    tables::maintenanceUi().askSetAsideLog = nullptr;
    EXPECT_TRUE(told.ok());
    EXPECT_EQ(bytesOf(co.company() / "INTENTI.LOG.danneggiato"), damaged);
    bool named = false;
    for (const ctb::Notice& n : told.notices)
        named = named || (n.text.find("INTENTI.LOG.danneggiato") != std::string::npos &&
                          n.text.find(rep.damaged[0].label) != std::string::npos);
    EXPECT_TRUE(named);
    EXPECT_EQ(fs::file_size(co.log()), 0u);
    EXPECT_TRUE(recover().damaged.empty());
}

// What a kill or a power cut leaves is not damage; what changed a record
// after it was written is, unless the tables surely hold its operation.
TEST(DamagedIntentLog, TornRecordsAreNotDamageAndSettledOnesDoNotStopTheOpen) {
    HalfWrittenMonth co;
    ProgressBoxes prompts;
    ASSERT_NO_FATAL_FAILURE(co.write());
    const std::string pending = bytesOf(co.log());
    const auto left = snapshot(co.company());
    const size_t last = pending.find_last_not_of('\0');
    struct Case {
        const char* what;
        std::string log;
        bool damaged;
    };
    std::string garbage = pending.substr(0, last + 1) + std::string(64, 'x');
    std::string badStatus = pending;
    badStatus[8] = char(badStatus[8] ^ 0x01);
    std::string zeroedTail = pending;   // a write into the room stopped at a page
    const size_t page = last / 4096 * 4096;
    if (page > 52) std::fill(zeroedTail.begin() + long(page), zeroedTail.begin() + long(last + 1), '\0');
    const Case cases[] = {
        {"the pending record cut short at the end of the log", pending.substr(0, last - 3), false},
        {"the pending record's last page not written", zeroedTail, page <= 52},
        {"bytes that are no record after the last one", garbage, true},
        {"a whole record whose status does not read", badStatus, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restore(co.company(), left);
        writeBytes(co.log(), c.log);
        const tables::RecoveryReport rep = recover();
        EXPECT_TRUE(rep.status.ok()) << rep.status.message;
        EXPECT_EQ(!rep.damaged.empty(), c.damaged);
    }

    // A posting done in this boot, then a bit of its record flipped: the
    // tables hold it, the open goes on; after a power cut (another boot)
    // they may not: damage.
    for (const bool reboot : {false, true}) {
        SCOPED_TRACE(reboot ? "after a power cut" : "in the same boot");
        restore(co.company(), left);
        writeBytes(co.log(), "");
        ASSERT_TRUE(tables::recoverCompany(ctb::absolutePath(".")).alone);
        EntryBuffer e = freeRowEntry(kDay, kCassa, kRicavi, 0, "10.00");
        ASSERT_TRUE(postEntry(co.context(), PostMode::New, e));
        dbf::closeAll();
        writeBytes(co.log(), flipped(bytesOf(co.log())));
        const std::string boot = [] {
            std::ifstream in("/proc/sys/kernel/random/boot_id");
            std::string s;
            std::getline(in, s);
            return s;
        }();
        if (reboot) tables::setBootIdForTests("after-the-power-cut");
        const tables::RecoveryReport rep = recover();
        tables::setBootIdForTests(boot);
        EXPECT_EQ(!rep.damaged.empty(), reboot);
        EXPECT_TRUE(rep.status.ok()) << rep.status.message;
    }
}

}  // namespace
}  // namespace ctb::testing
