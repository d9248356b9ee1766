// Helpers of the municipalities tests.
#pragma once

#include <string>
#include <vector>

#include "company/comuni.h"
#include "dbf/engine.h"
#include "rt/text.h"

namespace ctb::company::testing {

// Every live municipality as "code name prov", in name order.
inline std::vector<std::string> listComuni() {
    dbf::Area a = dbf::open(comuniFile());
    (void)a.setOrder(2);
    std::vector<std::string> out;
    for ((void)a.goTop(); !a.eof(); (void)a.skip(1))
        out.push_back(rtrim(a.get("CODICE").asText()) + " " + rtrim(a.get("COMUNE").asText()) + " " +
                      rtrim(a.get("PROV").asText()));
    a.close();
    return out;
}

}  // namespace ctb::company::testing
