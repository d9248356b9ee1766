#include "tables/keys.h"

#include <cstdio>

namespace ctb::tables {

void appendEntryNumber(std::string& key, int pntnum) {
    if (pntnum < 0 || pntnum > 999999) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%6d", pntnum);
        key += buf;
        return;
    }
    // Six places, right-aligned: digit by digit (a key for every row read).
    key.append(6, ' ');
    size_t i = key.size();
    do {
        key[--i] = char('0' + pntnum % 10);
        pntnum /= 10;
    } while (pntnum != 0);
}

std::string entryKey(Date pntdel, int pntnum) {
    std::string key = pntdel.dtos();
    appendEntryNumber(key, pntnum);
    return key;
}

}  // namespace ctb::tables
