// Key and FOR expressions stored in index files written by other tools: each
// compiles against its table, gives the key length stored in the tag, and
// builds for every record the key the file holds.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "dbf/cdx.h"
#include "dbf/engine.h"
#include "dbf/expr.h"
#include "support/guards.h"

namespace ctb::dbf {
namespace {

namespace fs = std::filesystem;

// The current record of an area as an expression sees it.
class AreaRecord : public RecordView {
public:
    explicit AreaRecord(Area& a) : a_(a) {}
    Value field(int idx) const override { return a_.get(idx); }
    bool deleted() const override { return a_.deleted(); }
    uint32_t recno() const override { return a_.recNo(); }

private:
    Area& a_;
};

struct Fixture {
    fs::path dbf, cdx;
    std::set<std::string> uncompilable;   // tags naming long field names of a database container
};

TEST(ExprFixtures, StoredKeyExpressionsGiveTheStoredKeys) {
    const fs::path fx = fs::path(CTB_TEST_FIXTURES);
    const Fixture fixtures[] = {
        {fx / "dbf" / "calls.dbf", fx / "dbf" / "calls.CDX", {}},
        {fx / "dbf" / "contacts.dbf", fx / "dbf" / "contacts.CDX", {"TYPE_ID"}},
        {fx / "dbf" / "setup.dbf", fx / "dbf" / "setup.CDX", {}},
        {fx / "dbf" / "types.dbf", fx / "dbf" / "types.CDX", {"TYPE_ID"}},
        {fx / "dbf" / "FOXPRO-DB-TEST.DBC", fx / "dbf" / "FOXPRO-DB-TEST.DCX", {}},
        {fx / "codebase" / "fox26_n1000" / "TEST.dbf", fx / "codebase" / "fox26_n1000" / "TEST.cdx", {}},
        {fx / "codebase" / "vfp30_n1000" / "TEST.dbf", fx / "codebase" / "vfp30_n1000" / "TEST.cdx", {}},
    };
    int tagsChecked = 0;
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.cdx.string());
        OpenOptions o;
        o.readOnly = true;
        Area a = open(f.dbf.string(), o);
        ASSERT_TRUE(a);
        std::vector<FieldDesc> layout = a.structure();
        int fd = ::open(f.cdx.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        auto cdx = CdxFile::open(fd, f.cdx.string());
        for (int t = 0; t < cdx->tagCount(); ++t) {
            const CdxTagInfo& info = cdx->tag(t);
            SCOPED_TRACE(info.name + ": " + info.keyExpr);
            if (f.uncompilable.count(info.name)) {
                EXPECT_THROW(compileExpr(info.keyExpr, layout), ExprError);
                continue;
            }
            CompiledExpr key = compileExpr(info.keyExpr, layout);
            EXPECT_EQ(key.keyLength(), info.keyLen);
            // the file does not say how its keys are padded: the expression's type does
            const bool text = key.keyType() == KeyType::Character || key.keyType() == KeyType::Logical;
            cdx->setKeyType(t, text ? CdxKeyType::Character : CdxKeyType::Binary);
            CompiledExpr cond;
            if (!info.forExpr.empty()) cond = compileCondition(info.forExpr, layout);
            // Every key of the tag is the key built from its record.
            std::map<uint32_t, std::string> stored;
            CdxCursor c(*cdx, t);
            for (bool ok = c.first(); ok; ok = c.next()) stored[c.recno()] = std::string(c.key());
            AreaRecord rec(a);
            std::string built;
            size_t indexed = 0;
            ctb::testing::ScopedDeletedHidden shown(false);
            for (uint32_t r = 1; r <= a.recCount(); ++r) {
                ASSERT_TRUE(a.goTo(r));
                if (!cond.empty() && !cond.evalBool(rec)) {
                    EXPECT_EQ(stored.count(r), 0u) << "record " << r;
                    continue;
                }
                key.buildKey(rec, built);
                auto it = stored.find(r);
                ASSERT_NE(it, stored.end()) << "record " << r;
                EXPECT_EQ(built, it->second) << "record " << r;
                ++indexed;
            }
            EXPECT_EQ(indexed, stored.size());
            ++tagsChecked;
        }
        ::close(fd);
        a.close();
    }
    EXPECT_GE(tagsChecked, 10);
}

}  // namespace
}  // namespace ctb::dbf
