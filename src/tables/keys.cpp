#include "tables/keys.h"

#include <cstdio>

namespace ctb::company {

std::string entryKey(Date pntdel, int pntnum) {
    std::string key = pntdel.dtos();
    if (pntnum < 0 || pntnum > 999999) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%6d", pntnum);
        return key + buf;
    }
    // Six places, right-aligned: digit by digit (a key for every row read).
    key.append(6, ' ');
    size_t i = key.size();
    do {
        key[--i] = char('0' + pntnum % 10);
        pntnum /= 10;
    } while (pntnum != 0);
    return key;
}

}  // namespace ctb::company
