// THash: a hash of named values, the row of a grid whose rows are hashes
// (or a grid's whole data, shown as keys and values).  Keys keep the order
// they were first set in; a grid that shows hash rows makes their keys
// case-blind, so a column's key finds "Nome" and "NOME" alike.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rt/value.h"

namespace ctb::grid {

class TXBrowse;

class THash : public Object {
public:
    static std::shared_ptr<THash> New(std::vector<std::pair<std::string, Value>> items = {});
    std::string className() const override { return "HASH"; }

    bool lCaseLess = false;   // keys compared without regard to case

    bool Has(const std::string& key) const { return find(key) >= 0; }
    Value Get(const std::string& key) const;   // nil for a key it does not hold
    // Sets the value of a key, adding the key at the end when it is new.
    void Set(const std::string& key, const Value& value);
    size_t Len() const { return items_.size(); }
    std::vector<std::string> Keys() const;
    // Key and value at a position (from 1); empty and nil outside.
    std::string KeyAt(long n) const;
    Value ValueAt(long n) const;
    void SetValueAt(long n, const Value& value);

private:
    long find(const std::string& key) const;   // index from 0, -1 when absent
    std::vector<std::pair<std::string, Value>> items_;
};

// The hash a value holds, or null.
std::shared_ptr<THash> HashOf(const Value& v);

// The value callback of a column over one key of the grid's current hash
// row: reads it (nil when the row is no hash or lacks the key), and writes
// it when given a value (a row that is no hash is left alone).
std::function<Value(const Value*)> HASHEDITBLOCK(TXBrowse& oBrw, const std::string& cKey);

}  // namespace ctb::grid
