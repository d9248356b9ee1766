// The texts of self-drawn print pages (the 60×80 page layout of the books,
// the VAT settlement and the annual reports), in the order they were placed.
#pragma once
#include <string>
#include <vector>

#include "vat/pages.h"

namespace ctb::testing {

inline std::vector<std::string> texts(const vat::PrintPage& page) {
    std::vector<std::string> out;
    for (auto& it : page.items)
        if (it.kind == vat::PrintItem::Kind::Text) out.push_back(it.text);
    return out;
}
inline std::vector<std::string> texts(const std::vector<vat::PrintPage>& pages) {
    std::vector<std::string> out;
    for (auto& p : pages)
        for (auto& t : texts(p)) out.push_back(std::move(t));
    return out;
}

}  // namespace ctb::testing
