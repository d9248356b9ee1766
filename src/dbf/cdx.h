#pragma once
// Compound index files (.CDX) in the FoxPro compact layout.
//
// A CdxFile works on a file descriptor opened by its caller (the table engine), which also
// takes the locks: this layer never locks. Pages are 512 bytes; the file header at offset 0
// is the tag directory (itself a small index whose keys are the tag names and whose "record
// numbers" are the offsets of the tag headers); every tag has a 1024-byte header (fields and
// the key/FOR expression texts) and a B-tree of interior nodes (full keys, big-endian record
// number and child offset) above compressed leaves (duplicate/trailing byte counts, bit-packed
// record numbers), leaves of one level linked left and right.
//
// Keys are byte strings of the tag's key length, compared with memcmp; equal keys are kept in
// record-number order. Character keys are padded with blanks, binary keys (numbers, dates,
// integers) with zero bytes: the padding byte is what leaves drop as "trailing" bytes.
//
// Pages are cached in memory. Every update increments a change counter in the file header;
// each operation compares it with the value last seen (through a shared mapping of the header,
// so without a system call) and drops the cache when another process has written the file.
//
// An update of several pages is written whole or not at all across a kill: first into a
// journal beside the index ("<index>J"), then the header is marked (reserved bytes 16-23),
// the pages written and the mark cleared; a marked index is read through its journal and
// the next update writes the journal's pages into it first (cdx_journal.cpp).
//
// A root never leaves its page (other engines keep each tag's root from their open on): a
// root that splits takes the new root into its page and its old contents move, a root left
// with one child takes that child's contents. Only an owned file's tag written anew moves it.
//
// Pages freed by updates are chained from the file header (offset 4), each free page holding
// the offset of the next in its first 4 bytes; they are used again before the file grows.
// Tag headers always go at the end of the file, so that creation order is offset order.
// Record numbers stay below 2^30 and files below 1 GB.
//
// Damaged files (a page pointer outside the file, a loop, a bad node attribute, counts that do
// not fit a page) raise CdxError with an Italian message naming the file; nothing is written.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ctb {
class Date;
}

namespace ctb::dbf {

constexpr int kCdxPageSize = 512;
constexpr int kCdxMaxKeyLen = 240;
constexpr int kCdxMaxTagName = 10;

class CdxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // Damage of the file itself (a page outside the file, keys out of order...), as against
    // a refused write, a missing tag or a program's fault: the index is to be rebuilt.
    struct Damage {};
    CdxError(const std::string& what, Damage) : std::runtime_error(what), damage_(true) {}
    bool damage() const { return damage_; }

private:
    bool damage_ = false;
};

// How a key is padded to the key length (and which trailing bytes leaves compress).
enum class CdxKeyType : uint8_t {
    Character,  // blank padded (text, logical)
    Binary,     // zero padded (numbers, dates, integers)
};

// What addTag needs to create a tag.
struct CdxTagDef {
    std::string name;     // up to 10 characters; stored upper case
    std::string keyExpr;  // key expression text, stored as given
    std::string forExpr;  // condition text, "" for none
    int keyLen = 10;      // 1 .. 240
    CdxKeyType keyType = CdxKeyType::Character;
    bool unique = false;      // only the first record of each key value is indexed
    bool descending = false;  // stored in the header; cursors walk reversed by default
};

// A tag as found in the file.
struct CdxTagInfo {
    std::string name;  // upper case, blanks trimmed
    std::string keyExpr;
    std::string forExpr;  // "" when the tag has no condition
    int keyLen = 0;
    CdxKeyType keyType = CdxKeyType::Character;  // Character unless told (setKeyType)
    bool unique = false;     // unique or candidate
    bool candidate = false;  // candidate flag of Visual FoxPro files (implies unique)
    bool descending = false;
    uint32_t headerOffset = 0;
    uint32_t rootOffset = 0;
};

// Keys for building a tag at once: a flat buffer of (key, record number) pairs.
class CdxKeyList {
public:
    explicit CdxKeyList(int keyLen, CdxKeyType type = CdxKeyType::Character);
    void reserve(size_t n);
    // The key is padded (or cut) to the key length with the type's padding byte.
    void add(std::string_view key, uint32_t recno);
    size_t size() const { return recnos_.size(); }
    int keyLen() const { return keyLen_; }
    CdxKeyType keyType() const { return type_; }
    std::string_view key(size_t i) const {
        return {keys_.data() + i * static_cast<size_t>(keyLen_), static_cast<size_t>(keyLen_)};
    }
    uint32_t recno(size_t i) const { return recnos_[i]; }
    bool isSorted() const;
    void sort();  // by key bytes, then record number

private:
    int keyLen_;
    CdxKeyType type_;
    std::vector<char> keys_;
    std::vector<uint32_t> recnos_;
};

// Result of CdxFile::check().
struct CdxCheckResult {
    std::vector<std::string> errors;    // the file is unsound
    std::vector<std::string> warnings;  // harmless (e.g. pages no tree refers to)
    std::vector<uint64_t> keyCounts;    // per tag, in tag order
    bool ok() const { return errors.empty(); }
};

class CdxCursor;

class CdxFile {
public:
    // Reads and validates an existing compound index. `path` is used in messages only (the
    // journal of interrupted updates lies beside the file the descriptor names).
    // The descriptor stays the caller's (never closed here); open it read-write to update.
    // `mapped` false (files on a network share): the change counter is read with pread, never
    // through a mapping, so that it is as current as the lock the caller took.
    static std::unique_ptr<CdxFile> open(int fd, std::string path, bool mapped = true);
    // Rewrites the file as an empty compound index (no tags).
    static std::unique_ptr<CdxFile> create(int fd, std::string path, bool mapped = true);
    // An empty compound index made in memory (an index built whole, then written at once):
    // its reads and writes go to an image of the file, never to a file or its journal, and
    // image() gives the bytes, the same a file created and updated alike would hold.
    static std::unique_ptr<CdxFile> createImage(std::string path);
    // The bytes of an index made by createImage (empty for one on a file).
    const std::vector<uint8_t>& image() const;

    ~CdxFile();
    CdxFile(const CdxFile&) = delete;
    CdxFile& operator=(const CdxFile&) = delete;

    const std::string& path() const;

    // Tags in creation order (ascending header offset), counted from 0.
    int tagCount() const;
    const CdxTagInfo& tag(int i) const;
    int findTag(std::string_view name) const;  // case-insensitive; -1 when absent

    // Tells how keys of an existing tag are padded. The file does not say: the engine knows
    // it from the key expression's type and must tell it for every tag that is not of
    // character type before using the tag (leaves drop trailing padding bytes, so reading
    // a binary tag as character gives wrong keys). It stays set across reloads.
    void setKeyType(int tag, CdxKeyType type);

    // Creates a tag from the given keys (sorted here when they are not). A tag of the same
    // name is replaced. Returns the new tag's index.
    int addTag(const CdxTagDef& def, CdxKeyList keys);
    void removeTag(std::string_view name);

    // Single-key maintenance. insertKey returns false when the (key, recno) pair is already
    // there, or, on a unique tag, when the key value is. removeKey returns false when absent.
    // Inside a batch a key of a tag that takes duplicates is merged later (before anything
    // reads the index) and insertKey returns true; a pair that is there already stays single.
    bool insertKey(int tag, std::string_view key, uint32_t recno);
    bool removeKey(int tag, std::string_view key, uint32_t recno);
    // Removes from every tag the keys of records past `count` (what a process killed after it
    // wrote a batch's keys and before it wrote the table's new record count left behind).
    // Returns how many went. One update, under the index lock.
    size_t removeKeysPast(uint32_t count);

    uint64_t keyCount(int tag);
    // Positions (1-based, ascending key order) of the keys whose record number is marked
    // (marked[recno] != 0; numbers past its end are not), in ascending order: one walk along
    // the tag's leaves, no key compared.
    std::vector<uint64_t> keyPositions(int tag, std::span<const uint8_t> marked);

    // Groups updates (e.g. the keys of one record in every tag, or a run of appends): between
    // beginBatch and the outer endBatch pages stay in memory; endBatch writes them and moves
    // the change counter once. The caller holds the index lock for the whole batch. An update
    // that fails inside a batch drops the batch's earlier updates too.
    void beginBatch();
    void endBatch();
    // Nobody else reads the file (the table is open exclusive): a batch that fills the page
    // cache with pages the file had before it writes them at once, as its end would, instead
    // of holding them all until then.
    void setOwned(bool owned);

    // Looks at the change counter and drops cached pages when another process wrote the file.
    // Every operation does this itself; `force` re-reads the counter with a system call
    // (useful right after taking the index lock on file systems without coherent mappings).
    void sync(bool force = false);
    // Network mode, inside a ReadView: whether the view holds the file, and
    // (under the index's publishing lock) the file taken by the view: every
    // page of it, or (a view by pages) each page at its first read.
    bool inView() const;
    void enterView();
    uint32_t changeCounter() const;
    // The change counter as the file holds it now (no system call where the
    // header is mapped).
    uint32_t fileCounter() const;

    // Pages decoded by this process are kept after the close of a local index for its next
    // open (a report that reads the same index again decodes nothing twice): taken only by
    // an open of the same file (device and inode) whose size, times, change counter, tags
    // and key types are what they were. keepPages() is called before the descriptor is
    // closed, takeKeptPages() once the key types are told; nothing is kept of a file being
    // written, on a share, or while another engine is played in tests.
    void keepPages();
    void takeKeptPages();
    // Lets go of every kept page (an exclusive open, closeAll, memory wanted).
    static void dropKeptPages();

    // Walks every tag: page pointers, attributes, levels, sibling links, key order, separator
    // keys, free list. Pages no tree refers to are reported as warnings.
    CdxCheckResult check();
    // Every tag's root inside the file (no page read): what a cut of the file shows first.
    // Raises the damage as CdxError.
    void checkRoots();

    struct Impl;

private:
    explicit CdxFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d_;
    friend class CdxCursor;
};

// A position in one tag. Movements follow the cursor's direction: a descending cursor walks
// the keys from the greatest. The cursor survives key updates of the file (by this or another
// process): it finds its (key, recno) again, or the entry that now follows it. Adding or
// removing tags renumbers them: cursors are made again afterwards.
class CdxCursor {
public:
    CdxCursor(CdxFile& file, int tag);

    int tagIndex() const { return tag_; }
    void setDescending(bool d) { desc_ = d; }  // starts as the tag's descending flag
    bool descending() const { return desc_; }

    bool first();  // false when the tag is empty (cursor at end)
    bool last();
    bool next();   // false past the last key (cursor at end)
    bool prev();   // false before the first key (cursor at start)

    // First key (in the cursor's direction) whose leading bytes equal `key` (which may be
    // shorter than the key length: a prefix search). A miss leaves the cursor on the next key
    // in the cursor's direction, or at the end when there is none, and returns false.
    bool seek(std::string_view key);
    // The exact entry (full key, record number); on a miss, the entry that would follow it.
    bool seek(std::string_view key, uint32_t recno);

    bool valid() const { return state_ == State::On; }  // on an entry
    // Past the last key / before the first one, in the cursor's direction.
    bool atEnd() const { return state_ == (desc_ ? State::Start : State::End); }
    bool atStart() const { return state_ == (desc_ ? State::End : State::Start); }
    std::string_view key() const { return key_; }  // full key length; "" when not valid
    uint32_t recno() const { return state_ == State::On ? recno_ : 0; }
    // Record number of the entry `d` entries away in the cursor's direction (d < 0: back),
    // when it is in the current leaf or the next one (read now if it was not: the walk is
    // about to read it anyway); 0 otherwise, and when that page cannot be read (the walk's
    // own step reports it). A walk uses it to ask for the records it is about to read.
    uint32_t recnoAhead(int d) const;

    // 1-based number of the current key in the cursor's direction (0 when not on a key);
    // gotoKeyNo(n) positions on the n-th key (false when n is out of range).
    uint64_t keyNo();
    bool gotoKeyNo(uint64_t n);
    uint64_t keyCount();

private:
    // Positions in ascending key order: before the first key, on a key, after the last.
    enum class State : uint8_t { Start, On, End };
    friend struct CdxFile::Impl;
    bool ascFirst();
    bool ascLast();
    bool ascNext();
    bool ascPrev();
    bool refresh();  // returns true when the cursor moved to its successor
    void place(uint32_t leaf, int idx);
    bool seekInLeaf(const uint8_t* key, int len);   // ascending seek within the current leaf
    CdxFile::Impl* f_;
    int tag_;
    bool desc_;
    State state_ = State::Start;
    uint32_t leaf_ = 0;
    int idx_ = 0;
    uint64_t gen_ = 0;
    std::string key_;
    uint32_t recno_ = 0;
};

// Bound of the memory that the decoded index pages of the whole process may take, in bytes
// (64 MB unless the environment variable CTB_INDEX_CACHE_MB gives another number of
// megabytes; at least 1 MB). Beyond it, the pages no update holds are dropped at the start of
// the next index operation and read again when needed. Pages changed in a batch stay until
// the batch is written.
void setIndexCacheLimit(size_t bytes);
size_t indexCacheLimit();
size_t indexCacheUse();  // what the decoded pages take now

// Key encodings. Numbers: the IEEE double, big-endian, with the sign bit flipped for
// positives and every bit inverted for negatives, so that byte order is numeric order.
std::string encodeNumberKey(double v);
double decodeNumberKey(std::string_view key);
// Dates: the Julian day number encoded as a number (the empty date is day 0).
std::string encodeDateKey(const ctb::Date& d);
std::string encodeJulianKey(int32_t julian);
// Logical keys: "T" or "F".
std::string encodeLogicalKey(bool v);
// 4-byte integer fields of Visual FoxPro tables: big-endian with the sign bit flipped.
std::string encodeIntegerKey(int32_t v);
int32_t decodeIntegerKey(std::string_view key);
// Pads (or cuts) a key to the key length with the type's padding byte.
std::string padKey(std::string_view key, int keyLen, CdxKeyType type);

}  // namespace ctb::dbf
