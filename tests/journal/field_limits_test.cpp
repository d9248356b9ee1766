// Numbers that do not fit their fields: an amount wider than IMPORTO, the
// entry number after 999,999, the protocol whose next one the register
// cannot hold, a journal grown past what the row numbering can number.
// Each is refused with the field and its limit, nothing written, never an
// error thrown at the caller.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "tables/genarc.h"
#include "tables/locking.h"
#include "entry_builders.h"
#include "rt/codepage.h"
#include "rt/paths.h"

namespace ctb::testing {
namespace {

using namespace ctb::journal;

const Date kDay = Date::fromYmd(2026, 5, 4);

std::string journalState() {
    std::string s;
    for (const HeaderRecord& h : headers()) s += std::to_string(h.PNTNUM) + "/" + std::to_string(h.PROTNUM) + " ";
    for (const char* t : {"PRINOTA", "PRINOTA2"}) {
        dbf::Area a = dbf::open(t);
        s += std::string(t) + "=" + std::to_string(a.recCount()) + " ";
        a.close();
    }
    return s + "prot=" + std::to_string(SeededCompany::nextProtocol(2026, 1, "A"));
}

// Sets a numeric field of the last record of a table (in record order),
// of the last one `pick` takes when given.
void setLast(const char* table, const char* field, int value,
             const std::function<bool(const dbf::Area&)>& pick = {}) {
    dbf::Area a = dbf::open(table);
    ASSERT_TRUE(a.used());
    uint32_t rec = a.recCount();
    while (pick && rec > 0 && (!a.goTo(rec) || !pick(a))) --rec;
    ASSERT_TRUE(a.goTo(rec));
    ASSERT_TRUE(tables::lockKeeping(a, rec, tables::RetryRule{false, 0.0}));
    ASSERT_TRUE(a.put(field, Value(value)));
    ASSERT_TRUE(a.commit());
    a.close();
}

// The rows table grown to `count` records without writing them (the file
// made longer, sparse; the index knows none of them), as a journal of that
// many rows counts them.
void growRows(uint32_t count) {
    dbf::closeAll();
    const std::string file = resolvePath(std::string_view("PRINOTA2.DBF")).string();
    int fd = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    unsigned char h[12];
    ASSERT_EQ(::pread(fd, h, sizeof h, 0), ssize_t(sizeof h));
    const uint32_t header = h[8] | (h[9] << 8), length = h[10] | (h[11] << 8);
    ASSERT_EQ(::ftruncate(fd, off_t(header) + off_t(length) * count + 1), 0);
    const unsigned char eof = 0x1A, n[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16),
                                             uint8_t(count >> 24)};
    ASSERT_EQ(::pwrite(fd, &eof, 1, off_t(header) + off_t(length) * count), 1);
    ASSERT_EQ(::pwrite(fd, n, 4, 4), 4);
    ::close(fd);
}

// The three ways an entry reaches the journal.
Status alone(const company::Company& co, EntryBuffer e) { return postEntry(co, PostMode::New, e); }
Status inSession(const company::Company& co, EntryBuffer e) {
    JournalSession s(co);
    PostOptions opt;
    opt.session = &s;
    Status r = postEntry(co, PostMode::New, e, opt);
    s.close();
    return r;
}
Status inRun(const company::Company& co, EntryBuffer e) {
    JournalSession s(co);
    std::vector<EntryBuffer> run{e};
    Status r = postEntries(co, run, s);
    s.close();
    return r;
}

TEST(FieldLimits, ANumberBeyondItsFieldIsRefusedWithTheFieldAndItsLimit) {
    struct Case {
        const char* name;
        std::function<void()> prepare;   // on a company holding one purchase invoice
        std::function<EntryBuffer(const company::Company&)> entry;
        const char* said;                // the field and its limit in the message
    };
    const Case cases[] = {
        {"an amount wider than IMPORTO", [] {},
         [](const company::Company& co) { return transfer(co, kDay, "123456789012.00"); },
         "IMPORTO di PRINOTA2 (N 14,2: al massimo 99999999999.99)"},
        {"the entry number after 999999", [] { setLast("PRINOTA", "PNTNUM", 999999); },
         [](const company::Company& co) { return transfer(co, kDay, "10.00"); },
         "PNTNUM di PRINOTA (N 6: al massimo 999999)"},
        {"a protocol whose next one the register cannot hold", [] { 
             setLast("REGIVA", "REGPROT", 999999, [](const dbf::Area& a) {   // the purchases register of 2026
                 return a.get("REGANNO").asDecimal() == Decimal(2026) && a.get("REGNUM").asDecimal() == Decimal(1) &&
                        rtrim(a.get("REGTIP").asText()) == "A";
             });
         },
         [](const company::Company& co) { return purchaseInvoice(co, kDay, "B/1"); },
         "REGPROT di REGIVA (N 6: al massimo 999999)"},
        {"a journal with more rows than PROGNUM numbers", [] { growRows(999998); },
         [](const company::Company& co) { return transfer(co, kDay, "10.00"); },
         "PROGNUM di PRINOTA2 (N 6: al massimo 999999)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournalCompany co;
        EntryBuffer first = purchaseInvoice(co.context(), kDay);
        ASSERT_TRUE(postEntry(co.context(), PostMode::New, first));
        c.prepare();
        const std::string before = journalState();
        for (auto* post : {&alone, &inSession, &inRun}) {
            const Status r = post(co.context(), c.entry(co.context()));
            EXPECT_FALSE(r.ok());
            EXPECT_NE(r.message.find(c.said), std::string::npos) << r.message;
            EXPECT_EQ(journalState(), before);
        }
    }
}

TEST(FieldLimits, RowsBeyondPrognumAreNotNumberedAtAll) {
    JournalCompany co;
    ProgressBoxes progress;
    EntryBuffer e = purchaseInvoice(co.context(), kDay);
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, e));
    ASSERT_TRUE(tables::numberJournalRows(co.company()));
    const std::vector<RowRecord> numbered = rowsOf(kDay, e.APNTNUM);
    ASSERT_EQ(numbered.back().PROGNUM, 5);
    // Blank rows up to one million: the numbering stops before writing.
    growRows(1000000);
    const Status refused = tables::numberJournalRows(co.company());
    EXPECT_EQ(refused.fail, Fail::Invalid);
    EXPECT_EQ(refused.message.rfind("Numerazione righe di Prima Nota non eseguita:\r", 0), 0u) << refused.message;
    EXPECT_NE(refused.message.find("1.000.000 righe di Prima Nota superano il limite del campo PROGNUM"),
              std::string::npos)
        << refused.message;
    std::vector<int> after;
    for (const RowRecord& r : rowsOf(kDay, e.APNTNUM)) after.push_back(r.PROGNUM);
    EXPECT_EQ(after, (std::vector<int>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace ctb::testing
