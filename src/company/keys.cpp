/*
 * Builds a key from pntdel's dtos text followed by pntnum right-aligned in six columns (42 becomes
 * "    42").
 */
#include "company/keys.h"

#include <cstdio>

namespace ctb::company {

std::string entryKey(Date pntdel, int pntnum) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%6d", pntnum);
    return pntdel.dtos() + buf;
}

}  // namespace ctb::company
