#pragma once
// Every key of every tag checked against the records, as either program
// sees them: the index's own check, then each tag walked (each record once,
// in key order) and each record sought under its present key; memo texts
// that name their record are on it.
#include <string>
#include <utility>
#include <vector>

#include "dbf/engine.h"
#include "dbf_test_util.h"

namespace ctb::dbf::dbftest {

using TagList = std::vector<std::pair<std::string, std::string>>;   // tag name, key expression

// A memo text naming its record (and who wrote it), of some length.
inline std::string ownedMemo(char who, uint32_t rec, int len) {
    return std::to_string(rec) + "|" + std::string(1, who) + std::string(size_t(len), who);
}

// What is wrong, one line each ("" for a sound table); `memo` names the memo
// field whose texts name their record ("" for none).
inline std::string keyProblems(Area& a, const TagList& tags, uint32_t expectRecords, const std::string& memo = "") {
    std::string out;
    const auto note = [&](const std::string& s) { out += s + "\n"; };
    for (const std::string& p : a.checkIndexes()) note("indice: " + p);
    const uint32_t n = a.recCount();
    if (n != expectRecords) note("record " + std::to_string(n) + " invece di " + std::to_string(expectRecords));
    const bool hidden = deletedHidden();
    setDeletedHidden(false);
    for (const auto& [tag, expr] : tags) {
        if (!a.setOrder(tag)) {
            note(tag + ": ordine assente");
            continue;
        }
        std::vector<int> seen(n + 1, 0);
        std::string prev;
        uint32_t walked = 0, misplaced = 0, twice = 0, missing = 0;
        for (bool on = a.goTop(); on && !a.eof(); a.skip(1)) {
            const uint32_t rec = a.recNo();
            const std::string k = text(a.eval(expr));
            if (walked && k < prev) ++misplaced;
            if (rec > n || seen[rec]++) ++twice;
            prev = k;
            if (++walked > 2 * n + 10) break;
        }
        for (uint32_t rec = 1; rec <= n; ++rec) {
            if (!a.goTo(rec)) {
                ++missing;
                continue;
            }
            const std::string k = text(a.eval(expr));
            bool found = a.seek(Value(k));
            while (found && !a.eof() && a.recNo() != rec && text(a.eval(expr)) == k) a.skip(1);
            if (!found || a.eof() || a.recNo() != rec) ++missing;
        }
        if (walked != n || twice || misplaced || missing)
            note(tag + ": " + std::to_string(walked) + " chiavi percorse su " + std::to_string(n) + ", " +
                 std::to_string(twice) + " doppie, " + std::to_string(misplaced) + " fuori ordine, " +
                 std::to_string(missing) + " non trovate");
    }
    if (!memo.empty()) {
        (void)a.setOrder(0);
        uint32_t misplaced = 0;
        for (uint32_t rec = 1; rec <= n; ++rec) {
            if (!a.goTo(rec)) continue;
            const std::string t = text(a.get(memo));
            const std::string head = std::to_string(rec) + "|";
            if (!t.empty() && t.compare(0, head.size(), head) != 0) ++misplaced;
        }
        if (misplaced) note(std::to_string(misplaced) + " memo su un record non loro");
    }
    setDeletedHidden(hidden);
    return out;
}

}  // namespace ctb::dbf::dbftest
