/*
 * Stores named values in a binary memory file and keeps the program's table of global values,
 * keyed by names passed through upperName. Each record is a 32-byte header followed by its body.
 * The header holds the name padded with NULs, a type byte at offset 11, and the length or width
 * and the decimals at offsets 16 and 17; one end byte closes the file. writeMemFile writes a
 * temporary file and renames it over the target. readMemFile checks every record and hands each
 * one to a sink as it goes. Globals::saveMem and loadMem choose entries with a wildcard mask or a
 * predicate.
 */
#include "rt/globals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "rt/codepage.h"
#include "rt/paths.h"
#include "rt/routines.h"

namespace ctb {

namespace {

constexpr unsigned char kText = 0xC3, kNumber = 0xCE, kDate = 0xC4, kLogical = 0xCC, kTimestamp = 0xD4;
constexpr unsigned char kEof = 0x1A;
constexpr size_t kHeader = 32;
constexpr size_t kMaxName = 10;
constexpr size_t kMaxText = 32766;          // longer texts are not written
constexpr int32_t kLastJulian = 5373484;    // 31-12-9999
constexpr int64_t kMsPerDay = 86400000;

std::string displayName(const std::filesystem::path& p) { return p.filename().string(); }

// Messages are written in UTF-8 here and stored in error after passing through cp1252.
MemResult failure(std::string msgUtf8) {
    MemResult r;
    r.ok = false;
    r.error = cp1252(msgUtf8);
    return r;
}

MemResult damaged(const std::filesystem::path& p, const std::string& what) {
    return failure("Il file " + displayName(p) + " è danneggiato: " + what + ".");
}

// Bytes are written least significant first, whatever the host's byte order; getDouble reads them
// back the same way.
void putDouble(std::string& out, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

double getDouble(const unsigned char* p) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// Appends one record; false when the value cannot be written.
bool appendRecord(std::string& out, const std::string& upper, const Value& v) {
    // Empty names and names over 10 characters are skipped, as are nil, arrays and the other types
    // rejected below. The zeroed header leaves the name padded with NULs.
    if (upper.empty() || upper.size() > kMaxName) return false;
    char header[kHeader] = {};
    std::memcpy(header, upper.data(), upper.size());
    std::string body;
    switch (v.type()) {
    case ValueType::Text: {
        const std::string& t = v.asText();
        if (t.size() > kMaxText) return false;
        // The stored length counts the trailing NUL and goes low byte first into bytes 16 and 17;
        // 32766 + 1 still fits in 16 bits.
        size_t len = t.size() + 1;
        header[11] = static_cast<char>(kText);
        header[16] = static_cast<char>(len & 0xFF);
        header[17] = static_cast<char>(len >> 8);
        body = t;
        body.push_back('\0');
        break;
    }
    case ValueType::Number: {
        const Decimal& d = v.asDecimal();
        int dec = v.decimals();
        // Total width: integer digits + decimals, + 1 for the point.
        int width = d.integerDigits() + dec + (dec > 0 ? 1 : 0);
        // Example: 1234.56 with 2 decimals gives 4 + 2 + 1 = 7. The sign is not counted, and both
        // bytes are capped at 255.
        header[11] = static_cast<char>(kNumber);
        header[16] = static_cast<char>(width > 255 ? 255 : width);
        header[17] = static_cast<char>(dec > 255 ? 255 : dec);
        putDouble(body, d.toDouble());
        break;
    }
    case ValueType::Date:
        header[11] = static_cast<char>(kDate);
        header[16] = 1;
        putDouble(body, static_cast<double>(v.asDate().julian()));
        break;
    case ValueType::Timestamp: {
        Timestamp t = v.asTimestamp();
        header[11] = static_cast<char>(kTimestamp);
        header[16] = 1;
        // The time becomes a fraction of a day added to the day number, so noon on day jd is
        // stored as jd + 0.5.
        putDouble(body, static_cast<double>(t.date.julian()) + static_cast<double>(t.msOfDay) / kMsPerDay);
        break;
    }
    case ValueType::Logical:
        header[11] = static_cast<char>(kLogical);
        header[16] = 1;
        body.push_back(v.asBool() ? 1 : 0);
        break;
    default:
        return false;   // nil, arrays, callables, objects
    }
    out.append(header, kHeader);
    out += body;
    return true;
}

}  // namespace

bool memMaskMatches(std::string_view mask, std::string_view name) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    // Iterative wildcard match with one backtrack point.
    size_t m = 0, n = 0, starM = std::string_view::npos, starN = 0;
    // '?' matches any one character and '*' any run, with letters compared without regard to case.
    // On a mismatch after a star, the star takes one more character of the name and matching
    // resumes behind it. Example: "A*C" against "abbc" tries C at the first b, then the second,
    // then the c, and succeeds. An empty mask matches only an empty name.
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || up(mask[m]) == up(name[n]))) {
            ++m;
            ++n;
        } else if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (starM != std::string_view::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

std::filesystem::path memFileName(const std::filesystem::path& path) {
    // Backslashes become slashes, and ".mem" is added only when the name has no extension:
    // "dati\conf" becomes "dati/conf.mem".
    std::string s = path.string();
    for (char& c : s)
        if (c == '\\') c = '/';
    std::filesystem::path p(s);
    if (!p.has_extension()) p += ".mem";
    return p;
}

MemResult writeMemFile(const std::filesystem::path& path, const std::vector<MemEntry>& entries) {
    namespace fs = std::filesystem;
    fs::path target = resolvePath(memFileName(path));
    std::string out;
    // count tallies only the records actually written; the end byte is added even when there are
    // none.
    int count = 0;
    for (const auto& e : entries)
        if (appendRecord(out, upperName(e.name), e.value)) ++count;
    out.push_back(static_cast<char>(kEof));
    // Written whole beside the target and synced, then renamed over it and
    // the folder synced: a failed write, a kill or a power cut leaves the
    // old file or the new one, never an empty or cut one (a rename reaching
    // the disk before the new file's bytes would give an empty file).
    fs::path tmp = target;
    tmp += ".tmp";
    const std::string cannot = "Impossibile scrivere il file " + displayName(target);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    auto why = [](int e) -> std::string {
        switch (e) {
            case ENOSPC: case EDQUOT: return " (il disco è pieno)";
            case EACCES: case EPERM: return " (permesso negato)";
            case EROFS: return " (il disco è in sola lettura)";
            default: return "";
        }
    };
    if (fd < 0) return failure(cannot + why(errno) + ".");
    int err = 0;
    // write may store only part of the buffer, so the loop resumes at done. EINTR retries, and a
    // write of zero bytes is treated as EIO.
    for (size_t done = 0; done < out.size() && !err;) {
        const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
        if (n > 0) done += size_t(n);
        else if (n < 0 && errno == EINTR) continue;
        else err = n < 0 ? errno : EIO;
    }
    // An error from close is kept only when nothing failed before it. On any error the temporary
    // file is removed and the target is left as it was.
    if (!err && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    std::error_code ec;
    if (err) {
        fs::remove(tmp, ec);
        return failure(cannot + why(err) + ".");
    }
    // A failed rename also removes the temporary file; its message gives no cause.
    fs::rename(tmp, target, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return failure(cannot + ".");
    }
    // The new name made durable (a folder that cannot be synced is left as it is).
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    if (const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    MemResult r;
    r.count = count;
    return r;
}

MemResult readMemFile(const std::filesystem::path& path, const std::function<void(MemEntry&&)>& sink) {
    std::filesystem::path file = resolvePath(memFileName(path));
    // Entries reach the sink one by one as each record is checked. On damage, the entries before
    // it have already been delivered, and the result's count says how many.
    std::ifstream f(file, std::ios::binary);
    if (!f) return failure("Impossibile aprire il file " + displayName(file) + ".");
    // A read the system refuses (a folder by that name, an I/O error on a
    // share) is a failure of the file, never an exception at the caller.
    std::string data;
    try {
        data.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        return failure("Errore di lettura del file " + displayName(file) + ".");
    }
    if (f.bad()) return failure("Errore di lettura del file " + displayName(file) + ".");
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const size_t size = data.size();
    size_t pos = 0;
    int count = 0;
    auto fail = [&](const std::string& what) {
        MemResult r = damaged(file, what);
        r.count = count;
        return r;
    };
    for (;;) {
        // The file must end with the end byte; running out of data before it counts as damage.
        if (pos >= size) return fail("manca il segno di fine file");
        if (p[pos] == kEof) break;
        if (size - pos < kHeader) return fail("il file termina a metà di una variabile");
        const unsigned char* h = p + pos;
        size_t nameLen = 0;
        while (nameLen < kMaxName + 1 && h[nameLen] != 0) ++nameLen;
        // The name is read up to its first NUL within the first 11 bytes; a name of 0 or 11
        // characters is rejected.
        if (nameLen == 0 || nameLen > kMaxName) return fail("nome di variabile non valido");
        std::string name = upperName(std::string_view(reinterpret_cast<const char*>(h), nameLen));
        unsigned char type = h[11];
        size_t len;
        switch (type) {
        // Only text takes its body length from bytes 16 and 17; the other types have fixed sizes.
        case kText: len = h[16] + 256u * h[17]; break;
        case kNumber: case kDate: case kTimestamp: len = 8; break;
        case kLogical: len = 1; break;
        default: {
            char buf[8];
            std::snprintf(buf, sizeof buf, "0x%02X", type);
            return fail("tipo sconosciuto " + std::string(buf) + " della variabile " + name);
        }
        }
        pos += kHeader;
        if (size - pos < len)
            return fail("la lunghezza della variabile " + name + " supera la fine del file");
        const unsigned char* v = p + pos;
        Value value;
        switch (type) {
        case kText: {
            size_t n = len;
            // The trailing NUL written by appendRecord is dropped; a body without one is kept
            // whole.
            if (n > 0 && v[n - 1] == 0) --n;
            value = Value(std::string(reinterpret_cast<const char*>(v), n));
            break;
        }
        case kNumber: {
            double d = getDouble(v);
            // The decimals come from byte 17, capped at kMaxScale, and the width from byte 16. The
            // 1e30 limit keeps the value under the 1e36 that fromDouble rejects.
            int dec = h[17] > Decimal::kMaxScale ? Decimal::kMaxScale : h[17];
            if (!std::isfinite(d) || std::fabs(d) >= 1e30)
                return fail("valore numerico non valido nella variabile " + name);
            value = Value::number(Decimal::fromDouble(d, dec), h[16], dec);
            break;
        }
        case kDate: {
            double d = getDouble(v);
            // The range test is written in negated form, so a NaN day also fails.
            if (!(d >= 0 && d < kLastJulian + 1)) return fail("data non valida nella variabile " + name);
            value = Value(Date::fromJulian(static_cast<int32_t>(d)));
            break;
        }
        case kTimestamp: {
            double d = getDouble(v);
            if (!(d >= 0 && d < kLastJulian + 1))
                return fail("data e ora non valide nella variabile " + name);
            double day = std::floor(d);
            // Rounding the fraction to milliseconds can reach a whole day: jd + 0.9999999999 gives
            // 86400000 ms, which carries into the next day with 0 ms.
            auto ms = static_cast<int64_t>(std::llround((d - day) * kMsPerDay));
            int32_t jd = static_cast<int32_t>(day);
            if (ms >= kMsPerDay) {
                ms -= kMsPerDay;
                ++jd;
            }
            value = Value(Timestamp{Date::fromJulian(jd), ms});
            break;
        }
        case kLogical: value = Value(v[0] != 0); break;
        }
        pos += len;
        // The record is handed on only after its body has been checked.
        sink(MemEntry{std::move(name), std::move(value)});
        ++count;
    }
    MemResult r;
    r.count = count;
    return r;
}

std::vector<MemEntry> readMemEntries(const std::filesystem::path& path, MemResult* result) {
    std::vector<MemEntry> out;
    MemResult r = readMemFile(path, [&](MemEntry&& e) { out.push_back(std::move(e)); });
    // result may be null; the entries read before any failure are returned either way.
    if (result) *result = r;
    return out;
}

Value Globals::get(std::string_view name) const {
    auto it = values_.find(upperName(name));
    // A missing name gives a default-constructed Value.
    return it == values_.end() ? Value() : it->second;
}

// Replaces any value already stored under that name.
void Globals::set(std::string_view name, Value v) { values_[upperName(name)] = std::move(v); }

bool Globals::has(std::string_view name) const { return values_.find(upperName(name)) != values_.end(); }

bool Globals::remove(std::string_view name) {
    auto it = values_.find(upperName(name));
    if (it == values_.end()) return false;
    values_.erase(it);
    return true;
}

void Globals::clear() { values_.clear(); }

std::vector<std::string> Globals::names() const {
    std::vector<std::string> out;
    out.reserve(values_.size());
    for (const auto& [k, v] : values_) out.push_back(k);
    return out;
}

MemResult Globals::saveMem(const std::filesystem::path& path, std::string_view mask) const {
    std::vector<MemEntry> entries;
    // Keys are matched against the mask as stored. An empty mask matches no non-empty name, so the
    // file then holds only the end byte.
    for (const auto& [k, v] : values_)
        if (memMaskMatches(mask, k)) entries.push_back({k, v});
    return writeMemFile(path, entries);
}

MemResult Globals::loadMem(const std::filesystem::path& path, const std::function<bool(std::string_view)>& filter) {
    int kept = 0;
    MemResult r = readMemFile(path, [&](MemEntry&& e) {
        // An empty filter keeps every entry, and a kept entry replaces any value with the same
        // name.
        if (filter && !filter(e.name)) return;
        values_[e.name] = std::move(e.value);
        ++kept;
    });
    // count becomes the number of entries kept, also when the read failed part way.
    r.count = kept;
    return r;
}

MemResult Globals::loadMem(const std::filesystem::path& path, std::string_view mask) {
    // The mask is copied so the predicate holds its own text for the whole read.
    std::string m(mask);
    return loadMem(path, [&m](std::string_view n) { return memMaskMatches(m, n); });
}

std::string Globals::text(std::string_view name) const {
    Value v = get(name);
    // A missing or non-text value gives an empty string.
    return v.isText() ? v.asText() : std::string();
}

Globals& globals() {
    // One instance for the whole process, built on first use.
    static Globals g;
    return g;
}

}  // namespace ctb
