// The tables of the program folder and of a company folder, as data: the
// field list of each table (names, types, lengths, decimals, in file order),
// its index tags in order-number order, and the texts shown while it is
// created or its index is rebuilt.  Creation and index rebuild are generic
// over these definitions (see tables.h).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ctb::tables {

struct FieldDef {
    const char* name;
    char type;    // 'C', 'N', 'D', 'L', 'M'
    int len;      // as declared (a date declared 10 is stored with 8)
    int dec;
};

struct TagDef {
    int order;                 // order number used by the callers
    std::string name;          // tag name in the index file
    std::string key;           // key expression
    std::string forExpr;       // condition, "" = every record
};

enum class Group { Program, Company };

struct TableDef {
    std::string file;          // base name: "PRINOTA"
    std::string prefix;        // routine prefix: "PNOTA" (prefix + "_DB" / "_IDX")
    Group group;
    std::string createText;    // wait box while the table is created
    std::string rebuildText;   // label while its index is rebuilt
    std::vector<FieldDef> fields;
    std::vector<TagDef> tags;
    bool closeAllAfterRebuild = false;   // the rebuild closes every open table
    int recordLength() const;            // 1 + stored field lengths
    bool hasMemo() const;
};

// Stored length of a declared field (dates 8, logicals 1, memos 10).
int storedLength(const FieldDef& f);

// Every table of the system, the program group first, each group in the
// order of creation and of index rebuild.
std::span<const TableDef> allTables();
// The tables of one group in creation / rebuild order.
std::vector<const TableDef*> groupTables(Group g);
// Look-up by file name (case-insensitive); nullptr when unknown.
const TableDef* findTable(std::string_view file);

}  // namespace ctb::tables
