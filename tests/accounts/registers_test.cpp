// The registers of the accounting master data: chart of accounts (suffix
// proposals, the group's rename, the hierarchical picker's rows), posting
// reasons, VAT codes and VAT registers, each refusal with its reason and
// nothing written.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "accounts/causali.h"
#include "accounts/chart.h"
#include "accounts/codiva.h"
#include "accounts/regiva.h"
#include "tables/intent.h"
#include "rt/error.h"
#include "rt/text.h"
#include "support/fork.h"
#include "support/seeded_company.h"

using namespace ctb;
using namespace ctb::accounts;
using namespace ctb::testing;

namespace {

// A code ending in "000" is written as a group record (TIPCON "0", empty DESCON), any other code
// as a postable account (TIPCON "1"); both carry the group text in DESGRU and CATBIL "A". For
// example, "105000" becomes the group 1.05 and "105001" an account under it.
void addAccount(const char* code, const char* des, const char* group) {
    const bool isGroup = std::string(code).ends_with("000");
    addRecord("PIACON", {{"CODCON", Value(code)}, {"DESCON", Value(isGroup ? "" : des)},
                         {"DESGRU", Value(group)}, {"TIPCON", Value(isGroup ? "0" : "1")},
                         {"CATBIL", Value("A")}});
}

// Walks the whole table and keeps the DESGRU of the last record whose trimmed code matches.
// "(none)" comes back when nothing matches, so a vanished record fails the equality check instead
// of reading garbage.
std::string groupTextOf(const char* code) {
    dbf::Area a = dbf::open("PIACON");
    std::string out = "(none)";
    for (a.goTop(); !a.eof(); a.skip())
        if (rtrim(a.get("CODCON").asText()) == code) out = rtrim(a.get("DESGRU").asText());
    a.close();
    return out;
}

// Counts the records that the area's skip visits from the top to eof, so a test can see that a
// refused save or delete wrote nothing.
int count(const char* table) {
    dbf::Area a = dbf::open(table);
    int n = 0;
    for (a.goTop(); !a.eof(); a.skip()) ++n;
    a.close();
    return n;
}

// Writes a journal header in PRINOTA and one row in PRINOTA2, both numbered 1 and dated
// 2026-03-01. The row names the account, VAT code and posting reason, which makes each of them in
// use for the delete checks; 0 leaves the VAT code and reason unset.
void addJournalRow(const char* account, int codiva = 0, int codcau = 0) {
    addRecord("PRINOTA", {{"PNTNUM", Value(1)}, {"PNTDEL", Value(Date::fromYmd(2026, 3, 1))},
                          {"CODCAU", Value(codcau)}});
    addRecord("PRINOTA2", {{"PNTNUM", Value(1)}, {"PNTDEL", Value(Date::fromYmd(2026, 3, 1))},
                           {"CONTO", Value(account)}, {"CODIVA", Value(codiva)}, {"CODCAU", Value(codcau)}});
}

// Opens a table at the record with `code` in order 1 (text or number).
dbf::Area openAt(const char* table, const Value& code) {
    dbf::Area a = dbf::open(table);
    // EXPECT rather than ASSERT, because this helper returns a value. A failed order or seek is
    // recorded against the test, but the area still comes back to the caller.
    EXPECT_TRUE(a.setOrder(1));
    EXPECT_TRUE(a.seek(code, false)) << table;
    return a;
}

// Group 1.05 holds accounts 001 and 004, and group 1.06 carries the same text "CREDITI", so a
// rename can be checked to touch only the group named by the code.
class ChartWithGroups : public ::testing::Test {
protected:
    void SetUp() override {
        addAccount("105000", "", "CREDITI");
        addAccount("105001", "CREDITI V/CLIENTI", "CREDITI");
        addAccount("105004", "CREDITI DIVERSI", "CREDITI");
        addAccount("106000", "", "CREDITI");   // another group with the same text
    }
    // The member is constructed with the fixture, before SetUp runs, so the seeded company exists
    // when SetUp's addAccount calls write to PIACON.
    SeededCompany company_;
};

TEST_F(ChartWithGroups, SuffixProposals) {
    dbf::Area a = dbf::open("PIACON");
    auto g = proposeGroup(a, "1", "5");
    ASSERT_TRUE(g);
    // The typed group "5" is padded to two digits. The proposed suffix is the one after the
    // highest in use (004 → 005).
    EXPECT_EQ(g->group, "05");
    EXPECT_TRUE(g->exists);
    EXPECT_EQ(rtrim(g->text), "CREDITI");
    EXPECT_EQ(g->suffix, "005");
    auto fresh = proposeGroup(a, "1", "7");
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->exists);
    // A group that does not exist yet gets suffix "000", the group record itself.
    EXPECT_EQ(fresh->suffix, "000");
    struct {
        const char* typed;
        const char* want;
    } cases[] = {{"4", "005"}, {"7", "007"}, {"", "005"}, {"  2 ", "002"}, {"005", "005"}, {"0", "005"}};
    for (auto& k : cases) {
        auto s = proposeSuffix(a, "1", "5", k.typed);
        ASSERT_TRUE(s) << k.typed;
        EXPECT_EQ(*s, k.want) << "typed \"" << k.typed << "\"";
    }
    // A group that is not all digits gives no proposal.
    EXPECT_FALSE(proposeGroup(a, "1", "x5"));
    a.close();

    // After 999 nothing is left: refused with a message, never "1000".
    addAccount("105999", "ULTIMO", "CREDITI");
    dbf::Area b = dbf::open("PIACON");
    auto full = proposeGroup(b, "1", "5");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.fail(), Fail::Invalid);
    EXPECT_NE(full.message().find("999"), std::string::npos) << full.message();
    EXPECT_FALSE(proposeSuffix(b, "1", "5", ""));
    // With 999 taken, the empty entry is refused, but a suffix that is typed and still free is
    // accepted.
    EXPECT_EQ(*proposeSuffix(b, "1", "5", "6"), "006");   // a free suffix typed is still taken
    b.close();
}

TEST_F(ChartWithGroups, GroupRenameRewritesThatGroupOnly) {
    auto reg = chartRegister(company_.context());
    dbf::Area a = openAt("PIACON", Value("105000"));
    // Reading splits CODCON "105000" into mastro "1", group "05" and suffix "000".
    AccountRecord r = reg.read(a);
    EXPECT_EQ(r.ACODMAS, "1");
    EXPECT_EQ(r.ACODGRU, "05");
    EXPECT_EQ(r.ACODSOT, "000");
    r.ADESGRU = "CREDITI COMMERCIALI";
    // The record as read at open time is passed along with the edited one, so the save can compare
    // what it changes against what was opened.
    auto saved = saveAccount(company_.context(), a, records::kModify, r, records::openedAt(a));
    ASSERT_TRUE(saved) << saved.message();
    a.close();
    // Changing the group text on the group record rewrites DESGRU on every record of group 1.05,
    // the accounts included.
    for (const char* code : {"105000", "105001", "105004"}) EXPECT_EQ(groupTextOf(code), "CREDITI COMMERCIALI");
    EXPECT_EQ(groupTextOf("106000"), "CREDITI");   // same old text, another group: untouched
    // Nothing left pending in the intent log.
    EXPECT_TRUE(std::filesystem::file_size(company_.company() / tables::kIntentLog) == 0 ||
                tables::finishAbandoned(company_.company(), tables::RetryRule{}).value() == 0);
}

TEST_F(ChartWithGroups, GroupRenameIsWholeOrAbsentAfterAKill) {
    {
        dbf::Area a = dbf::open("PIACON");
        ASSERT_TRUE(a.beginBatch());
        // Adds 696 accounts (105005 to 105700) in one batch, so the rename has enough records to
        // rewrite that a kill can land part way through it.
        for (int i = 5; i <= 700; ++i) {
            char code[8];
            std::snprintf(code, sizeof code, "105%03d", i);
            ASSERT_TRUE(a.append() && a.put("CODCON", Value(std::string(code))) && a.put("TIPCON", Value("1")) &&
                        a.put("DESCON", Value("CONTO")) && a.put("DESGRU", Value("CREDITI")));
        }
        ASSERT_TRUE(a.commit() && a.endBatch());
        a.close();
    }
    // The texts of group 1.05's records, and that group 1.06 keeps its own.
    auto texts = [] {
        std::set<std::string> out;
        dbf::Area a = dbf::open("PIACON");
        for (a.goTop(); !a.eof(); a.skip())
            if (rtrim(a.get("CODCON").asText()).starts_with("105")) out.insert(rtrim(a.get("DESGRU").asText()));
        a.close();
        return out;
    };
    int whole = 0, absent = 0;
    for (int round = 0; round < 8; ++round) {
        // No area stays open in the parent while the child writes and the recovery below runs.
        dbf::closeAll();
        // Each round uses its own new text, e.g. "CREDITI 3", so a completed rename can be told
        // apart from the text left by earlier rounds.
        const std::string next = "CREDITI " + std::to_string(round);
        pid_t child = ctb::testing::spawn([&] {
            dbf::Area a = openAt("PIACON", Value("105000"));
            AccountRecord r = chartRegister(company_.context()).read(a);
            r.ADESGRU = next;
            // The child's exit code is never read, because the child is always killed.
            return saveAccount(company_.context(), a, records::kModify, r, records::openedAt(a)) ? 0 : 1;
        });
        // The delay grows with the square of the round, from 4 ms in round 0 to 200 ms in round 7,
        // so the kills fall at different points of the child's run.
        usleep(useconds_t(4000 + round * round * 4000));
        ::kill(child, SIGKILL);
        (void)ctb::testing::waitFor(child);
        // The next open of the company finishes or undoes what the dead station left.
        const tables::RecoveryReport rep = tables::recoverCompany(company_.company());
        EXPECT_TRUE(rep.status.ok()) << rep.status.message;
        tables::leaveCompany();
        const std::set<std::string> t = texts();
        ASSERT_EQ(t.size(), 1u) << "round " << round << ": the group's records disagree";
        (*t.begin() == next ? whole : absent)++;
        EXPECT_EQ(groupTextOf("106000"), "CREDITI");
    }
    // Both counts are only printed; the test requires just that every round is whole or absent,
    // never mixed.
    std::printf("renames whole %d, absent %d\n", whole, absent);
}

TEST_F(ChartWithGroups, GroupRenameWithAnAccountBusyWritesNothing) {
    // The lock held through a second area stands in for another station editing one account of the
    // group.
    dbf::Area other = openAt("PIACON", Value("105004"));   // another station's lock
    ASSERT_TRUE(other.lock());
    auto reg = chartRegister(company_.context());
    dbf::Area a = openAt("PIACON", Value("105000"));
    AccountRecord r = reg.read(a);
    r.ADESGRU = "CREDITI COMMERCIALI";
    auto saved = saveAccount(company_.context(), a, records::kModify, r, records::openedAt(a));
    ASSERT_FALSE(saved);
    // One busy account refuses the whole rename with Busy. Even the unlocked group record and
    // 105001 keep their old text.
    EXPECT_EQ(saved.fail(), Fail::Busy);
    a.close();
    other.close();
    for (const char* code : {"105000", "105001", "105004"}) EXPECT_EQ(groupTextOf(code), "CREDITI");
}

TEST_F(ChartWithGroups, NewAccountsAndRefusals) {
    dbf::Area a = dbf::open("PIACON");
    const int before = count("PIACON");
    struct Case {
        const char *mas, *gru, *sot, *des, *grp;
        int irpef;
        // The expected fragment of the refusal message for this case.
        const char* why;   // nullptr: saved
    } cases[] = {
        {"1", "05", "007", "NUOVO CONTO", "", 100, nullptr},
        {"1", "08", "001", "SENZA GRUPPO", "", 100, "non esiste"},
        {"6", "05", "008", "CATEGORIA", "", 100, "mastro"},
        {"1", "05", "009", "", "", 100, "descrizione del conto"},
        {"1", "05", "010", "IRPEF", "", 101, "IRPEF"},
        {"1", "05", "001", "DOPPIO", "", 100, "in uso"},
        {"1", "07", "000", "", "NUOVO GRUPPO", 100, nullptr},
    };
    int added = 0;
    for (const Case& k : cases) {
        AccountRecord r;
        r.ACODMAS = k.mas;
        r.ACODGRU = k.gru;
        r.ACODSOT = k.sot;
        // Description fields are padded to their 40-character width, as a form would hand them
        // over.
        r.ADESCON = padTo(k.des, 40);
        r.ADESGRU = padTo(k.grp, 40);
        r.AIRPEF = k.irpef;
        // A new record has no opened-at record to compare with, hence the empty one.
        auto s = saveAccount(company_.context(), a, records::kNew, r, {});
        if (!k.why) {
            ASSERT_TRUE(s) << k.mas << k.gru << k.sot << ": " << s.message();
            ++added;
        } else {
            ASSERT_FALSE(s) << k.mas << k.gru << k.sot;
            EXPECT_NE(s.message().find(k.why), std::string::npos) << s.message();
        }
    }
    a.close();
    // Only the two saved cases add records; every refusal writes nothing.
    EXPECT_EQ(count("PIACON"), before + added);
    dbf::Area g = openAt("PIACON", Value("107000"));
    // The new group is stored the way addAccount writes groups: TIPCON "0", no account
    // description, the group text, balance category "A".
    EXPECT_EQ(rtrim(g.get("TIPCON").asText()), "0");
    EXPECT_EQ(rtrim(g.get("DESCON").asText()), "");
    EXPECT_EQ(rtrim(g.get("DESGRU").asText()), "NUOVO GRUPPO");
    EXPECT_EQ(rtrim(g.get("CATBIL").asText()), "A");
    g.close();
}

TEST_F(ChartWithGroups, InUseAccountsAndGroupsAreNotDeleted) {
    addJournalRow(kCassa);
    struct {
        const char* code;
        const char* why;
    } cases[] = {{kCassa, "usato da registrazioni"}, {"105000", "contiene dei conti"}, {"105004", nullptr},
                 {"106000", nullptr}};
    auto reg = chartRegister(company_.context());
    for (auto& k : cases) {
        // Counted per case, so each delete or refusal is measured on its own.
        const int before = count("PIACON");
        dbf::Area a = openAt("PIACON", Value(k.code));
        AccountRecord r = reg.read(a);
        auto s = saveAccount(company_.context(), a, records::kDelete, r, records::openedAt(a));
        a.close();
        if (k.why) {
            ASSERT_FALSE(s) << k.code;
            EXPECT_NE(s.message().find(k.why), std::string::npos) << s.message();
            EXPECT_EQ(count("PIACON"), before);
        } else {
            ASSERT_TRUE(s) << k.code << ": " << s.message();
            EXPECT_EQ(count("PIACON"), before - 1);
        }
    }
}

TEST(ChartPicker, RowsAndStartRow) {
    SeededCompany c;
    // Only categories 1, 2, 3, 4 in the seeded chart; take out 2 and 4.
    {
        dbf::Area a = dbf::open("PIACON");
        for (a.goTop(); !a.eof(); a.skip()) {
            // Only the first character of the code, the category, decides which records go.
            const char first = a.get("CODCON").asText()[0];
            if (first == '2' || first == '4') {
                // Each record is locked before its delete and unlocked afterwards, as the delete
                // needs.
                ASSERT_TRUE(a.lock());
                ASSERT_TRUE(a.deleteRecord());
                a.unlock();
            }
        }
        a.close();
    }
    dbf::Area a = dbf::open("PIACON");
    const std::vector<ChartRow> rows = chartRows(a);
    a.close();
    std::vector<std::string> kinds, codes;
    for (auto& r : rows) {
        kinds.push_back(r.kind);
        codes.push_back(r.code);
    }
    // The expected rows, in order: a kind "9" heading for each category left, rows with code
    // "000000" and kind "0", the group 101000 with kind "0", and the postable accounts with kind
    // "1", in code order.
    EXPECT_EQ(codes, (std::vector<std::string>{"100000", "000000", "101000", "101001", "104001", "110001",
                                               "000000", "300000", "301001"}));
    EXPECT_EQ(kinds, (std::vector<std::string>{"9", "0", "0", "1", "1", "1", "0", "9", "1"}));
    // Heading lines are indented by 32 spaces and spell the category name with spaces between its
    // letters.
    EXPECT_EQ(rows[0].line, std::string(32, ' ') + "A T T I V I T A '");
    EXPECT_EQ(rows[3].line, "1.01.001   CASSA");
    EXPECT_EQ(rows[7].text, "COSTI");
    // The start row for a category is its heading (row 7 for "3"), for an account its own row
    // (CASSA at row 3), and 0 when the code is not found.
    EXPECT_EQ(chartStartRow(rows, "3"), 7u);
    EXPECT_EQ(chartStartRow(rows, kCassa), 3u);
    EXPECT_EQ(chartStartRow(rows, "999999"), 0u);
}

TEST(ChartPicker, AccountFieldsAcceptOnlyPostableAccounts) {
    SeededCompany c;
    struct {
        const char* code;
        bool accepted;
        const char* description;
    } cases[] = {{"", true, ""}, {"      ", true, ""}, {kCassa, true, "CASSA"}, {"101000", false, ""},
                 {"999999", false, ""}, {"10", false, ""}};
    for (auto& k : cases) {
        const Result<AccountField> f = checkAccountField(c.context(), k.code);
        // A refusal comes back as accepted == false inside a successful result, not as a failure.
        ASSERT_TRUE(f) << f.message();
        EXPECT_EQ(f->accepted, k.accepted) << "\"" << k.code << "\"";
        EXPECT_EQ(rtrim(f->description), k.description) << k.code;
    }
}

TEST(PostingReasonRegister, SavesChecksAndClearsTheVatSection) {
    SeededCompany c;
    auto reg = postingReasonRegister(c.context());
    dbf::Area a = dbf::open("CAUCON");
    // The next free code proposed for the seeded table is 5. Code 0 never counts as free, and 2 is
    // taken.
    EXPECT_EQ(records::nextCode(a, reg.def.code).asDecimal(), Decimal(5));
    EXPECT_FALSE(postingReasonCodeFree(a, 0));
    EXPECT_FALSE(postingReasonCodeFree(a, 2));
    EXPECT_TRUE(postingReasonCodeFree(a, 12));

    // Without a VAT register the VAT section is cleared, whatever was typed.
    PostingReason p;
    p.CODCAU = 5;
    p.DESCAU = "PAGAMENTO";
    p.CNTDA[0] = kFornitori;
    p.CNTAV[0] = kCassa;
    p.COS[0] = kAcquisti;
    p.IVADA = kIvaAcquisti;
    // REGNUM is left unset, so the reason has no VAT register: the cost account, the VAT account
    // and the register type typed here are cleared on save, while the debit account is kept.
    p.REGTIP = "A";
    auto s = reg.save(a, records::kNew, p, {});
    ASSERT_TRUE(s) << s.message();
    ASSERT_TRUE(a.goTo(s->recNo));
    EXPECT_EQ(rtrim(a.get("COS1").asText()), "");
    EXPECT_EQ(rtrim(a.get("IVADA").asText()), "");
    EXPECT_EQ(rtrim(a.get("REGTIP").asText()), "");
    EXPECT_EQ(rtrim(a.get("CNTDA1").asText()), kFornitori);

    // A proposed code taken meanwhile is drawn again, and said.
    PostingReason q;
    q.CODCAU = 5;
    q.DESCAU = "ALTRA";
    // Code 5 is now taken, so the save draws 6 and reports the 5 that had been proposed.
    auto again = reg.save(a, records::kNew, q, {});
    ASSERT_TRUE(again) << again.message();
    EXPECT_EQ(again->code.asDecimal(), Decimal(6));
    EXPECT_EQ(again->proposed.asDecimal(), Decimal(5));

    const int before = count("CAUCON");
    struct {
        const char* field;
        const char* account;
        int regnum;
        const char* regtip;
        const char* why;
    } refused[] = {{"CNTDA3", "101000", 0, " ", "CNTDA3"},        // a group
                   {"CNTAV10", "999999", 0, " ", "CNTAV10"},      // missing
                   {"CFDA", "888888", 1, "V", "CFDA"},            // VAT section, with a register
                   {"CNTDA1", "", 1, "X", "tipo di registro"}};
    for (auto& k : refused) {
        PostingReason r;
        r.CODCAU = 50;
        r.DESCAU = "ERRATA";
        r.REGNUM = k.regnum;
        r.REGTIP = k.regtip;
        // templateAccounts pairs each field name with an accessor into the record, so only the
        // named field is given the account.
        for (const TemplateAccount& t : templateAccounts())
            if (t.field == k.field) t.of(r) = k.account;
        auto f = reg.save(a, records::kNew, r, {});
        ASSERT_FALSE(f) << k.field;
        EXPECT_EQ(f.fail(), Fail::Invalid);
        EXPECT_NE(f.message().find(k.why), std::string::npos) << f.message();
    }
    a.close();
    // None of the refused reasons was written.
    EXPECT_EQ(count("CAUCON"), before);
}

TEST(PostingReasonRegister, InUseIsNotDeleted) {
    SeededCompany c;
    addJournalRow(kCassa, 0, kCauVendita);
    auto reg = postingReasonRegister(c.context());
    // The journal row written above uses kCauVendita, so its delete is refused. kCauGiroconto is
    // unused and goes, leaving 3 of the 4 seeded reasons.
    dbf::Area a = openAt("CAUCON", Value(kCauVendita));
    PostingReason r = reg.read(a);
    auto s = reg.save(a, records::kDelete, r, records::openedAt(a));
    ASSERT_FALSE(s);
    EXPECT_NE(s.message().find("usata da registrazioni"), std::string::npos);
    a.close();
    dbf::Area b = openAt("CAUCON", Value(kCauGiroconto));
    PostingReason free = reg.read(b);
    EXPECT_TRUE(reg.save(b, records::kDelete, free, records::openedAt(b)));
    b.close();
    EXPECT_EQ(count("CAUCON"), 3);
}

// A record is deleted only when the journal says it is not in use: a
// journal that cannot be read refuses the delete with its cause.
TEST(Registers, NoDeleteWhileTheJournalCannotBeRead) {
    SeededCompany c;
    // With both journal files gone, nothing can show that a reason or VAT code is unused.
    std::filesystem::remove(c.company() / "PRINOTA.DBF");
    std::filesystem::remove(c.company() / "PRINOTA2.DBF");
    {
        auto reg = postingReasonRegister(c.context());
        dbf::Area a = openAt("CAUCON", Value(kCauGiroconto));
        PostingReason r = reg.read(a);
        auto s = reg.save(a, records::kDelete, r, records::openedAt(a));
        a.close();
        ASSERT_FALSE(s);
        EXPECT_NE(s.message().find("l'archivio di Prima Nota"), std::string::npos) << s.message();
    }
    {
        auto reg = vatCodeRegister(c.context());
        dbf::Area a = openAt("CODIVA", Value(22));
        VatCode v = reg.read(a);
        auto s = reg.save(a, records::kDelete, v, records::openedAt(a));
        a.close();
        ASSERT_FALSE(s);
        EXPECT_NE(s.message().find("righe di Prima Nota"), std::string::npos) << s.message();
    }
    // All the seeded reasons and VAT codes are still there.
    EXPECT_EQ(count("CAUCON"), 4);
    EXPECT_EQ(count("CODIVA"), 3);
}

// A chart, a table of posting reasons or of VAT registers that cannot be
// read is told with its cause, in the program (an error handler lets the
// open fail) as under an engine that throws: never an account, a group, a
// posting reason or a register that does not exist.
TEST(Registers, ADamagedChartOrReasonTableIsItsCauseNotAMissingRecord) {
    // Runs once with an error handler and once without, where the engine throws; both ways must
    // give the same failure and cause.
    for (bool handler : {true, false}) {
        SCOPED_TRACE(handler ? "error handler" : "engine throws");
        SeededCompany c;
        // Every area is closed before the files are rewritten in place.
        dbf::closeAll();
        for (const char* file : {"PIACON.DBF", "CAUCON.DBF", "REGIVA.DBF"}) {
            std::fstream f(c.company() / file, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(8);
            f.write("\x01\x00", 2);   // a header length shorter than the header itself
        }
        // The handler answers Default, which lets the open fail and come back as a status rather
        // than an exception.
        if (handler) setErrorHandler([](ErrorObject&) { return ErrorAnswer::Default; });
        // Each check must fail with Io, and its message must start with the name of the damaged
        // table. With the handler installed, the message must also be exactly the table's name
        // followed by the damaged-or-missing text.
        auto told = [handler](const Status& s, const std::string& table, const char* what) {
            EXPECT_EQ(s.fail, Fail::Io) << what << ": " << s.message;
            EXPECT_TRUE(s.message.starts_with(table + " ")) << what << ": " << s.message;
            if (handler) {
                EXPECT_EQ(s.message, table + " \xE8 danneggiato o mancante") << what;
            }
        };
        const std::string chart = "l'archivio del Piano dei Conti", reasons = "l'archivio delle Causali Contabili";
        AccountRecord account;
        account.ACODMAS = "1";
        account.ACODGRU = "01";
        account.ACODSOT = "002";
        account.ADESCON = padTo("NUOVO", 40);
        told(chartRegister(c.context()).check(account), chart, "the group of a new account");
        PostingReason reason;
        reason.CODCAU = 9;
        reason.DESCAU = "PROVA";
        reason.CNTDA[0] = kCassa;
        // Checking a reason's template accounts reads the chart, so the chart's damage is what
        // must be told.
        told(postingReasonRegister(c.context()).check(reason), chart, "an account of a template");
        told(checkAccountField(c.context(), kCassa).status(), chart, "an account field");
        told(isPostable(c.context(), kCassa).status(), chart, "a postable account");
        told(findPostingReason(c.context(), kCauAcquisto).status(), reasons, "a posting reason");
        told(loadReasonList(c.context()), reasons, "the list of posting reasons");
        const std::string registers = "l'archivio dei registri IVA";
        told(registerExists(c.context(), 2026, 1, "A").status(), registers, "a VAT register");
        told(lastReceiptsRegister(c.context()).status(), registers, "the receipts' register");
        // The warning must start with "Attenzione: " followed by the cause, and must not claim the
        // register is missing.
        const std::string warning = missingRegisterWarning(c.context(), Date(), 1, "A");
        EXPECT_TRUE(warning.starts_with("Attenzione: " + registers + " ")) << warning;
        EXPECT_EQ(warning.find("non ha il registro"), std::string::npos) << warning;
        // Removes the handler so the next round, and later tests, run without it.
        setErrorHandler({});
    }
}

TEST(VatCodeRegister, RangesCodesAndUse) {
    SeededCompany c;
    addJournalRow(kRicavi, 10);
    auto reg = vatCodeRegister(c.context());
    dbf::Area a = dbf::open("CODIVA");
    struct {
        int code, rate, share;
        const char* why;
    } cases[] = {{4, 4, 0, nullptr},          {0, 4, 0, "maggiore di 0"}, {5, 101, 0, "ALIQUOTA"},
                 {5, -1, 0, "aliquota"},      {5, 5, 101, "indeducibilit"}, {22, 22, 0, "in uso"},
                 {50, 0, 100, nullptr}};
    for (auto& k : cases) {
        VatCode v;
        v.CODIVA = k.code;
        v.ALIQUOTA = k.rate;
        v.INDEDU = k.share;
        v.DESIVA = "PROVA";
        auto s = reg.save(a, records::kNew, v, {});
        if (k.why) {
            ASSERT_FALSE(s) << k.code;
            EXPECT_NE(s.message().find(k.why), std::string::npos) << s.message();
        } else {
            ASSERT_TRUE(s) << k.code << ": " << s.message();
        }
    }
    EXPECT_FALSE(vatCodeFree(a, 0));
    EXPECT_FALSE(vatCodeFree(a, 22));
    EXPECT_TRUE(vatCodeFree(a, 7));
    a.close();
    EXPECT_EQ(count("CODIVA"), 5);

    // Code 10 is used by the journal row written at the start, so its delete is refused.
    dbf::Area used = openAt("CODIVA", Value(10));
    VatCode v = reg.read(used);
    auto del = reg.save(used, records::kDelete, v, records::openedAt(used));
    ASSERT_FALSE(del);
    EXPECT_NE(del.message().find("usato da registrazioni"), std::string::npos);
    used.close();
}

TEST(VatCodeRegister, LookupOfAFieldText) {
    SeededCompany c;   // 10, 22, 23
    addRecord("CODIVA", {{"CODIVA", Value(30)}, {"DESIVA", Value("ESENTE ART. 10")}});
    struct {
        const char* text;
        bool allowEmpty;
        VatLookup want;
        int code;   // where the table stands (0: not looked at)
    } cases[] = {
        {"", true, VatLookup::Cleared, 0},       {"0", true, VatLookup::Cleared, 0},
        {"22", false, VatLookup::Taken, 22},     {" 10 ", true, VatLookup::Taken, 10},
        {"ESE", false, VatLookup::Picker, 30},   {"iva 22", false, VatLookup::Picker, 22},
        {"15", false, VatLookup::Picker, 22},    {"99", false, VatLookup::Picker, 30},
        {"0", false, VatLookup::Picker, 30},     {"ZZZ", false, VatLookup::Picker, 23},
    };
    dbf::Area a = dbf::open("CODIVA");
    for (auto& k : cases) {
        EXPECT_EQ(lookupVatCode(a, k.text, k.allowEmpty), k.want) << "\"" << k.text << "\"";
        // The record under the area after the lookup is where the picker would open, e.g. "15"
        // stands at 22.
        if (k.code) EXPECT_EQ(a.get("CODIVA").asDecimal(), Decimal(k.code)) << "\"" << k.text << "\"";
    }
    a.close();
}

TEST(VatRegisterRegister, ChecksAndMissingYearWarning) {
    SeededCompany c;   // 2026: 1 A, 1 V, 2 C
    auto reg = vatRegisterRegister();
    dbf::Area a = dbf::open("REGIVA");
    struct {
        int year, num;
        const char* tip;
        int prot;
        const char* why;
    } cases[] = {{2027, 1, "A", 1, nullptr},
                 {2027, 1, "X", 1, "tipo di registro"},
                 {1999, 1, "A", 1, "1999"},
                 {2027, 1, "V", 0, "protocollo"}};
    for (auto& k : cases) {
        VatRegister r;
        r.REGANNO = k.year;
        r.REGNUM = k.num;
        r.REGTIP = k.tip;
        r.REGPROT = k.prot;
        auto s = reg.save(a, records::kNew, r, {});
        if (k.why) {
            ASSERT_FALSE(s);
            EXPECT_NE(s.message().find(k.why), std::string::npos) << s.message();
        } else {
            ASSERT_TRUE(s) << s.message();
        }
    }
    a.close();
    EXPECT_EQ(count("REGIVA"), 4);
    EXPECT_TRUE(registerExists(c.context(), 2027, 1, "A").value_or(false));
    // 2026 has register 1 V, so there is no warning. Register number 0 means no register was asked
    // for, so there is no warning either.
    EXPECT_EQ(missingRegisterWarning(c.context(), Date::fromYmd(2026, 5, 1), 1, "V"), "");
    EXPECT_EQ(missingRegisterWarning(c.context(), Date::fromYmd(2028, 5, 1), 0, ""), "");
    const std::string w = missingRegisterWarning(c.context(), Date::fromYmd(2028, 5, 1), 1, "V");
    // The warning names the register by number and type name, and the year that lacks it.
    EXPECT_NE(w.find("Registro  1  -  VENDITE non ha il registro dell'anno 2028"), std::string::npos) << w;
    // An empty date stands for the working date's year (2026 in the seeded company).
    EXPECT_EQ(missingRegisterWarning(c.context(), Date(), 2, "C"), "");
}

}  // namespace
