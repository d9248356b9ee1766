#include "tables/intent.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include "tables/genarc.h"
#include "tables/locking.h"
#include "tables/schema.h"
#include "dbf/coherent.h"
#include "dbf/dbffile.h"
#include "dbf/engine.h"
#include "dbf/fileio.h"
#include "dbf/locks.h"
#include "rt/codepage.h"
#include "rt/error.h"

namespace ctb::tables {

namespace {

namespace locks = dbf::locks;

// Locks on the log file: every station inside the company and every
// operation under way hold a read lock on the marker; the recovery needs
// the write lock.  Appends are serialised by the append byte.
constexpr off_t kMarker = 0x7FFFFFFF;
constexpr off_t kAppend = 0x7FFFFFFE;
// The owner of a record of the log: a write lock on kOwner + the record's
// offset, held by the operation's process from before the record is
// written until it is marked done or void.  A pending record whose owner
// byte is free was abandoned (its process died, or left it to the
// recovery): finishAbandoned may finish it.
constexpr off_t kOwner = 0x40000000;
constexpr double kWait = 5.0;

constexpr size_t kHead = 48;   // magic, length, status, pad, boot id
constexpr char kPending = 'P', kDone = 'D', kVoid = 'V';
constexpr const char* kCheck = "CHECK:";

// ---- serialising -----------------------------------------------------------------

void putU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i)));
}
void putStr(std::string& out, const std::string& s) {
    putU32(out, uint32_t(s.size()));
    out += s;
}
void putValue(std::string& out, const Value& v) {
    if (v.isText()) {
        out.push_back('C');
        putStr(out, v.asText());
    } else if (v.isNumber()) {
        out.push_back('N');
        putStr(out, v.asDecimal().toString());
    } else if (v.isDate()) {
        out.push_back('D');
        putStr(out, v.asDate().dtos());
    } else if (v.isLogical()) {
        out.push_back('L');
        putStr(out, v.asBool() ? "T" : "F");
    } else {
        out.push_back('U');
        putStr(out, "");
    }
}
void putFields(std::string& out, const FieldValues& f) {
    putU32(out, uint32_t(f.size()));
    for (auto& [name, v] : f) {
        putStr(out, name);
        putValue(out, v);
    }
}

struct Reader {
    const std::string& s;
    size_t pos = 0;
    void need(size_t n) {
        if (pos + n > s.size()) throw std::runtime_error("intento troncato");
    }
    uint32_t u32() {
        need(4);
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(s[pos + size_t(i)])) << (8 * i);
        pos += 4;
        return v;
    }
    std::string str() {
        uint32_t n = u32();
        need(n);
        std::string r = s.substr(pos, n);
        pos += n;
        return r;
    }
    Value value() {
        need(1);
        char t = s[pos++];
        std::string x = str();
        switch (t) {
        case 'C': return Value(x);
        case 'N': {
            auto d = Decimal::parse(x);
            return d ? Value(*d) : Value();
        }
        case 'D': return Value(Date::fromDtos(x));
        case 'L': return Value(x == "T");
        default: return Value();
        }
    }
    FieldValues fields() {
        FieldValues f;
        uint32_t n = u32();
        for (uint32_t i = 0; i < n; ++i) {
            std::string name = str();
            f.emplace_back(std::move(name), value());
        }
        return f;
    }
};

std::string encode(const std::vector<IntentStep>& steps) {
    std::string out;
    putU32(out, uint32_t(steps.size()));
    for (const IntentStep& s : steps) {
        out.push_back(char(s.kind));
        putStr(out, s.table);
        putFields(out, s.match);
        putU32(out, uint32_t(s.records.size()));
        for (auto& r : s.records) putFields(out, r);
        putFields(out, s.fields);
        putStr(out, s.routine);
    }
    return out;
}

// What the operation is, after its steps: 'L', 'C' (done by its
// steps) or 'U' (its steps take an operation back), the text.  A reader of
// older records stops after the steps.
void putLabel(std::string& out, const std::string& text, bool undoes) {
    if (text.empty()) return;
    out.push_back('L');
    out.push_back(undoes ? 'U' : 'C');
    putStr(out, text);
}

std::vector<IntentStep> decode(const std::string& payload, std::string* label = nullptr, bool* undoes = nullptr) {
    Reader r{payload};
    std::vector<IntentStep> steps;
    uint32_t n = r.u32();
    for (uint32_t i = 0; i < n; ++i) {
        IntentStep s;
        r.need(1);
        s.kind = IntentStep::Kind(uint8_t(payload[r.pos++]));
        s.table = r.str();
        s.match = r.fields();
        uint32_t nr = r.u32();
        for (uint32_t k = 0; k < nr; ++k) s.records.push_back(r.fields());
        s.fields = r.fields();
        s.routine = r.str();
        steps.push_back(std::move(s));
    }
    if (label && r.pos + 2 <= payload.size() && payload[r.pos] == 'L') {
        if (undoes) *undoes = payload[r.pos + 1] == 'U';
        r.pos += 2;
        *label = r.str();
    }
    return steps;
}

// ---- the compact form of a run's chunks ------------------------------------------

// A run's record: "CTBG", the reserved length, status, pad, boot id, then
// the CRC of those (status left out) and the reserved region, in which each
// chunk is its length, its status, three bytes of pad, its bytes and their
// CRC (with the length's).  A length of 0 ends the chunks.
constexpr size_t kRunHead = kHead + 4;
constexpr size_t kChunkHead = 8;
constexpr char kKeep = 'K';   // a chunk left pending although its run is done

void putVar(std::string& out, unsigned __int128 v) {
    while (v >= 0x80) {
        out.push_back(char(uint8_t(v) | 0x80));
        v >>= 7;
    }
    out.push_back(char(uint8_t(v)));
}
void putSigned(std::string& out, __int128 v) {
    putVar(out, v < 0 ? ((~static_cast<unsigned __int128>(v)) << 1) | 1 : static_cast<unsigned __int128>(v) << 1);
}
void putBytes(std::string& out, std::string_view s) {
    putVar(out, s.size());
    out += s;
}
void putNumber(std::string& out, const Decimal& d) {
    out.push_back('N');
    out.push_back(char(d.scale()));
    putSigned(out, d.mantissa());
}
void putDate(std::string& out, Date d) {
    out.push_back('D');
    putVar(out, uint32_t(d.julian()));
}
void putCompactValue(std::string& out, const Value& v) {
    if (v.isText()) {
        out.push_back('C');
        putBytes(out, v.asText());
    } else if (v.isNumber()) {
        putNumber(out, v.asDecimal());
    } else if (v.isDate()) {
        putDate(out, v.asDate());
    } else if (v.isLogical()) {
        out.push_back(v.asBool() ? 'T' : 'F');
    } else {
        out.push_back('U');
    }
}

struct CompactReader {
    std::string_view s;
    size_t pos = 0;
    std::vector<std::string>& names;
    [[noreturn]] static void bad() { throw std::runtime_error("intento troncato"); }
    uint8_t byte() {
        if (pos >= s.size()) bad();
        return uint8_t(s[pos++]);
    }
    unsigned __int128 var() {
        unsigned __int128 v = 0;
        for (int shift = 0;; shift += 7) {
            if (shift > 126) bad();
            const uint8_t b = byte();
            v |= static_cast<unsigned __int128>(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
    }
    __int128 signedVar() {
        const unsigned __int128 u = var();
        return (u & 1) ? static_cast<__int128>(~(u >> 1)) : static_cast<__int128>(u >> 1);
    }
    std::string bytes() {
        const auto n = var();
        if (n > s.size() - pos) bad();
        std::string r(s.substr(pos, size_t(n)));
        pos += size_t(n);
        return r;
    }
    const std::string& name() {
        const auto id = var();
        if (id == names.size()) names.push_back(bytes());
        if (id >= names.size()) bad();
        return names[size_t(id)];
    }
    Value value() {
        switch (byte()) {
        case 'C': return Value(bytes());
        case 'N': {
            const int scale = int8_t(byte());
            if (scale < 0 || scale > Decimal::kMaxScale) bad();
            return Value(Decimal::fromParts(signedVar(), scale));
        }
        case 'D': return Value(Date::fromJulian(int32_t(var())));
        case 'T': return Value(true);
        case 'F': return Value(false);
        case 'U': return Value();
        default: bad();
        }
    }
    FieldValues fields() {
        FieldValues f;
        const auto n = var();
        if (n > s.size()) bad();
        f.reserve(size_t(n));
        for (size_t i = 0; i < size_t(n); ++i) {
            std::string nm = name();
            f.emplace_back(std::move(nm), value());
        }
        return f;
    }
    // The label after the steps' end, in the form of a chunk ('L', 'C',
    // the text): empty when none (an older chunk).
    std::string label() {
        if (pos + 2 > s.size() || s[pos] != 'L') return {};
        pos += 2;
        return bytes();
    }
    std::vector<IntentStep> steps() {
        std::vector<IntentStep> out;
        for (;;) {
            const uint8_t kind = byte();
            if (kind == 0) return out;
            IntentStep st;
            st.kind = IntentStep::Kind(kind);
            st.table = name();
            st.match = fields();
            if (st.kind == IntentStep::Kind::Replace) {
                const auto n = var();
                if (n > s.size()) bad();
                for (size_t i = 0; i < size_t(n); ++i) st.records.push_back(fields());
            } else if (st.kind == IntentStep::Kind::Set || st.kind == IntentStep::Kind::Raise) {
                st.fields = fields();
            } else {
                bad();
            }
            out.push_back(std::move(st));
        }
    }
};

// CRC-32 (the polynomial of zip), eight bytes at a time through eight
// tables (an entry's intent is a few kilobytes).
uint32_t crc32(const char* p, size_t n, uint32_t c = 0) {
    static const auto t = [] {
        std::array<std::array<uint32_t, 256>, 8> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t v = i;
            for (int k = 0; k < 8; ++k) v = (v >> 1) ^ (0xEDB88320u & (0u - (v & 1)));
            t[0][i] = v;
        }
        for (uint32_t i = 0; i < 256; ++i)
            for (size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        return t;
    }();
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    c = ~c;
    for (; n >= 8; n -= 8, b += 8) {
        const uint32_t lo = c ^ (uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
        const uint32_t hi = uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; n > 0; --n, ++b) c = (c >> 8) ^ t[0][(c ^ *b) & 0xFF];
    return ~c;
}

// The boot the record was written in: after a power cut (a new boot) even
// intents marked done are checked, since the tables' pages may not have
// reached the disk.
std::string& bootIdSlot() {
    static std::string id = [] {
        std::ifstream in("/proc/sys/kernel/random/boot_id");
        std::string s;
        std::getline(in, s);
        s.resize(36, ' ');
        return s;
    }();
    return id;
}
const std::string& bootId() { return bootIdSlot(); }

// The folder whose log and tables an operation works on, as the log's
// state names it: absolute, without a trailing separator (a company's
// folder given as "/x/y/" or "/x/y" is one log).
std::string folderKey(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(folder, ec).lexically_normal();
    if (ec) abs = folder.lexically_normal();
    if (abs.has_relative_path() && abs.filename().empty()) abs = abs.parent_path();
    return abs.string();
}

// The log of a folder (as folderKey names it), by its absolute name.
std::string logPathIn(const std::string& folder) { return folder + "/" + kIntentLog; }

// A table of the folder by its bare name ("PRINOTA"), for the engine to
// open (it finds the file's letter case).
std::string tableIn(const std::string& folder, const std::string& table) { return folder + "/" + table; }

// The log as the server holds it.  On a share the client's cache of the
// log is dropped before its size is asked for (under the append lock, so
// that nobody writes it meanwhile) and its bytes are read directly: an
// append never goes where another station's record lies, a scan sees every
// record.  On a local disk these are the plain calls.
std::map<int, std::unique_ptr<dbf::CoherentReader>>& logReaders() {
    static std::map<int, std::unique_ptr<dbf::CoherentReader>> m;
    return m;
}
// The folder of the log this process has open (its descriptors are all on it).
const std::string& logFolder();
dbf::CoherentReader& logReader(int fd) {
    auto& r = logReaders()[fd];
    if (!r) {
        r = std::make_unique<dbf::CoherentReader>();
        (void)r->open(logPathIn(logFolder()), fd);   // a share refusing direct reads: read through fd as before
    }
    return *r;
}
void forgetReader(int fd) { logReaders().erase(fd); }
bool logSize(int fd, struct stat& st) {
    logReader(fd).refresh();
    return fstat(fd, &st) == 0;
}

// The descriptors of this process on the log of the current folder: one
// for the operations, one holding the company open.
struct Log {
    std::string folder;
    int fd = -1;          // operations: appends, marks, the in-flight read lock
    int inflight = 0;
    int holdFd = -1;      // the company held open (read lock on the marker)
    bool holdsMarker = false;   // holdFd has the marker's read lock: operations need none of their own
    bool opMarker = false;      // the operations under way took the marker's read lock on fd
    bool unsynced = false;   // intents written without sync since the last one
    // finishAbandoned: its own descriptor (the owner locks of this
    // process's operations, on `fd`, conflict with it), how far the log was
    // read, the pending records whose owner was alive then.
    int scanFd = -1;
    long long scanEnd = 0;
    std::set<long long> watched, ignored;
    // The last record read before scanEnd and its head (status left out):
    // a log cut back and grown again past scanEnd holds other records there.
    long long lastAt = -1;
    std::string lastHead;
    // Runs of this process, done and cut to their size, one after the
    // other up to the end of the log: [trailStart, trailEnd).
    long long trailStart = -1, trailEnd = -1;
    void reset() {
        for (int f : {fd, holdFd, scanFd})
            if (f >= 0) {
                forgetReader(f);
                ::close(f);
            }
        fd = holdFd = scanFd = -1;
        holdsMarker = opMarker = false;
        scanEnd = 0;
        watched.clear();
        ignored.clear();
        lastAt = -1;
        lastHead.clear();
        inflight = 0;
        trailStart = trailEnd = -1;
        folder.clear();
    }
};

Log& logState() {
    static Log l;
    static pid_t owner = ::getpid();
    if (owner != ::getpid()) {
        // A forked child: the descriptors are its parent's open files, and
        // the locks on them (inside the company, an operation's owner byte)
        // would outlive the child as the parent's.  The child lets its
        // copies go (the parent keeps its locks) and opens its own.
        for (int f : {l.fd, l.holdFd, l.scanFd})
            if (f >= 0) {
                forgetReader(f);
                ::close(f);
            }
        l.fd = l.holdFd = l.scanFd = -1;
        l.reset();
        owner = ::getpid();
    }
    return l;
}

const std::string& logFolder() { return logState().folder; }

int openLog() {
    return openSideFile(logPathIn(logState().folder));
}

// The log of `folder`, opened for operations.  While operations are under
// way (a posting group's entries) the folder is the one they began in:
// their marks must reach the log they were written to.
Log& opLog(const std::string& f) {
    Log& l = logState();
    if (l.inflight > 0 && l.fd >= 0) return l;
    if (l.folder != f) {
        l.reset();
        l.folder = f;
    }
    if (l.fd < 0) l.fd = openLog();
    return l;
}

std::string logError(const char* what) {
    return cp1252(std::string("Registro delle operazioni ") + kIntentLog + " non utilizzabile (" + what +
                  "): " + osErrorText(errno));
}

// An operation enters the log of `folder`: inside the company (a recovery
// under way is waited for, 5 s).  Fail::Io when the log cannot be opened,
// Fail::Busy while another station recovers the company.
Result<Log*> enterLog(const std::string& folder) {
    Log& l = opLog(folder);
    if (l.fd < 0) return Result<Log*>::failed(Fail::Io, logError("apertura"));
    // Inside the company (the marker read-locked since the entry) no
    // recovery can start: the operation needs no lock of its own (on a
    // share each lock and unlock is a round trip).
    if (l.inflight == 0) {
        l.opMarker = !l.holdsMarker;
        if (l.opMarker && !locks::lockWithin(l.fd, kMarker, 1, locks::Kind::Read, kWait)) {
            l.opMarker = false;
            return Result<Log*>::failed(
                Fail::Busy, cp1252("Il recupero dell'azienda dopo un'interruzione è in corso su un'altra postazione"));
        }
    }
    ++l.inflight;
    return &l;
}

// The operation is over (or left to the recovery).
void leaveLog(Log& l) {
    if (l.inflight > 0 && --l.inflight == 0 && l.fd >= 0 && l.opMarker) {
        locks::unlock(l.fd, kMarker, 1);
        l.opMarker = false;
    }
}

bool syncTables(const std::string& folder, const std::vector<std::string>& tables);

bool& recovering() {
    static bool r = false;
    return r;
}

std::map<std::string, std::function<bool(const std::filesystem::path&)>>& reruns() {
    static std::map<std::string, std::function<bool(const std::filesystem::path&)>> m;
    return m;
}

}  // namespace

std::string canonical(const Value& v) {
    if (v.isText()) {
        std::string t = v.asText();
        while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
        return "C" + t;
    }
    if (v.isNumber()) return "N" + v.asDecimal().toString();
    if (v.isDate()) return v.asDate().empty() ? std::string("D") : "D" + v.asDate().dtos();
    if (v.isLogical()) return v.asBool() ? "LT" : "LF";
    return "U";
}

// ---- Intent ---------------------------------------------------------------------

Intent::~Intent() {
    // Neither done nor cancelled (an exception part-way): the intent stays
    // pending, so that the recovery finishes it.
    leavePending();
}

void Intent::replace(std::string table, FieldValues match, std::vector<FieldValues> records) {
    IntentStep s;
    s.kind = IntentStep::Kind::Replace;
    s.table = std::move(table);
    s.match = std::move(match);
    s.records = std::move(records);
    steps_.push_back(std::move(s));
}

void Intent::set(std::string table, FieldValues match, FieldValues fields) {
    IntentStep s;
    s.kind = IntentStep::Kind::Set;
    s.table = std::move(table);
    s.match = std::move(match);
    s.fields = std::move(fields);
    steps_.push_back(std::move(s));
}

void Intent::raise(std::string table, FieldValues match, FieldValues fields) {
    set(std::move(table), std::move(match), std::move(fields));
    steps_.back().kind = IntentStep::Kind::Raise;
}

void Intent::label(std::string text, bool undoes) {
    label_ = std::move(text);
    undoes_ = undoes;
}

void Intent::rerun(std::string routine) {
    IntentStep s;
    s.kind = IntentStep::Kind::Rerun;
    s.routine = std::move(routine);
    steps_.push_back(std::move(s));
}

Status Intent::begin(const std::filesystem::path& folder, bool sync) {
    folder_ = folderKey(folder);
    // What the recovery itself runs again (numberJournalRows) needs no intent: the
    // log is emptied only once it has finished.
    if (recovering()) return Status::done();
    Result<Log*> log = enterLog(folder_);
    if (!log) return log.status();
    Log& l = **log;
    open_ = true;
    auto fail = [&](const std::string& w) {
        leaveLog(l);
        open_ = false;
        return Status::failed(Fail::Io, w);
    };
    std::string payload = encode(steps_);
    putLabel(payload, label_, undoes_);
    std::string rec;
    rec.reserve(kHead + payload.size() + 4);
    rec += "CTBI";
    putU32(rec, uint32_t(payload.size()));
    rec.push_back(kPending);
    rec.append(3, '\0');
    rec += bootId();
    rec += payload;
    uint32_t c = crc32(rec.data() + 12, rec.size() - 12);
    c = crc32(rec.data() + 4, 4, c);
    putU32(rec, c);
    if (!locks::lockWithin(l.fd, kAppend, 1, locks::Kind::Write, kWait))
        return fail(logError("occupato"));
    bool appendHeld = true;
    struct stat st {};
    bool written = false;
    try {
        if (!logSize(l.fd, st)) throw std::runtime_error(logError("lettura"));
        // Owned from before it can be read: nobody takes it as abandoned.
        if (!locks::tryLock(l.fd, kOwner + st.st_size, 1, locks::Kind::Write))
            throw std::runtime_error(logError("occupato"));
        owner_ = st.st_size;
        dbf::writeAll(l.fd, rec.data(), rec.size(), st.st_size, kIntentLog, "sul registro");
        written = true;
        synced_ = sync;
        if (sync && logReader(l.fd).direct()) {
            // On a share the append lock goes while the sync is under way
            // (each a round trip to the server): the record is whole and
            // owned, nobody takes it as abandoned, and the next append starts
            // after it.
            dbf::together({[&] { dbf::syncFile(l.fd, kIntentLog); }, [&] { locks::unlock(l.fd, kAppend, 1); }});
            appendHeld = false;
        } else if (sync) {
            dbf::syncFile(l.fd, kIntentLog);
        }
        l.unsynced = l.unsynced || !sync;
        if (sync) l.unsynced = false;
    } catch (const std::exception& e) {
        // A torn record fails its check and is never replayed; the next
        // append starts after it.  A whole one whose sync failed is made
        // void before it is let go: the operation is refused, and the
        // recovery must not carry it out later (the user would do it again).
        if (written) {
            const char status = kVoid;
            try {
                dbf::writeAll(l.fd, &status, 1, st.st_size + 8, kIntentLog, "sul registro");
                dbf::syncFile(l.fd, kIntentLog);
            } catch (const std::exception&) {
            }
        }
        disown();
        locks::unlock(l.fd, kAppend, 1);
        return fail(failureText(e));
    }
    if (appendHeld) locks::unlock(l.fd, kAppend, 1);
    offset_ = st.st_size;
    return Status::done();
}

void Intent::mark(char status, bool sync) {
    if (offset_ < 0 || !open_) return;
    Log& l = logState();
    try {
        dbf::writeAll(l.fd, &status, 1, off_t(offset_ + 8), kIntentLog, "sul registro");
        if (sync) dbf::syncFile(l.fd, kIntentLog);
    } catch (...) {
        // Left pending: the recovery looks at it again, and finds the
        // tables as they should be.
    }
    open_ = false;
    disown();
    leaveLog(l);
}

void Intent::disown() {
    Log& l = logState();
    if (owner_ >= 0 && l.fd >= 0) locks::unlock(l.fd, kOwner + owner_, 1);
    owner_ = -1;
}

void Intent::done() {
    // A confirmed operation's tables are on disk before its intent says
    // done: a file server that loses what was not synced (a power cut, with
    // or without a new boot of the stations) never loses it, since a record
    // still pending is replayed.
    if (synced_ && open_) {
        std::set<std::string> tables;
        for (const IntentStep& st : steps_)
            if (!st.table.empty()) tables.insert(st.table);
        if (!syncTables(folder_, {tables.begin(), tables.end()})) {
            leavePending();   // replayed by the recovery, which finds it in the tables or puts it there
            return;
        }
    }
    mark(kDone, false);
}

void Intent::leavePending() {
    if (!open_) return;
    open_ = false;
    disown();   // abandoned: the next station drawing numbers finishes it
    leaveLog(logState());
}

void Intent::cancel() { mark(kVoid, true); }

LogEntered::LogEntered(const std::filesystem::path& folder) {
    if (recovering()) return;
    in_ = enterLog(folderKey(folder)).ok();
}

LogEntered::~LogEntered() {
    if (in_) leaveLog(logState());
}

// ---- runs of intents ---------------------------------------------------------------

IntentChunk::IntentChunk(IntentRun& run) : run_(run) { out_.reserve(1024); }

uint32_t IntentChunk::nameId(std::string_view n) {
    if (auto it = run_.nameAt_.find(std::string(n)); it != run_.nameAt_.end()) return it->second;
    for (size_t i = 0; i < newNames_.size(); ++i)
        if (newNames_[i] == n) return uint32_t(run_.names_.size() + i);
    const auto id = uint32_t(run_.names_.size() + newNames_.size());
    newNames_.emplace_back(n);
    return id;
}

void IntentChunk::name(std::string_view n) {
    const size_t known = run_.names_.size() + newNames_.size();
    const uint32_t id = nameId(n);
    putVar(out_, id);
    if (id == known) putBytes(out_, n);   // first use in the run: defined here
}

void IntentChunk::count(size_t n) { putVar(out_, n); }

void IntentChunk::fields(const FieldValues& f) {
    putVar(out_, f.size());
    for (auto& [n, v] : f) {
        name(n);
        putCompactValue(out_, v);
    }
}


void IntentChunk::field(const FieldDef& d, int v) {
    field(d, Decimal(v));
}

void IntentChunk::field(const FieldDef& d, const Decimal& v) {
    fieldName(d);
    putNumber(out_, v);
}

void IntentChunk::field(const FieldDef& d, const std::string& v) {
    fieldName(d);
    std::string_view t = v;
    // A character field is stored padded with blanks: they need no room here.
    if (d.type == 'C')
        while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    out_.push_back('C');
    putBytes(out_, t);
}

void IntentChunk::field(const FieldDef& d, Date v) {
    fieldName(d);
    putDate(out_, v);
}

void IntentChunk::field(const FieldDef& d, bool v) {
    fieldName(d);
    out_.push_back(v ? 'T' : 'F');
}

void IntentChunk::fieldName(const FieldDef& d) {
    const auto& seq = run_.defSeq_;
    if (hint_ < seq.size() && seq[hint_].first == &d) {
        putVar(out_, seq[hint_++].second);
        return;
    }
    if (auto it = run_.defAt_.find(&d); it != run_.defAt_.end()) {
        hint_ = it->second + 1;
        putVar(out_, seq[it->second].second);
        return;
    }
    for (auto& [def, id] : newDefs_)
        if (def == &d) {
            putVar(out_, id);
            return;
        }
    const size_t known = run_.names_.size() + newNames_.size();
    const uint32_t id = nameId(d.name);
    putVar(out_, id);
    if (id == known) putBytes(out_, d.name);
    newDefs_.emplace_back(&d, id);
}

void IntentChunk::replace(std::string_view table, const FieldValues& match, size_t records) {
    out_.push_back(char(IntentStep::Kind::Replace));
    name(table);
    fields(match);
    putVar(out_, records);
}

void IntentChunk::raise(std::string_view table, const FieldValues& match, const FieldValues& f) {
    out_.push_back(char(IntentStep::Kind::Raise));
    name(table);
    fields(match);
    fields(f);
}

IntentRun::~IntentRun() { leavePending(); }

namespace {
std::string runHead(uint32_t reserved, char status) {
    std::string h;
    h.reserve(kRunHead);
    h += "CTBG";
    putU32(h, reserved);
    h.push_back(status);
    h.append(3, '\0');
    h += bootId();
    uint32_t c = crc32(h.data() + 12, kHead - 12);
    c = crc32(h.data() + 4, 4, c);
    putU32(h, c);
    return h;
}
}  // namespace

Status IntentRun::open(const std::filesystem::path& folder, size_t reserve) {
    if (open_) return Status::done();
    names_.clear();
    nameAt_.clear();
    defSeq_.clear();
    defAt_.clear();
    used_ = 0;
    chunks_ = 0;
    lastChunk_ = -1;
    if (recovering()) {
        passive_ = open_ = true;
        return Status::done();
    }
    passive_ = false;
    Result<Log*> log = enterLog(folderKey(folder));
    if (!log) return log.status();
    Log& l = **log;
    auto fail = [&](Fail f, const std::string& why) {
        leaveLog(l);
        return Status::failed(f, why);
    };
    if (!locks::lockWithin(l.fd, kAppend, 1, locks::Kind::Write, kWait)) return fail(Fail::Busy, logError("occupato"));
    struct stat st {};
    try {
        if (!logSize(l.fd, st)) throw std::runtime_error(logError("lettura"));
        if (!locks::tryLock(l.fd, kOwner + st.st_size, 1, locks::Kind::Write))
            throw std::runtime_error(logError("occupato"));
        owner_ = st.st_size;
        // The region first (zeros, which the reading of the log passes
        // over), then its head: whatever moment a kill stops this, the
        // next record goes after the region.
        dbf::noteWrite(kIntentLog);
        if (ftruncate(l.fd, st.st_size + off_t(kRunHead + reserve)) != 0)
            throw std::runtime_error(logError("scrittura"));
        const std::string head = runHead(uint32_t(reserve), kPending);
        dbf::writeAll(l.fd, head.data(), head.size(), st.st_size, kIntentLog, "sul registro");
    } catch (const std::exception& e) {
        dbf::noteWrite(kIntentLog);
        (void)!ftruncate(l.fd, st.st_size);   // best effort: zeros are passed over anyway
        if (owner_ >= 0) locks::unlock(l.fd, kOwner + owner_, 1);
        owner_ = -1;
        locks::unlock(l.fd, kAppend, 1);
        return fail(Fail::Io, failureText(e));
    }
    locks::unlock(l.fd, kAppend, 1);
    l.unsynced = true;
    start_ = st.st_size;
    reserved_ = reserve;
    open_ = true;
    return Status::done();
}

size_t IntentRun::room() const { return open_ ? reserved_ - used_ : 0; }

Status IntentRun::add(const IntentChunk& c) {
    if (!open_) return Status::failed(Fail::Failed, logError("nessuna registrazione aperta"));
    auto merge = [&] {
        for (const std::string& n : c.newNames_) {
            nameAt_.emplace(n, uint32_t(names_.size()));
            names_.push_back(n);
        }
        for (auto& [def, id] : c.newDefs_) {
            defAt_.emplace(def, defSeq_.size());
            defSeq_.emplace_back(def, id);
        }
    };
    if (passive_) {
        merge();
        return Status::done();
    }
    std::string label;
    if (!c.label_.empty()) {
        label.push_back('L');
        label.push_back('C');
        putBytes(label, c.label_);
    }
    const size_t len = c.out_.size() + 1 + label.size();   // the steps, their end, the label
    const size_t size = kChunkHead + len + 4;
    if (size > reserved_ - used_) {
        errno = ENOSPC;
        return Status::failed(Fail::Io, logError("spazio riservato esaurito"));
    }
    std::string chunk;
    chunk.reserve(size);
    putU32(chunk, uint32_t(len));
    chunk.append(4, '\0');   // status (as the run) and pad
    chunk += c.out_;
    chunk.push_back('\0');
    chunk += label;
    uint32_t crc = crc32(chunk.data(), 4);
    crc = crc32(chunk.data() + kChunkHead, len, crc);
    putU32(chunk, crc);
    const off_t at = off_t(start_ + static_cast<long long>(kRunHead + used_));
    try {
        dbf::writeAll(logState().fd, chunk.data(), chunk.size(), at, kIntentLog, "sul registro");
    } catch (const std::exception& e) {
        // What is after a torn chunk is never read: the run takes no more.
        used_ = reserved_;
        return Status::failed(Fail::Io, failureText(e));
    }
    merge();
    lastChunk_ = at;
    used_ += size;
    ++chunks_;
    return Status::done();
}

void IntentRun::markChunk(char status) {
    if (!open_ || passive_ || lastChunk_ < 0) return;
    Log& l = logState();
    try {
        dbf::writeAll(l.fd, &status, 1, off_t(lastChunk_ + 4), kIntentLog, "sul registro");
        if (status == kVoid) dbf::syncFile(l.fd, kIntentLog);
    } catch (...) {
        // Left as it was: the recovery finds the tables as they should be.
    }
}

void IntentRun::voidLast() { markChunk(kVoid); }

void IntentRun::keepLast() { markChunk(kKeep); }

void IntentRun::finish() {
    open_ = false;
    if (passive_) {
        passive_ = false;
        return;
    }
    Log& l = logState();
    if (owner_ >= 0 && l.fd >= 0) locks::unlock(l.fd, kOwner + owner_, 1);
    owner_ = -1;
    leaveLog(l);
}

void IntentRun::done() {
    if (!open_) return;
    if (!passive_) {
        Log& l = logState();
        try {
            // The unused part of the reservation is given back when nothing
            // follows it: the head first (its length), then the file cut.
            bool cut = false;
            if (locks::tryLock(l.fd, kAppend, 1, locks::Kind::Write)) {
                struct stat st {};
                if (logSize(l.fd, st) && st.st_size == off_t(start_ + static_cast<long long>(kRunHead + reserved_))) {
                    const std::string head = runHead(uint32_t(used_), kDone);
                    dbf::writeAll(l.fd, head.data(), head.size(), off_t(start_), kIntentLog, "sul registro");
                    cut = true;   // marked done too; a cut that fails leaves zeros, passed over
                    const long long end = start_ + static_cast<long long>(kRunHead + used_);
                    dbf::noteWrite(kIntentLog);
                    if (ftruncate(l.fd, off_t(end)) == 0) {
                        if (l.trailEnd != start_) l.trailStart = start_;
                        l.trailEnd = end;
                    } else {
                        l.trailStart = l.trailEnd = -1;
                    }
                }
                locks::unlock(l.fd, kAppend, 1);
            }
            if (!cut) {
                l.trailStart = l.trailEnd = -1;   // something else follows it
                const char status = kDone;
                dbf::writeAll(l.fd, &status, 1, off_t(start_ + 8), kIntentLog, "sul registro");
                // Its unused room stays in the file (the head still spans it, so
                // readers jump over it) but its space is given back to the disk.
                const long long from = start_ + static_cast<long long>(kRunHead + used_);
                const long long to = start_ + static_cast<long long>(kRunHead + reserved_);
                const long long first = (from + 4095) / 4096 * 4096, last = to / 4096 * 4096;
                if (last > first) {
                    dbf::noteWrite(kIntentLog);
                    (void)fallocate(l.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(first), off_t(last - first));
                }
            }
        } catch (...) {
            // Left pending: the recovery looks at it again, and finds the
            // tables as they should be.
        }
    }
    finish();
}

void IntentRun::leavePending() {
    if (!open_) return;
    if (!passive_) logState().trailStart = logState().trailEnd = -1;   // it stays in the log
    finish();
}

void dropDoneRuns(const std::filesystem::path& folder, const std::vector<std::string>& tables) {
    Log& l = logState();
    if (l.fd < 0 || l.trailStart < 0 || l.inflight > 0 || l.folder != folderKey(folder)) return;
    const long long start = l.trailStart, end = l.trailEnd;
    l.trailStart = l.trailEnd = -1;
    // What the runs describe is on disk first: after that no crash, not
    // even a power cut, needs them.
    if (!syncTables(l.folder, tables)) return;   // the runs stay: replayed after a power cut
    if (!locks::tryLock(l.fd, kAppend, 1, locks::Kind::Write)) return;
    struct stat st {};
    dbf::noteWrite(kIntentLog);
    if (logSize(l.fd, st) && st.st_size == off_t(end)) (void)!ftruncate(l.fd, off_t(start));   // kept runs are only space: passed over
    locks::unlock(l.fd, kAppend, 1);
}

namespace {
// canonical(a) == canonical(b), without building the texts for the kinds a
// record's fields hold.
bool sameCanonical(const Value& a, const Value& b) {
    if (a.isText() && b.isText()) {
        auto trimmed = [](std::string_view t) {
            while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.remove_suffix(1);
            return t;
        };
        return trimmed(a.asText()) == trimmed(b.asText());
    }
    if (a.isNumber() && b.isNumber()) return a.asDecimal() == b.asDecimal();
    if (a.isDate() && b.isDate()) return a.asDate() == b.asDate();
    return canonical(a) == canonical(b);
}
}  // namespace

bool recordHolds(dbf::Area& a, const FieldValues& fields) {
    for (auto& [name, v] : fields) {
        const int i = a.fieldIndex(name);
        if (i < 0 || v.isNil()) continue;
        if (!sameCanonical(a.get(i), v)) return false;
    }
    return true;
}

void markForCheck(const std::filesystem::path& folder, const std::vector<std::string>& tables) {
    Intent i;
    for (auto& t : tables) i.rerun(std::string(kCheck) + t);
    if (i.begin(folder, true)) i.leavePending();   // a log that cannot be written leaves the check to the next failure seen
}

void syncIntents(const std::filesystem::path& folder) {
    Log& l = opLog(folderKey(folder));
    if (l.fd >= 0 && l.unsynced) {
        l.unsynced = false;
        try {
            dbf::syncFile(l.fd, kIntentLog);
        } catch (...) {
        }
    }
}

void registerRerun(const std::string& name, std::function<bool(const std::filesystem::path&)> fn) {
    reruns()[name] = std::move(fn);
}

// ---- recovery ---------------------------------------------------------------------

namespace {

struct Stored {
    char status;
    std::string boot;
    std::vector<IntentStep> steps;
    std::string label;
    bool undoes = false;
};

// Whether a record ending at `end` lacks its last bytes: its check (the
// last four) all zeros, or all from the last page boundary inside it.  A
// write into room already in the file (a run's) that stopped part-way
// (between two pages, a full disk) leaves so, never a record damaged
// afterwards (its last bytes are its check).
bool zeroTail(const std::string& all, size_t from, size_t end) {
    if (end <= from + 4 || end > all.size()) return false;
    if (all.compare(end - 4, 4, std::string(4, '\0')) == 0) return true;   // its check never written
    const size_t page = (end - 1) / 4096 * 4096;
    return page > from && all.find_first_not_of('\0', page) >= end;
}

// Records of the log whose bytes are all there and do not read: the
// operation each describes may be half done.
void noteDamage(std::vector<DamagedIntent>* damaged, long long at, std::string label) {
    if (damaged) damaged->push_back({at, std::move(label)});
}

// The chunks of the run whose record starts at `pos`, each as a record of
// its own (its status: the run's, unless taken back or kept); `pos` moves
// past the run's region.  False when the run's head is torn.  A chunk torn
// by its write ends the chunks; one damaged since (whole, not reading)
// ends them too and is noted in `damaged` unless the tables hold it for
// sure (taken back, or its run done in this boot).  `base`: the offset of
// `all` in the log.
bool readRun(const std::string& all, size_t& pos, std::vector<Stored>& out,
             std::vector<DamagedIntent>* damaged = nullptr, long long base = 0) {
    if (pos + kRunHead > all.size()) return false;
    Reader r{all, pos + 4};
    const uint32_t reserved = r.u32();
    uint32_t c = crc32(all.data() + pos + 12, kHead - 12);
    c = crc32(all.data() + pos + 4, 4, c);
    Reader cr{all, pos + kHead};
    if (cr.u32() != c) return false;
    const char status = all[pos + 8];
    const std::string boot = all.substr(pos + 12, 36);
    const size_t begin = pos + kRunHead;
    const size_t end = std::min(all.size(), begin + reserved);
    std::vector<std::string> names;
    const bool settled = status == kDone && boot == bootId();
    auto damage = [&](size_t x, size_t len) {
        const char cs = all[x + 4];
        if (cs == kVoid || (settled && cs != kKeep)) return;   // the tables hold it: nothing half done
        std::string label;
        try {
            std::vector<std::string> known = names;
            CompactReader rd{std::string_view(all).substr(x + kChunkHead, std::min(len, all.size() - x - kChunkHead)), 0,
                             known};
            (void)rd.steps();
            label = rd.label();
        } catch (const std::exception&) {
        }
        noteDamage(damaged, base + static_cast<long long>(x), std::move(label));
    };
    for (size_t x = begin; x + kChunkHead + 4 <= end;) {
        Reader lr{all, x};
        const uint32_t len = lr.u32();
        if (len == 0) {
            // The end of the chunks: nothing but the room's zeros after it.
            if (all.find_first_not_of('\0', x) < end) damage(x, 0);
            break;
        }
        if (x + kChunkHead + len + 4 > end) {   // no chunk is written past its run's room
            damage(x, 0);
            break;
        }
        uint32_t cc = crc32(all.data() + x, 4);
        cc = crc32(all.data() + x + kChunkHead, len, cc);
        Reader chk{all, x + kChunkHead + len};
        if (chk.u32() != cc) {
            // Torn: it and what follows were never acted on.  Whole and
            // not reading: damaged.
            if (!zeroTail(all, x, x + kChunkHead + len + 4)) damage(x, len);
            break;
        }
        Stored s;
        const char cs = all[x + 4];
        if (cs != '\0' && cs != kVoid && cs != kKeep) {
            damage(x, len);
            break;
        }
        s.status = cs == kVoid ? kVoid : cs == kKeep ? kPending : status;
        s.boot = boot;
        try {
            CompactReader rd{std::string_view(all).substr(x + kChunkHead, len), 0, names};
            s.steps = rd.steps();
            s.label = rd.label();
        } catch (const std::exception&) {
            damage(x, len);
            break;
        }
        out.push_back(std::move(s));
        x += kChunkHead + len + 4;
    }
    pos = begin + reserved;
    return true;
}

// The log's bytes, for finding its records: all of it in memory (the
// recovery) or read as needed (a station looking for abandoned records).
struct LogBytes {
    std::function<std::string(long long, size_t)> at;   // up to n bytes from an offset
    long long size = 0;
};

// The record that starts at `pos` when it reads whole there: a run by its
// head's check (its region is in the file before its head is written), a
// single intent by its own check.  Its length 0 when none does.
struct Whole {
    size_t size = 0;
    char status = 0;
};
Whole wholeAt(const LogBytes& b, long long pos) {
    if (pos < 0 || pos + static_cast<long long>(kRunHead) > b.size) return {};
    const std::string h = b.at(pos, kRunHead);
    if (h.size() < kRunHead) return {};
    Reader r{h, 4};
    const uint32_t len = r.u32();
    if (h.compare(0, 4, "CTBG") == 0) {
        uint32_t c = crc32(h.data() + 12, kHead - 12);
        c = crc32(h.data() + 4, 4, c);
        Reader cr{h, kHead};
        const long long whole = static_cast<long long>(kRunHead) + len;
        if (cr.u32() != c || pos + whole > b.size) return {};
        return {size_t(whole), h[8]};
    }
    if (h.compare(0, 4, "CTBI") != 0) return {};
    const long long whole = static_cast<long long>(kHead) + len + 4;
    if (pos + whole > b.size) return {};
    const std::string rec = b.at(pos, size_t(whole));
    if (rec.size() < size_t(whole)) return {};
    uint32_t c = crc32(rec.data() + 12, kHead - 12 + len);
    c = crc32(rec.data() + 4, 4, c);
    Reader cr{rec, kHead + len};
    if (cr.u32() != c) return {};
    return {size_t(whole), h[8]};
}

// Where the first record that reads whole starts after `from`, -1 when
// none does.  A record torn by a kill in its write (or a write refused
// part-way) is followed by the next append from where its bytes stop:
// what comes after it is found so, never left unread.
long long nextWhole(const LogBytes& b, long long from) {
    constexpr size_t kPiece = 1 << 16;
    for (long long at = from; at + static_cast<long long>(kRunHead) <= b.size; at += kPiece) {
        const std::string piece = b.at(at, kPiece + 3);   // a magic across two pieces is found in the first
        for (size_t i = piece.find("CTB"); i != std::string::npos && i < kPiece; i = piece.find("CTB", i + 1))
            if (i + 3 < piece.size() && (piece[i + 3] == 'I' || piece[i + 3] == 'G') &&
                wholeAt(b, at + static_cast<long long>(i)).size > 0)
                return at + static_cast<long long>(i);
        if (piece.size() < kPiece) break;
    }
    return -1;
}

// Whether the record that starts at `pos` and does not read whole there was
// torn by its write (never acted on): it runs past the end of the log; or a
// record that reads whole starts inside it (the next append went on from
// where its bytes stop, `next`); or its bytes end in zeros from a page
// boundary on; or it is a run's head across a sector boundary (its rewrite
// in place cut between the two).  Otherwise its bytes are all there and do
// not read: damaged.
bool tornAt(const std::string& all, size_t pos, long long next) {
    const bool single = all.compare(pos, 4, "CTBI") == 0, run = all.compare(pos, 4, "CTBG") == 0;
    if (!single && !run) {
        // No write leaves bytes that are no record, but the first bytes of
        // one cut short right before the next record.
        const size_t n = next >= 0 ? size_t(next) - pos : all.size() - pos;
        return n < 4 && (std::string_view("CTBI").substr(0, n) == std::string_view(all).substr(pos, n) ||
                         std::string_view("CTBG").substr(0, n) == std::string_view(all).substr(pos, n));
    }
    Reader r{all, pos + 4};
    const uint32_t len = r.u32();
    const size_t checked = pos + (run ? kRunHead : kHead + size_t(len) + 4);
    const size_t end = run ? checked + len : checked;
    if (end > all.size() || (next >= 0 && size_t(next) < end)) return true;
    if (zeroTail(all, pos, checked)) return true;
    return run && pos / 512 != (pos + kRunHead - 1) / 512;
}

std::vector<Stored> readLog(int fd, bool* empty = nullptr, std::vector<DamagedIntent>* damaged = nullptr,
                            std::string* bytesRead = nullptr) {
    std::vector<Stored> out;
    struct stat st {};
    const bool sized = logSize(fd, st);
    if (empty) *empty = sized && st.st_size == 0;
    if (!sized || st.st_size == 0) return out;
    std::string all(size_t(st.st_size), '\0');
    size_t got = 0;
    while (got < all.size()) {
        ssize_t n = logReader(fd).read(all.data() + got, all.size() - got, off_t(got));
        if (n <= 0) break;
        got += size_t(n);
    }
    all.resize(got);
    const LogBytes bytes{[&](long long off, size_t n) { return all.substr(size_t(off), n); },
                         static_cast<long long>(all.size())};
    // A record whose bytes do not read, noted unless the tables hold it for
    // sure (taken back, or done in this boot): its operation, as far as its
    // label still reads.
    auto damagedAt = [&](size_t pos) {
        if (!damaged) return;
        const bool magic = all.compare(pos, 3, "CTB") == 0;
        const char status = all[pos + 8];
        if (magic && (status == kVoid || (status == kDone && all.compare(pos + 12, 36, bootId()) == 0))) return;
        std::string label;
        if (all.compare(pos, 4, "CTBI") == 0) {
            try {
                Reader r{all, pos + 4};
                const size_t len = std::min<size_t>(r.u32(), all.size() - pos - kHead);
                bool undoes = false;
                (void)decode(all.substr(pos + kHead, len), &label, &undoes);
            } catch (const std::exception&) {
            }
        }
        noteDamage(damaged, static_cast<long long>(pos), std::move(label));
    };
    size_t pos = 0;
    while (pos + kHead + 4 <= all.size()) {
        if (all[pos] == '\0') {
            // A run's region whose head a kill kept from being written.
            pos = all.find_first_not_of('\0', pos);
            if (pos == std::string::npos) break;
            continue;
        }
        const Whole w = wholeAt(bytes, static_cast<long long>(pos));
        if (w.size == 0) {
            // Torn: never acted on.  The records after it are.
            const long long next = nextWhole(bytes, static_cast<long long>(pos) + 1);
            if (damaged && !tornAt(all, pos, next)) damagedAt(pos);
            if (next < 0) break;
            pos = size_t(next);
            continue;
        }
        if (w.status != kPending && w.status != kDone && w.status != kVoid) {
            damagedAt(pos);   // whole, but whether it was finished does not read
            pos += w.size;
            continue;
        }
        if (all.compare(pos, 4, "CTBG") == 0) {
            if (!readRun(all, pos, out, damaged)) break;
            continue;
        }
        const uint32_t len = uint32_t(w.size - kHead - 4);
        Stored s;
        s.status = all[pos + 8];
        s.boot = all.substr(pos + 12, 36);
        try {
            s.steps = decode(all.substr(pos + kHead, len), &s.label, &s.undoes);
        } catch (const std::exception&) {
            damagedAt(pos);
            pos += w.size;
            continue;
        }
        out.push_back(std::move(s));
        pos += w.size;
    }
    if (bytesRead) *bytesRead = std::move(all);
    return out;
}

bool isBlankCanon(const std::string& c) { return c == "C" || c == "N0" || c == "D" || c == "LF" || c == "U"; }

std::string keyOf(const FieldValues& match) {
    std::string k;
    for (auto& [name, v] : match) k += name + "=" + canonical(v) + "\x1f";
    return k;
}

std::string namesOf(const FieldValues& match) {
    std::string k;
    for (auto& f : match) k += f.first + "\x1f";
    return k;
}

struct TableWork {
    struct Group {
        FieldValues match;
        std::vector<FieldValues> records;
        std::vector<uint32_t> found;
        // Written again even when the records hold it (beside the other
        // stations): a process killed in an append outside a batch may
        // have left a record whose keys never reached the index.  A single
        // posting may append so; and a station finishing what a dead one
        // left always does, so a group's entries found are no proof either.
        bool rewrite = false;
    };
    std::map<std::string, Group> groups;          // by key
    struct Set {
        FieldValues match, fields;
        bool raise = false;   // numbers only go up
    };
    std::vector<Set> sets;   // in the order of the log
    std::set<std::string> matchShapes;            // field-name lists used by groups
};

bool recordHas(dbf::Area& a, const FieldValues& fields) { return recordHolds(a, fields); }

// The field-name lists the groups are matched by.
using Shapes = std::map<std::string, std::vector<std::string>>;
Shapes shapesOf(const TableWork& w) {
    Shapes out;
    for (auto& [key, g] : w.groups) {
        std::vector<std::string> names;
        for (auto& f : g.match) names.push_back(f.first);
        out[namesOf(g.match)] = names;
    }
    return out;
}

// Record r (current, live) joins the groups it belongs to.  A record
// appended and killed before its identifying fields were all written
// belongs to the group whose values it has so far, and goes with it when
// `takeBlank` lets it (beside other stations: once its lock is had, since
// a live process holds the lock of the record it appends).
void findGroups(dbf::Area& a, uint32_t r, const Shapes& shapes, TableWork& w,
                const std::function<bool(uint32_t)>& takeBlank) {
    for (auto& [shape, names] : shapes) {
        std::string k;
        std::vector<std::string> have;
        bool blank = false;
        for (auto& name : names) {
            have.push_back(canonical(a.get(name)));
            blank = blank || isBlankCanon(have.back());
            k += name + "=" + have.back() + "\x1f";
        }
        auto it = w.groups.find(k);
        if (it != w.groups.end()) {
            it->second.found.push_back(r);
        } else if (blank) {
            for (auto& [key, g] : w.groups) {
                if (namesOf(g.match) != shape) continue;
                bool fits = true;
                for (size_t i = 0; fits && i < names.size(); ++i)
                    fits = isBlankCanon(have[i]) || have[i] == canonical(g.match[i].second);
                if (fits) {
                    if (takeBlank(r)) g.found.push_back(r);
                    break;
                }
            }
        }
    }
}

bool applyTable(const std::string& folder, const std::string& table, TableWork& w, RecoveryReport& rep) {
    dbf::Area a = openTable(tableIn(folder, table), true, RetryRule{false, 0.0}, false);
    if (!a.used()) {
        rep.status = Status::failed(Fail::Io, "archivio " + table + " non disponibile per il recupero");
        return false;
    }
    bool changed = false;
    const Shapes shapeFields = shapesOf(w);
    auto fail = [&](const char* what) {
        rep.status = Status::failed(Fail::Io, "archivio " + table + ": " + what + " non riuscita durante il recupero");
        a.close();
        return false;
    };
    const uint32_t n = a.recCount();
    for (uint32_t r = 1; r <= n; ++r) {
        if (!a.goTo(r)) return fail("lettura");
        if (a.deleted()) continue;
        findGroups(a, r, shapeFields, w, [](uint32_t) { return true; });
        for (auto& [match, fields, raise] : w.sets) {
            if (!recordHas(a, match) || recordHas(a, fields)) continue;
            for (auto& [name, v] : fields) {
                if (raise) {
                    const Value now = a.get(name);
                    if (!v.isNumber() || !now.isNumber() || !(now.asDecimal() < v.asDecimal())) continue;
                }
                if (!a.put(name, v)) return fail("scrittura");
                changed = true;
            }
        }
    }
    for (auto& [key, g] : w.groups) {
        bool same = g.found.size() == g.records.size();
        for (size_t i = 0; same && i < g.found.size(); ++i) {
            if (!a.goTo(g.found[i])) return fail("lettura");
            same = recordHas(a, g.records[i]);
        }
        if (same) continue;
        for (uint32_t r : g.found)
            if (!a.goTo(r) || !a.deleteRecord()) return fail("cancellazione");
        for (auto& rec : g.records) {
            if (!a.append()) return fail("aggiunta");
            for (auto& [name, v] : rec)
                if (!v.isNil() && a.fieldIndex(name) >= 0 && !a.put(name, v)) return fail("scrittura");
        }
        changed = true;
    }
    if (!a.commit()) return fail("scrittura dell'indice");
    a.close();
    bool rebuild = changed;
    if (!rebuild) {
        // Nothing to put right in the records: the index may still have been
        // left half updated.
        dbf::Area b = openTable(tableIn(folder, table), true, RetryRule{false, 0.0}, true);
        rebuild = !b.used() || !b.checkIndexes().empty() || !b.indexProblem().empty();
        b.close();
    }
    if (rebuild) {
        if (const TableDef* t = findTable(table)) {
            if (!rebuildIndex(*t, folder).ok()) {
                rep.status = Status::failed(Fail::Io, "indice dell'archivio " + table + " non ricostruito");
                return false;
            }
            rep.rebuilt.push_back(table);
        }
    }
    return true;
}

// The files of a table as last synced, kept open across operations: on a
// share an open, a close and the search for a file in another letter case
// are each a round trip to the server.  A file is opened again when its name
// leads to another file (a pack or a rebuild replaced it); a file found
// missing is looked for again when the folder changed.  A file synced
// through its descriptor here, and not written by this process since, is
// not synced again (on a share each sync is a round trip to the server's
// disk): what others wrote is theirs to sync.
struct SyncFile {
    std::string path;
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    uint64_t syncedAt = 0;   // dbf::writeStamp() before its last sync here; 0: not synced here yet
};
struct SyncEntry {
    std::vector<SyncFile> files;
    struct timespec folderTime {};
    bool complete = false;   // every companion there is was found
};
std::map<std::string, SyncEntry>& syncFiles() {
    static std::map<std::string, SyncEntry> m;
    return m;
}

bool sameTime(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The files of `table` to sync now (its kept files, opened again where
// their names lead elsewhere), added to `out`.
void toSync(const std::string& here, const std::string& table, std::vector<SyncFile*>& out) {
    // Only the last folder's files stay open.
    static std::string lastFolder;
    if (here != lastFolder) {
        for (auto& [k, en] : syncFiles())
            for (SyncFile& f : en.files) ::close(f.fd);
        syncFiles().clear();
        lastFolder = here;
    }
    SyncEntry& e = syncFiles()[table];
    struct stat folder {};
    const bool folderKnown = ::stat(here.c_str(), &folder) == 0;
    bool still = e.complete && folderKnown && sameTime(folder.st_mtim, e.folderTime);
    for (const SyncFile& f : e.files) {
        struct stat st {};
        if (!still) break;
        still = ::stat(f.path.c_str(), &st) == 0 && st.st_dev == f.dev && st.st_ino == f.ino;
    }
    if (!still) {
        for (SyncFile& f : e.files) ::close(f.fd);
        e.files.clear();
        e.complete = false;
        for (const char* ext : {".DBF", ".CDX", ".FPT"}) {
            std::string p = dbf::resolveFile(tableIn(here, table) + ext);
            int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat st {};
            if (fstat(fd, &st) != 0) {
                ::close(fd);
                continue;
            }
            e.files.push_back({p, fd, st.st_dev, st.st_ino});
        }
        e.complete = folderKnown;
        if (folderKnown) e.folderTime = folder.st_mtim;
    }
    for (SyncFile& f : e.files)
        if (f.syncedAt == 0 || dbf::writtenSince(f.path, f.syncedAt)) out.push_back(&f);
}

// The tables' files written since they were last synced here, synced
// together (each a round trip to the server's disk on a share: side by
// side they cost about one).  False when any could not be.
bool syncTables(const std::string& folder, const std::vector<std::string>& tables) {
    std::vector<SyncFile*> files;
    for (const std::string& t : tables) toSync(folder, t, files);
    std::vector<int> fds;
    for (const SyncFile* f : files) fds.push_back(f->fd);
    const uint64_t stamp = dbf::writeStamp();
    const std::vector<int> err = dbf::syncFiles(fds);
    bool ok = true;
    for (size_t i = 0; i < files.size(); ++i) {
        files[i]->syncedAt = err[i] == 0 ? stamp : 0;
        ok = ok && err[i] == 0;   // not on disk: what names it is not marked done
    }
    return ok;
}

// The steps of one record of the log added to the work per table, in
// the order of the log.
void collect(const Stored& s, std::map<std::string, TableWork>& work, std::vector<std::string>& toRerun) {
        for (const IntentStep& st : s.steps) {
            if (st.kind == IntentStep::Kind::Rerun) {
                toRerun.push_back(st.routine);
                continue;
            }
            TableWork& w = work[st.table];
            const std::string key = keyOf(st.match);
            if (st.kind == IntentStep::Kind::Replace) {
                auto& g = w.groups[key];
                g.match = st.match;
                g.records = st.records;
            } else {
                auto it = w.groups.find(key);
                if (it != w.groups.end()) {
                    for (auto& rec : it->second.records)
                        for (auto& [name, v] : st.fields) {
                            bool put = false;
                            for (auto& f : rec)
                                if (f.first == name) f.second = v, put = true;
                            if (!put) rec.emplace_back(name, v);
                        }
                } else {
                    w.sets.push_back({st.match, st.fields, st.kind == IntentStep::Kind::Raise});
                }
            }
        }
}

// A pending record among the operations the user is told about: those
// that only ask for an index check are no operation of the user's; one
// taken back after it began is said once, as its undoing says it.
void noteOperation(const Stored& s, RecoveryReport& rep) {
    const bool checkOnly = std::all_of(s.steps.begin(), s.steps.end(), [](const IntentStep& st) {
        return st.kind == IntentStep::Kind::Rerun && st.routine.rfind(kCheck, 0) == 0;
    });
    if (checkOnly && s.label.empty()) return;
    if (!s.label.empty())
        std::erase_if(rep.operations, [&](const RecoveredOperation& o) { return o.label == s.label; });
    rep.operations.push_back({s.label, !s.undoes});
}

// A copy of the log's bytes beside it, "INTENTI.LOG.danneggiato" (a further
// number when that name is taken), on disk when this returns: the copy's
// name, or Fail::Io with the cause when it cannot be written.
Result<std::string> keepDamagedLog(const std::string& folder, const std::string& bytes) {
    const std::string base = logPathIn(folder) + ".danneggiato";
    for (int n = 1; n < 1000; ++n) {
        const std::string name = n == 1 ? base : base + std::to_string(n);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) break;
        likeFolder(fd, name);
        bool ok = true;
        try {
            dbf::writeAll(fd, bytes.data(), bytes.size(), 0, name, "sulla copia del registro");
            ok = ::fsync(fd) == 0;
        } catch (const std::exception&) {
            ok = false;
        }
        const int err = errno;
        ::close(fd);
        if (ok) return std::filesystem::path(name).filename().string();
        ::unlink(name.c_str());
        errno = err;
        break;
    }
    return Result<std::string>::failed(
        Fail::Io, "copia del registro " + std::string(kIntentLog) + " non scritta (" + osErrorText(errno) + ")");
}

void replay(const std::string& folder, int fd, RecoveryReport& rep, bool setAsideDamaged) {
    bool empty = false;
    std::string bytes;
    std::vector<Stored> log = readLog(fd, &empty, &rep.damaged, &bytes);
    // Nothing left by anyone: no truncation or sync (on a share each is a
    // round trip, at every entry into the company).
    if (empty) return;
    if (!rep.damaged.empty()) {
        // Nothing is replayed past a record that does not read unless the
        // user lets it go: the log is kept whole beside the company first.
        if (!setAsideDamaged) return;
        Result<std::string> kept = keepDamagedLog(folder, bytes);
        if (!kept) {
            rep.status = kept.status();
            return;
        }
        rep.keptAs = *kept;
    }
    std::map<std::string, TableWork> work;
    std::set<std::string> named;
    std::vector<std::string> toRerun;
    for (const Stored& s : log) {
        for (auto& st : s.steps)
            if (!st.table.empty()) named.insert(st.table);
        const bool pending = s.status == kPending;
        const bool otherBoot = s.status == kDone && s.boot != bootId();
        if (!pending && !otherBoot) continue;
        if (pending) {
            ++rep.pending;
            noteOperation(s, rep);
        }
        ++rep.replayed;
        collect(s, work, toRerun);
    }
    for (auto& [table, w] : work)
        if (!applyTable(folder, table, w, rep)) return;   // the log stays for the next open
    for (const std::string& r : toRerun) {
        if (r.rfind(kCheck, 0) == 0) {
            TableWork none;
            if (!applyTable(folder, r.substr(std::strlen(kCheck)), none, rep)) return;
            continue;
        }
        auto it = reruns().find(r);
        if (it != reruns().end() && !it->second(folder)) {
            rep.status = Status::failed(Fail::Io, r + " non completato durante il recupero");
            return;
        }
    }
    // Everything the log describes is in the tables: on disk first, then
    // the log emptied.
    for (const std::string& t : named)
        if (!syncTables(folder, {t})) {
            rep.status = Status::failed(Fail::Io, "archivio " + t + " non scritto su disco durante il recupero");
            return;   // the log stays for the next open
        }
    dbf::noteWrite(kIntentLog);
    if (ftruncate(fd, 0) == 0) (void)::fsync(fd);   // an empty log not on disk yet is replayed again: harmless
}


// ---- abandoned intents, finished beside the other stations ---------------------

// Reads `n` bytes at `off` of the log.
std::string readAt(int fd, long long off, size_t n) {
    std::string out(n, '\0');
    size_t got = 0;
    while (got < n) {
        const ssize_t r = logReader(fd).read(out.data() + got, n - got, off_t(off + static_cast<long long>(got)));
        if (r <= 0) break;
        got += size_t(r);
    }
    out.resize(got);
    return out;
}

// The records of the log from `from` on that read whole: offset, whole
// length, status.  Stops at the end, or at bytes that are no whole record
// with none after them (a record torn by a kill, passed over once another
// follows it: the next append goes on from where its bytes stop); `end` is
// where it stopped.  Called under the append lock: no record is being
// written meanwhile.
struct Head {
    long long off;
    size_t size;
    char status;
};
std::vector<Head> readHeads(int fd, long long from, long long size, long long& end) {
    std::vector<Head> out;
    // Read in pieces that hold a record or several (on a share each read is
    // a round trip to the server).
    std::string piece;
    long long pieceAt = 0;
    const LogBytes bytes{[&](long long off, size_t n) {
                             const long long want = std::min<long long>(static_cast<long long>(n), size - off);
                             if (want <= 0) return std::string();
                             if (off < pieceAt || off + want > pieceAt + static_cast<long long>(piece.size())) {
                                 piece = readAt(fd, off, size_t(std::min<long long>(size - off, std::max<long long>(want, 16384))));
                                 pieceAt = off;
                             }
                             return piece.substr(size_t(off - pieceAt), size_t(want));
                         },
                         size};
    long long pos = from;
    while (pos + static_cast<long long>(kHead + 4) <= size) {
        const std::string h = bytes.at(pos, 1);
        if (h.empty()) break;
        if (h[0] == '\0') {
            // A run's region whose head a kill kept from being written.
            long long at = pos;
            bool found = false;
            while (at < size && !found) {
                const std::string z = readAt(fd, at, size_t(std::min<long long>(size - at, 1 << 16)));
                if (z.empty()) break;
                const size_t nz = z.find_first_not_of('\0');
                if (nz != std::string::npos) {
                    at += static_cast<long long>(nz);
                    found = true;
                } else {
                    at += static_cast<long long>(z.size());
                }
            }
            pos = at;
            if (!found) break;
            continue;
        }
        const Whole w = wholeAt(bytes, pos);
        if (w.size == 0) {
            const long long next = nextWhole(bytes, pos + 1);
            if (next < 0) break;
            pos = next;
            continue;
        }
        out.push_back({pos, w.size, w.status});
        pos += static_cast<long long>(w.size);
    }
    end = pos;
    return out;
}

// The steps of abandoned intents put into a table the other stations have
// open: the records are found in record order as by the recovery (a
// record appended by a dead process before its identifying fields were
// written goes with its group, once its lock is had: a live process holds
// the lock of the record it appends), and each record is locked before it
// changes.  The old records of a group go before its new ones are
// appended: a stop in between leaves the intent pending, done again whole.
Status applyShared(const std::string& folder, const std::string& table, TableWork& w, const RetryRule& rule,
                   bool& changed) {
    dbf::Area a = openTable(tableIn(folder, table), false, rule, true);
    if (!a.used()) return openFailed("l'archivio " + table + " ");
    // However it ends (an exception from a damaged index included), the area
    // and its record locks go: a lock kept would refuse every later posting.
    struct Closing {
        dbf::Area& a;
        ~Closing() {
            try {
                a.unlock();
            } catch (...) {
            }
            try {
                a.close();
            } catch (...) {
            }
        }
    } closing{a};
    auto fail = [&](Fail f, const char* what) {
        return Status::failed(f, cp1252("archivio " + table + ": " + what +
                                        " non riuscita completando le operazioni interrotte di un'altra postazione"));
    };
    const Shapes shapeFields = shapesOf(w);
    const RetryRule now{false, 0.0};
    const uint32_t n = a.recCount();
    for (uint32_t r = 1; r <= n; ++r) {
        if (!a.goTo(r)) return fail(Fail::Io, "lettura");
        if (a.deleted()) continue;
        findGroups(a, r, shapeFields, w, [&](uint32_t rec) { return lockKeeping(a, rec, now); });
        for (auto& [match, fields, raise] : w.sets) {
            if (!recordHas(a, match) || recordHas(a, fields)) continue;
            if (!lockKeeping(a, r, rule) || !a.goTo(r)) return fail(Fail::Busy, "blocco");
            for (auto& [name, v] : fields) {
                if (raise) {
                    const Value cur = a.get(name);
                    if (!v.isNumber() || !cur.isNumber() || !(cur.asDecimal() < v.asDecimal())) continue;
                }
                if (!a.put(name, v)) return fail(Fail::Io, "scrittura");
                changed = true;
            }
        }
    }
    if (!a.commit()) return fail(Fail::Io, "scrittura");
    for (auto& [key, g] : w.groups) {
        bool same = g.found.size() == g.records.size();
        for (size_t i = 0; same && i < g.found.size(); ++i) {
            if (!a.goTo(g.found[i])) return fail(Fail::Io, "lettura");
            same = recordHas(a, g.records[i]);
        }
        if (same && !g.rewrite) continue;
        for (uint32_t r : g.found)
            if (!lockKeeping(a, r, rule)) return fail(Fail::Busy, "blocco");
        for (uint32_t r : g.found)
            if (!a.goTo(r) || !a.deleteRecord()) return fail(Fail::Io, "cancellazione");
        if (!a.commit()) return fail(Fail::Io, "cancellazione");
        a.unlock();
        for (auto& rec : g.records) {
            if (!appendRetry(a, rule)) return fail(Fail::Busy, "aggiunta");
            for (auto& [name, v] : rec)
                if (!v.isNil() && a.fieldIndex(name) >= 0 && !a.put(name, v)) return fail(Fail::Io, "scrittura");
        }
        if (!a.commit()) return fail(Fail::Io, "scrittura dell'indice");
        a.unlock();
        changed = true;
    }
    a.unlock();
    return Status::done();
}

}  // namespace

void finishAbandonedFirst(const std::filesystem::path& folder, dbf::Area& journal, const RetryRule& rule) {
    const RetryRule quiet{false, 0.5};   // a busy journal is waited for, and asked about, by the posting
    NumberingLock turn;
    if (turn.acquire(journal.fileName(), quiet, journal.fileIdentity())) {
        (void)finishAbandoned(folder, rule);
        turn.release();
    }
}

Result<int> finishAbandoned(const std::filesystem::path& folder, const RetryRule& rule) {
    if (recovering()) return 0;
    Log& l = opLog(folderKey(folder));
    if (l.fd < 0) return 0;   // no log yet: nothing was left in it
    if (l.scanFd < 0) l.scanFd = openLog();
    if (l.scanFd < 0) return Result<int>::failed(Fail::Io, logError("apertura"));
    // The heads of what was added since the last look, under the append
    // lock (no record is half written meanwhile).
    if (!locks::lockWithin(l.scanFd, kAppend, 1, locks::Kind::Write, kWait))
        return Result<int>::failed(Fail::Busy, logError("occupato"));
    struct stat st {};
    if (!logSize(l.scanFd, st)) {
        locks::unlock(l.scanFd, kAppend, 1);
        return Result<int>::failed(Fail::Io, logError("lettura"));
    }
    // Emptied or cut back since (a session's groups dropped when it closed):
    // the offsets known stand for other records now, or none.  Cut back and
    // grown again past where it was read, the last record read is not the
    // same any more: read in the piece the new records are read in.
    auto headAt = [&](long long off) {
        std::string h = readAt(l.scanFd, off, kHead);
        if (h.size() > 8) h[8] = '\0';   // the status, which moves on
        return h;
    };
    bool cut = st.st_size < l.scanEnd;
    if (!cut && st.st_size > l.scanEnd && l.lastAt >= 0) {
        if (l.scanEnd - l.lastAt <= (1 << 16))
            (void)readAt(l.scanFd, l.lastAt, size_t(std::min<long long>(st.st_size, l.scanEnd + 16384) - l.lastAt));
        cut = headAt(l.lastAt) != l.lastHead;
    }
    if (cut) {
        l.scanEnd = 0;
        l.lastAt = -1;
        l.watched.clear();
        l.ignored.clear();
    }
    long long end = l.scanEnd;
    std::vector<Head> heads = readHeads(l.scanFd, l.scanEnd, st.st_size, end);
    if (!heads.empty()) {
        l.lastAt = heads.back().off;
        l.lastHead = headAt(l.lastAt);
    }
    locks::unlock(l.scanFd, kAppend, 1);
    l.scanEnd = end;
    for (const Head& h : heads)
        if (h.status == kPending && !l.ignored.count(h.off)) l.watched.insert(h.off);
    // The pending ones whose owner is gone, claimed (their owner byte taken
    // on this descriptor) while they are finished.
    struct Claim {
        long long off;
        size_t size;
    };
    std::vector<Claim> claims;
    auto unclaim = [&] {
        for (const Claim& c : claims) locks::unlock(l.scanFd, kOwner + c.off, 1);
    };
    for (auto it = l.watched.begin(); it != l.watched.end();) {
        const long long off = *it;
        const std::string h = readAt(l.scanFd, off, kHead);
        if (h.size() < kHead || h[8] != kPending) {
            it = l.watched.erase(it);
            continue;
        }
        if (!locks::tryLock(l.scanFd, kOwner + off, 1, locks::Kind::Write)) {
            ++it;   // its operation is under way
            continue;
        }
        if (h[8] != kPending || readAt(l.scanFd, off + 8, 1) != std::string(1, kPending)) {
            locks::unlock(l.scanFd, kOwner + off, 1);   // marked meanwhile
            it = l.watched.erase(it);
            continue;
        }
        Reader r{h, 4};
        const uint32_t len = r.u32();
        claims.push_back({off, h.compare(0, 4, "CTBG") == 0 ? kRunHead + len : kHead + len + 4});
        it = l.watched.erase(it);
    }
    if (claims.empty()) return 0;
    std::map<std::string, TableWork> work;
    std::vector<Claim> finishing;
    for (const Claim& c : claims) {
        const std::string all = readAt(l.scanFd, c.off, c.size);
        size_t pos = 0;
        std::vector<Stored> recs;
        if (all.compare(0, 4, "CTBG") == 0) {
            if (!readRun(all, pos, recs)) recs.clear();
        } else {
            // A single intent: checked as the recovery checks it.
            Reader r{all, 4};
            const uint32_t len = r.u32();
            uint32_t crc = crc32(all.data() + 12, kHead - 12 + len);
            crc = crc32(all.data() + 4, 4, crc);
            Reader cr{all, kHead + len};
            if (cr.u32() == crc) {
                Stored s;
                s.status = kPending;
                try {
                    s.steps = decode(all.substr(kHead, len));
                    recs.push_back(std::move(s));
                } catch (const std::exception&) {
                }
            }
        }
        // Operations run again whole (and records that do not read) wait
        // for the recovery at an open with nobody else in the company.
        bool shared = !recs.empty();
        for (const Stored& s : recs)
            for (const IntentStep& st : s.steps) shared = shared && st.kind != IntentStep::Kind::Rerun;
        if (!shared) {
            l.ignored.insert(c.off);
            locks::unlock(l.scanFd, kOwner + c.off, 1);
            continue;
        }
        std::vector<std::string> none;
        for (const Stored& s : recs) {
            if (s.status != kPending) continue;
            collect(s, work, none);
            for (const IntentStep& st : s.steps)
                if (st.kind == IntentStep::Kind::Replace) work[st.table].groups[keyOf(st.match)].rewrite = true;
        }
        finishing.push_back(c);
    }
    claims = finishing;
    std::vector<std::string> touched;
    try {
        for (auto& [table, w] : work) {
            bool changed = false;
            const Status done = applyShared(l.folder, table, w, rule, changed);
            if (changed) touched.push_back(table);
            if (!done.ok()) {
                unclaim();
                for (const Claim& c : claims) l.watched.insert(c.off);
                if (!touched.empty()) markForCheck(l.folder, touched);
                return Result<int>(done);
            }
        }
    } catch (const std::exception& e) {
        unclaim();
        for (const Claim& c : claims) l.watched.insert(c.off);
        if (!touched.empty()) markForCheck(l.folder, touched);
        return Result<int>::failed(Fail::Io, failureText(e));
    }
    // On disk before they are marked done: a power cut never loses them.
    std::vector<std::string> workTables;
    for (auto& [table, w] : work) workTables.push_back(table);
    if (!syncTables(l.folder, workTables)) {
        unclaim();
        for (const Claim& c : claims) l.watched.insert(c.off);
        return Result<int>::failed(Fail::Io, logError("sincronizzazione"));
    }
    for (const Claim& c : claims) {
        const char status = kDone;
        try {
            dbf::writeAll(l.scanFd, &status, 1, off_t(c.off + 8), kIntentLog, "sul registro");
        } catch (...) {
            l.watched.insert(c.off);   // still pending: done again (it holds already) next time
        }
    }
    unclaim();
    // What a dead process left half indexed (or pages its batch wrote
    // ahead) is looked at by the recovery.
    std::vector<std::string> named;
    for (auto& [table, w] : work) named.push_back(table);
    if (!named.empty()) markForCheck(l.folder, named);
    return int(claims.size());
}

namespace {
std::function<void(const std::filesystem::path&)>& aloneRecovery() {
    static std::function<void(const std::filesystem::path&)> fn;
    return fn;
}
}  // namespace

void setAloneRecovery(std::function<void(const std::filesystem::path&)> fn) { aloneRecovery() = std::move(fn); }

namespace {
RecoveryReport*& reportInProgress() {
    static RecoveryReport* r = nullptr;
    return r;
}
}  // namespace

void noteRecovered(std::string label, bool completed) {
    if (RecoveryReport* r = reportInProgress()) r->operations.push_back({std::move(label), completed});
}

std::string recoveryNotice(const RecoveryReport& rep) {
    if (!rep.status || rep.operations.empty()) return {};
    auto line = [](const RecoveredOperation& o) {
        const std::string what = o.label.empty() ? std::string("un'operazione") : o.label;
        return what + (o.completed ? std::string(" completata all'apertura.")
                                   : cp1252(" annullata: l'azienda è come prima."));
    };
    if (rep.operations.size() == 1)
        return cp1252("L'ultima operazione su questa azienda è stata interrotta:\r") + line(rep.operations[0]);
    constexpr size_t kShown = 10;
    std::string out = cp1252("Le ultime operazioni su questa azienda sono state interrotte:\r");
    for (size_t i = 0; i < rep.operations.size() && i < kShown; ++i) out += "- " + line(rep.operations[i]) + "\r";
    if (rep.operations.size() > kShown) {
        const size_t rest = rep.operations.size() - kShown;
        size_t done = 0;
        for (size_t i = kShown; i < rep.operations.size(); ++i) done += rep.operations[i].completed ? 1 : 0;
        out += "- e altre " + std::to_string(rest) + " operazioni (" + std::to_string(done) + " completate, " +
               std::to_string(rest - done) + " annullate).\r";
    }
    return out;
}

namespace {

// The operations the damaged records describe, as far as their bytes read.
std::string damagedOperations(const RecoveryReport& rep) {
    std::vector<std::string> named;
    bool unnamed = false;
    for (const DamagedIntent& d : rep.damaged) {
        if (d.label.empty()) unnamed = true;
        else if (std::find(named.begin(), named.end(), d.label) == named.end()) named.push_back(d.label);
    }
    std::string out;
    constexpr size_t kShown = 3;
    for (size_t i = 0; i < named.size() && i < kShown; ++i) out += (i ? "; " : "") + named[i];
    if (named.size() > kShown) out += "; e altre " + std::to_string(named.size() - kShown);
    if (!named.empty()) out += " (come si legge nel registro danneggiato)";
    if (unnamed) out += named.empty() ? "un'operazione di cui non si legge il nome" : "; e un'operazione di cui non si legge il nome";
    return out;
}

const char* const kHowToCheck =
    "Per controllarla: eseguire \"Verifica Archivi\" e cercare in Prima Nota le registrazioni di quell'operazione "
    "(le registrazioni e i progressivi del periodo); se è incompleta, cancellare quello che ne è rimasto e ripeterla.";

}  // namespace

std::string damagedLogText(const RecoveryReport& rep, bool asked) {
    if (rep.damaged.empty()) return {};
    const size_t n = rep.damaged.size();
    std::string t = std::string("Il registro delle operazioni ") + kIntentLog + " di questa azienda è danneggiato: " +
                    (n == 1 ? "il record alla posizione " + std::to_string(rep.damaged[0].offset) + " non si legge"
                            : std::to_string(n) + " record non si leggono (il primo alla posizione " +
                                  std::to_string(rep.damaged[0].offset) + ")") +
                    ".\r" + (n == 1 ? "L'operazione che descrive può essere rimasta a metà: "
                                    : "Le operazioni che descrivono possono essere rimaste a metà: ") +
                    damagedOperations(rep) + ".\r\r";
    if (asked)
        t += std::string("Aprire l'azienda mettendo da parte il registro?\rSarà conservato intero come ") + kIntentLog +
             ".danneggiato; le altre operazioni interrotte saranno completate.\r" + kHowToCheck;
    else
        t += std::string("L'azienda non è stata aperta e nessun file è stato modificato.\r"
                         "Per entrare, riaprirla e mettere da parte il registro danneggiato; poi controllare l'operazione.\r") +
             kHowToCheck;
    return cp1252(t);
}

std::string setAsideNotice(const RecoveryReport& rep) {
    if (rep.keptAs.empty()) return {};
    return cp1252(std::string("Il registro delle operazioni danneggiato è conservato come ") + rep.keptAs +
                  ".\rOperazione da controllare ora, forse rimasta a metà: " + damagedOperations(rep) + ".\r" +
                  kHowToCheck);
}

RecoveryReport recoverCompany(const std::filesystem::path& folder, bool setAsideDamaged) {
    RecoveryReport rep;
    Log& l = logState();
    const std::string f = folderKey(folder);
    if (l.folder != f) {
        l.reset();
        l.folder = f;
    }
    if (l.holdFd < 0) l.holdFd = openLog();
    if (l.holdFd < 0) {
        rep.status = Status::failed(Fail::Io, logError("apertura"));
        return rep;
    }
    if (l.inflight > 0 && !l.opMarker && l.fd >= 0 && l.folder == f)
        // Operations under way that counted on the company's lock take
        // their own before it changes (as they would have at their start).
        l.opMarker = locks::tryLock(l.fd, kMarker, 1, locks::Kind::Read);
    l.holdsMarker = false;   // its lock changes now
    if (!locks::tryLock(l.holdFd, kMarker, 1, locks::Kind::Write)) {
        // Others are inside: what a dead process left waits for an open with
        // nobody else in the company.
        l.holdsMarker = locks::lockWithin(l.holdFd, kMarker, 1, locks::Kind::Read, kWait);
        return rep;
    }
    rep.alone = true;
    recovering() = true;
    reportInProgress() = &rep;
    try {
        if (aloneRecovery()) aloneRecovery()(folder);
        replay(f, l.holdFd, rep, setAsideDamaged);
    } catch (const std::exception& e) {
        rep.status = Status::failed(Fail::Io, failureText(e));
    }
    reportInProgress() = nullptr;
    recovering() = false;
    // Back to a read lock: inside the company, like every other station.
    l.holdsMarker = locks::tryLock(l.holdFd, kMarker, 1, locks::Kind::Read);
    return rep;
}

void leaveCompany() { logState().reset(); }

void setBootIdForTests(const std::string& id) {
    bootIdSlot() = id;
    bootIdSlot().resize(36, ' ');
}

}  // namespace ctb::tables
