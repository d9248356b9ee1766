// Hashes of named values and the value callback over a key of a hash row.
#include "grid/xbrwhash.h"

#include "grid/xbrowse.h"
#include "rt/text.h"

namespace ctb::grid {

std::shared_ptr<THash> THash::New(std::vector<std::pair<std::string, Value>> items) {
    auto h = std::make_shared<THash>();
    // Items go through Set while lCaseLess is still false. A repeated key therefore keeps its
    // first position and takes the last value given for it.
    for (auto& [k, v] : items) h->Set(k, v);
    return h;
}

long THash::find(const std::string& key) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (lCaseLess ? equalsNoCase(items_[i].first, key) : items_[i].first == key) return long(i);
    return -1;
}

Value THash::Get(const std::string& key) const {
    long i = find(key);
    return i < 0 ? Value() : items_[size_t(i)].second;
}

void THash::Set(const std::string& key, const Value& value) {
    long i = find(key);
    // A new key is appended, which keeps first-set order. An existing key is overwritten in place.
    if (i < 0) items_.emplace_back(key, value);
    else items_[size_t(i)].second = value;
}

std::vector<std::string> THash::Keys() const {
    std::vector<std::string> out;
    for (const auto& [k, v] : items_) out.push_back(k);
    return out;
}

std::string THash::KeyAt(long n) const {
    // Positions count from 1: with 3 keys, positions 0 and 4 give an empty key.
    return n >= 1 && n <= long(items_.size()) ? items_[size_t(n - 1)].first : std::string();
}

Value THash::ValueAt(long n) const {
    return n >= 1 && n <= long(items_.size()) ? items_[size_t(n - 1)].second : Value();
}

void THash::SetValueAt(long n, const Value& value) {
    if (n >= 1 && n <= long(items_.size())) items_[size_t(n - 1)].second = value;
}

std::shared_ptr<THash> HashOf(const Value& v) {
    // A value holding an object that is not a hash also gives null.
    return v.isObject() ? std::dynamic_pointer_cast<THash>(v.asObject()) : nullptr;
}

std::function<Value(const Value*)> HASHEDITBLOCK(TXBrowse& oBrw, const std::string& cKey) {
    TXBrowse* g = &oBrw;
    return [g, cKey](const Value* x) {
        // The row is fetched on every call, so the callback follows the grid's current row. After
        // a write, the value is read back through Get, so the result is what the hash now holds.
        auto h = HashOf(g->aRow());
        if (!h) return Value();
        if (x) h->Set(cKey, *x);
        return h->Get(cKey);
    };
}

}  // namespace ctb::grid
