#include "dbf/dbffile.h"
#include "dbf/fileio.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "rt/clock.h"
#include "rt/text.h"

namespace ctb::dbf {

namespace {

// The mapping covers the file with room to grow; a table that outgrows it is
// mapped again (large reservations make every unmap slow).
size_t mapLength(uint64_t fileSize) {
    uint64_t want = fileSize + fileSize / 2 + (uint64_t(4) << 20);
    const uint64_t page = 1 << 16;
    return size_t((want + page - 1) / page * page);
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

bool knownType(char t) {
    switch (t) {
    case 'C': case 'N': case 'F': case 'D': case 'L': case 'M': case 'I': case 'T':
    case 'B': case 'Y': case 'G': case 'P': case 'V': case 'Q': case 'W': case '0':
    case '@': case '+': case 'O':
        return true;
    default:
        return false;
    }
}


void stampDate(uint8_t* hdr) {
    Date d = today();
    hdr[1] = uint8_t(d.year() - 1900);
    hdr[2] = uint8_t(d.month());
    hdr[3] = uint8_t(d.day());
}

}  // namespace

std::unique_ptr<DbfFile> DbfFile::open(const std::string& path, bool writable) {
    int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        throw OpenRefused("Impossibile aprire l'archivio " + path + ": " + std::strerror(e), e);
    }
    std::unique_ptr<DbfFile> f(new DbfFile);
    f->path_ = path;
    f->fd_ = fd;
    f->writable_ = writable;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int e = errno ? errno : EINVAL;
        throw OpenRefused("Impossibile aprire l'archivio " + path, e);
    }
    f->size_ = st.st_size;
    f->mapLen_ = mapLength(uint64_t(st.st_size));
    void* m = mmap(nullptr, f->mapLen_, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) {
        int e = errno;
        throw OpenRefused("Impossibile leggere l'archivio " + path + ": " + std::strerror(e), e);
    }
    f->map_ = static_cast<uint8_t*>(m);
    f->parseHeader();
    return f;
}

DbfFile::~DbfFile() {
    if (map_) munmap(map_, mapLen_);
    if (fd_ >= 0) ::close(fd_);
}

void DbfFile::damaged(const std::string& why) const {
    throw DbfError("Archivio " + path_ + " danneggiato: " + why, path_);
}

void DbfFile::parseHeader() {
    if (size_ < 32 + 1) damaged("file troppo corto");
    const uint8_t* h = map_;
    version_ = h[0];
    headerLen_ = le16(h + 8);
    recLen_ = le16(h + 10);
    if (headerLen_ < 32 + 1 || off_t(headerLen_) > size_) damaged("intestazione non valida");
    if (recLen_ < 2) damaged("lunghezza del record non valida");
    // Field descriptors until the terminator; the header must hold them all.
    uint32_t pos = 32;
    uint32_t offset = 1;
    bool terminated = false;
    while (pos < headerLen_) {
        if (h[pos] == 0x0D) {
            terminated = true;
            break;
        }
        if (pos + 32 > headerLen_) break;
        const uint8_t* d = h + pos;
        DbfField fd;
        size_t nlen = 0;
        while (nlen < 11 && d[nlen] != 0) ++nlen;
        fd.name.assign(reinterpret_cast<const char*>(d), nlen);
        while (!fd.name.empty() && fd.name.back() == ' ') fd.name.pop_back();
        fd.type = char(std::toupper(d[11]));
        fd.len = d[16];
        fd.dec = d[17];
        fd.flags = d[18];
        if (fd.name.empty()) damaged("campo senza nome alla posizione " + std::to_string(fields_.size() + 1));
        if (!knownType(fd.type))
            damaged("campo " + fd.name + " di tipo sconosciuto '" +
                    std::string(1, std::isprint(static_cast<unsigned char>(fd.type)) ? fd.type : '?') + "'");
        if (fd.type == 'C' && fd.dec > 0 && (version_ == 0x03 || version_ == 0x83 || version_ == 0xF5) &&
            recLen_ >= offset + fd.len + 256u * fd.dec) {
            // Character fields longer than 255 keep the high byte in the
            // decimals (a convention of some dBase-compatible writers).
            fd.len += 256 * fd.dec;
            fd.dec = 0;
        }
        if (fd.len == 0) damaged("campo " + fd.name + " di lunghezza zero");
        fd.offset = offset;
        offset += uint32_t(fd.len);
        fields_.push_back(std::move(fd));
        pos += 32;
    }
    if (!terminated) damaged("intestazione piu' corta dei campi dichiarati");
    if (fields_.empty()) damaged("nessun campo");
    if (offset > recLen_) damaged("record piu' corto dei campi dichiarati");
    for (const DbfField& f : fields_) {
        if (f.type == 'M' || f.type == 'G' || f.type == 'P') {
            memoKind_ = (version_ == 0x83 || version_ == 0x8B) ? MemoKind::Dbt : MemoKind::Fpt;
        }
        FieldDesc d;
        d.name = upper(f.name);
        d.type = f.type == '+' ? 'I' : f.type == 'O' ? 'B' : f.type == '@' ? 'T' : f.type;
        d.len = f.len;
        d.dec = f.dec;
        layout_.push_back(std::move(d));
    }
    // The record count is validated against the size now.
    (void)recCount();
}

int DbfFile::fieldIndex(std::string_view name) const {
    std::string u = upper(name);
    while (!u.empty() && u.back() == ' ') u.pop_back();
    for (size_t i = 0; i < layout_.size(); ++i)
        if (layout_[i].name == u) return int(i);
    return -1;
}

bool DbfFile::cdxFlag() const { return (map_[28] & 0x01) != 0; }

void DbfFile::setCdxFlag(bool on) {
    if (!writable_ || cdxFlag() == on) return;
    map_[28] = uint8_t(on ? (map_[28] | 0x01) : (map_[28] & ~0x01));
}

void DbfFile::refreshSize() {
    struct stat st {};
    if (fstat(fd_, &st) == 0) size_ = st.st_size;
    ensureMapped(uint64_t(size_));
}

void DbfFile::ensureMapped(uint64_t bytes) {
    if (bytes <= mapLen_) return;
    size_t len = mapLength(bytes);
    void* m = mremap(map_, mapLen_, len, MREMAP_MAYMOVE);
    if (m == MAP_FAILED)
        throw DbfError("Impossibile leggere l'archivio " + path_ + ": " + std::strerror(errno), path_);
    map_ = static_cast<uint8_t*>(m);
    mapLen_ = len;
}

uint32_t DbfFile::recCount() {
    if (holding_) return heldCount_;
    uint32_t n = le32(map_ + 4);
    uint64_t need = uint64_t(headerLen_) + uint64_t(n) * recLen_;
    if (need > uint64_t(size_)) {
        refreshSize();
        if (need > uint64_t(size_)) damaged("il numero di record supera la fine del file");
    }
    return n;
}

uint8_t* DbfFile::recordForWrite(uint32_t recno) {
    if (!writable_) throw DbfError("L'archivio " + path_ + " e' aperto in sola lettura", path_);
    return map_ + headerLen_ + static_cast<uint64_t>(recno - 1) * recLen_;
}

uint32_t DbfFile::append(const uint8_t* rec) {
    if (!writable_) throw DbfError("L'archivio " + path_ + " e' aperto in sola lettura", path_);
    uint32_t n = recCount();
    uint64_t at = uint64_t(headerLen_) + uint64_t(n) * recLen_;
    if (at + recLen_ + 1 >= uint64_t(0x77FFFFFF))
        throw DbfError("L'archivio " + path_ + " ha raggiunto la dimensione massima", path_);
    appendBuf_.assign(rec, rec + recLen_);
    appendBuf_.push_back(0x1A);
    writeAll(fd_, appendBuf_.data(), appendBuf_.size(), off_t(at), path_, "sull'archivio");
    if (off_t(at + appendBuf_.size()) > size_) size_ = off_t(at + appendBuf_.size());
    ensureMapped(uint64_t(size_));
    if (holding_)
        heldCount_ = n + 1;
    else
        put32(map_ + 4, n + 1);
    return n + 1;
}

void DbfFile::holdCount() {
    if (holding_) return;
    heldCount_ = recCount();
    holding_ = true;
}

void DbfFile::publishCount() {
    if (!holding_) return;
    holding_ = false;
    if (writable_ && le32(map_ + 4) != heldCount_) put32(map_ + 4, heldCount_);
}

void DbfFile::truncate(uint32_t n) {
    if (!writable_) throw DbfError("L'archivio " + path_ + " e' aperto in sola lettura", path_);
    uint64_t end = uint64_t(headerLen_) + uint64_t(n) * recLen_;
    uint8_t eof = 0x1A;
    put32(map_ + 4, n);
    writeAll(fd_, &eof, 1, off_t(end), path_, "sull'archivio");
    if (ftruncate(fd_, off_t(end + 1)) != 0)
        throw DbfError("Errore di scrittura sull'archivio " + path_ + ": " + std::strerror(errno), path_);
    size_ = off_t(end + 1);
}

void DbfFile::touch() {
    if (writable_) stampDate(map_);
}

std::vector<uint8_t> DbfFile::blankRecord() const {
    std::vector<uint8_t> r(recLen_, ' ');
    for (const DbfField& f : fields_) {
        uint8_t* p = r.data() + f.offset;
        switch (f.type) {
        case 'I': case 'T': case 'B': case 'Y': case '+': case '@': case 'O': case '0':
            std::memset(p, 0, size_t(f.len));
            break;
        case 'M': case 'G': case 'P':
            if (f.len == 4) std::memset(p, 0, 4);
            break;
        default:
            break;
        }
    }
    return r;
}

std::vector<FieldDesc> DbfFile::normalise(const std::string& path, std::span<const FieldDesc> fields) {
    auto bad = [&](const std::string& why) -> void {
        throw DbfError("Impossibile creare l'archivio " + path + ": " + why, path);
    };
    if (fields.empty()) bad("nessun campo");
    std::vector<FieldDesc> out;
    for (const FieldDesc& in : fields) {
        FieldDesc f;
        f.name = upper(in.name);
        while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
        f.type = char(std::toupper(static_cast<unsigned char>(in.type)));
        f.len = in.len;
        f.dec = in.dec;
        if (f.name.empty() || f.name.size() > 10) bad("nome di campo non valido '" + in.name + "'");
        for (char c : f.name)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
                bad("nome di campo non valido '" + in.name + "'");
        for (const FieldDesc& o : out)
            if (o.name == f.name) bad("campo " + f.name + " ripetuto");
        switch (f.type) {
        case 'C':
            if (f.len < 1 || f.len > 254) bad("lunghezza non valida del campo " + f.name);
            f.dec = 0;
            break;
        case 'N': case 'F':
            if (f.len < 1 || f.len > 20 || f.dec < 0 || (f.dec > 0 && f.dec > f.len - 2))
                bad("lunghezza o decimali non validi del campo " + f.name);
            break;
        case 'D': f.len = 8; f.dec = 0; break;
        case 'L': f.len = 1; f.dec = 0; break;
        case 'M': f.len = 10; f.dec = 0; break;
        default:
            bad("tipo non valido del campo " + f.name);
        }
        out.push_back(std::move(f));
    }
    return out;
}

void DbfFile::create(const std::string& path, std::span<const FieldDesc> in) {
    std::vector<FieldDesc> fields = normalise(path, in);
    bool memo = std::any_of(fields.begin(), fields.end(), [](const FieldDesc& f) { return f.type == 'M'; });
    uint32_t recLen = 1;
    for (const FieldDesc& f : fields) recLen += uint32_t(f.len);
    if (recLen > 65535) throw DbfError("Impossibile creare l'archivio " + path + ": record troppo lungo", path);
    uint32_t hdrLen = 32 + 32 * uint32_t(fields.size()) + 1;
    std::vector<uint8_t> h(hdrLen + 1, 0);
    h[0] = memo ? 0xF5 : 0x03;
    stampDate(h.data());
    put32(&h[4], 0);
    put16(&h[8], uint16_t(hdrLen));
    put16(&h[10], uint16_t(recLen));
    uint32_t off = 1;
    for (size_t i = 0; i < fields.size(); ++i) {
        uint8_t* d = &h[32 + 32 * i];
        std::memcpy(d, fields[i].name.data(), fields[i].name.size());
        d[11] = uint8_t(fields[i].type);
        put32(d + 12, off);
        d[16] = uint8_t(fields[i].len);
        d[17] = uint8_t(fields[i].dec);
        off += uint32_t(fields[i].len);
    }
    h[hdrLen - 1] = 0x0D;
    h[hdrLen] = 0x1A;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        throw DbfError("Impossibile creare l'archivio " + path + ": " + std::strerror(errno), path);
    try {
        writeAll(fd, h.data(), h.size(), 0, path, "sull'archivio");
    } catch (...) {
        ::close(fd);
        ::unlink(path.c_str());
        throw;
    }
    ::close(fd);
}

}  // namespace ctb::dbf
