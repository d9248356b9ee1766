// The file readers as fuzz targets: each takes the path of one file (its
// companions beside it) and reads all of it the way the program does.  A
// damaged file must end in an exception or an error result, never in a crash.
// Used by the mutation drivers of the tests and by the libFuzzer entry points.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "dbf/cdx.h"
#include "dbf/engine.h"
#include "dbf/expr.h"
#include "rt/globals.h"

namespace ctb::fuzz {

// A .MEM file: every value read.
inline void readMem(const std::filesystem::path& file) {
    long n = 0;
    ctb::readMemFile(file, [&](ctb::MemEntry&& e) { n += static_cast<long>(e.name.size()); });
}

// Raised when a reader goes on far longer than the file allows (a loop).
struct Runaway : std::logic_error {
    using std::logic_error::logic_error;
};

// A table with its memo and index files, opened read-only through the
// engine: every field of every record (memos included) in record order, then
// every tag walked forward and back reading each record.
inline void readTable(const std::filesystem::path& dbf) {
    ctb::dbf::OpenOptions o;
    o.readOnly = true;
    ctb::dbf::Area a = ctb::dbf::open(dbf.string(), o);
    if (!a) return;
    struct Closer {
        ctb::dbf::Area& a;
        ~Closer() { a.close(); }
    } closer{a};
    const int nf = a.fieldCount();
    const long limit = 4L * static_cast<long>(a.recCount()) + 100;
    auto readRecord = [&] {
        for (int i = 0; i < nf; ++i) (void)a.get(i);
        (void)a.deleted();
    };
    long steps = 0;
    for (int order = 0; order <= a.orderCount(); ++order) {
        if (!a.setOrder(order)) continue;
        for (a.goTop(); !a.eof(); a.skip(1)) {
            readRecord();
            if (++steps > limit) throw Runaway("walk forward does not end");
        }
        steps = 0;
        for (a.goBottom(); !a.bof(); a.skip(-1)) {
            readRecord();
            if (++steps > limit) throw Runaway("walk back does not end");
        }
        steps = 0;
        (void)a.keyCount();
        if (order > 0) {   // seek the key of the first record (a value of the key's kind)
            a.goTop();
            ctb::Value key;
            try {
                if (!a.eof()) key = a.eval(a.orderKey(order));
            } catch (const std::runtime_error&) {
                // a key this engine cannot evaluate (a long field name of a database container)
            }
            if (!key.isNil()) (void)a.seek(key);
        }
    }
    (void)a.checkIndexes();
}

// A damaged table written to: opened shared for writing, a record appended
// and filled, one changed, one deleted, then read as readTable does.  The
// engine must refuse or carry out each step without crashing.
inline void writeTable(const std::filesystem::path& dbf) {
    ctb::dbf::Area a = ctb::dbf::open(dbf.string());
    if (!a) return;
    struct Closer {
        ctb::dbf::Area& a;
        ~Closer() { a.close(); }
    } closer{a};
    auto fill = [&](int salt) {
        for (int i = 0; i < a.fieldCount(); ++i) {
            ctb::dbf::FieldInfo f = a.fieldInfo(i);
            ctb::Value v;
            switch (f.type) {
            case 'C': case 'M': v = ctb::Value(std::string(static_cast<size_t>(f.len > 0 ? f.len % 7 + 1 : 1), char('A' + salt % 26))); break;
            case 'N': case 'F': case 'I': case 'Y': case 'B': v = ctb::Value::number(ctb::Decimal(salt * 7 - 30)); break;
            case 'D': v = ctb::Value(ctb::Date::fromYmd(2024, 1 + salt % 12, 1 + salt % 28)); break;
            case 'L': v = ctb::Value(salt % 2 == 0); break;
            default: continue;
            }
            (void)a.put(i, v);
        }
    };
    if (a.append()) fill(1);
    (void)a.commit();   // the fuzzer checks that nothing crashes, not the outcome
    if (a.goTo(1) && a.lock()) {
        fill(2);
        (void)a.deleteRecord();
        (void)a.commit();
    }
    a.unlock();
    a.close();
    // Pack and index rebuild of the damaged table: refused or carried out,
    // the files replaced whole.
    ctb::dbf::OpenOptions ex;
    ex.mode = ctb::dbf::OpenMode::Exclusive;
    ctb::dbf::Area x = ctb::dbf::open(dbf.string(), ex);
    if (x) {
        std::vector<ctb::dbf::TagSpec> tags;
        for (int i = 1; i <= x.orderCount(); ++i) tags.push_back({x.orderName(i), x.orderKey(i), x.orderFor(i)});
        (void)x.pack();
        (void)x.rebuildIndex(tags, true);
        x.close();
    }
    readTable(dbf);
}

// A compound index file on its own: opened, checked, every tag walked.
inline void readCdx(const std::filesystem::path& cdx) {
    int fd = ::open(cdx.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct Fd {
        int fd;
        ~Fd() { ::close(fd); }
    } guard{fd};
    auto file = ctb::dbf::CdxFile::open(fd, cdx.string());
    (void)file->check();
    const long limit = 1'000'000;
    for (int t = 0; t < file->tagCount(); ++t) {
        ctb::dbf::CdxCursor c(*file, t);
        long steps = 0;
        for (bool ok = c.first(); ok; ok = c.next())
            if (++steps > limit) throw Runaway("cdx walk does not end");
        steps = 0;
        for (bool ok = c.last(); ok; ok = c.prev())
            if (++steps > limit) throw Runaway("cdx walk back does not end");
        (void)c.seek(std::string(1, 'M'));
        (void)c.keyCount();
    }
}

// An expression text (key and FOR expressions come from the headers of index
// files written elsewhere): compiled against a small layout, evaluated on a
// blank record, its key built.
inline void compileAndRun(std::string_view text) {
    static const ctb::dbf::FieldDesc kFields[] = {{"CODICE", 'C', 6, 0},   {"DESCR", 'C', 30, 0},
                                                  {"DATA", 'D', 8, 0},     {"IMPORTO", 'N', 12, 2},
                                                  {"FLAG", 'L', 1, 0},     {"NOTE", 'M', 10, 0},
                                                  {"ID", 'I', 4, 0}};
    ctb::dbf::CompiledExpr e = ctb::dbf::compileExpr(text, kFields, {}, "TAB_1");
    ctb::dbf::BlankRecord blank(kFields);
    (void)e.eval(blank);
    std::string key;
    e.buildKey(blank, key);
}

}  // namespace ctb::fuzz
