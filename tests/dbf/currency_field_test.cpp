// A currency ('Y') field of another program's table: eight bytes holding
// the amount times 10,000.  Amounts with more decimals are rounded half away
// from zero, never truncated.
#include <gtest/gtest.h>

#include "dbf_test_util.h"

using namespace ctb;
using namespace ctb::dbf;
using namespace ctb::dbf::dbftest;

namespace {

// A table with one currency field IMPORTO and no records.
void writeCurrencyTable(const std::string& path) {
    std::vector<uint8_t> b(32 + 32 + 1, 0);
    b[0] = 0x03;
    b[1] = 126, b[2] = 1, b[3] = 1;
    b[8] = 65;   // header length
    b[10] = 9;   // record length: flag + 8
    const char name[] = "IMPORTO";
    std::copy(name, name + 7, b.begin() + 32);
    b[32 + 11] = 'Y';
    b[32 + 16] = 8;
    b[32 + 17] = 4;
    b[64] = 0x0D;
    b.push_back(0x1A);
    writeBytes(path, b);
}

}  // namespace

TEST(CurrencyField, StoresHalvesAwayFromZero) {
    Scratch dir;
    writeCurrencyTable(dir / "VALUTA.DBF");
    Area a = open(dir / "VALUTA.DBF", {.mode = OpenMode::Exclusive});
    ASSERT_TRUE(a.used());
    const struct {
        const char* put;
        const char* stored;
    } cases[] = {{"1.23455", "1.2346"}, {"-1.23455", "-1.2346"}, {"2.00004", "2"},
                 {"-0.00005", "-0.0001"}, {"7.5", "7.5"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.put);
        ASSERT_TRUE(a.append());
        ASSERT_TRUE(a.put(0, Value(*Decimal::parse(c.put))));
        EXPECT_EQ(a.get(0).asDecimal(), *Decimal::parse(c.stored));
    }
}
