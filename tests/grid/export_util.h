// The grid the export tests export: five columns over an array (text,
// amount with a picture and a total, date, logical, text), headers given.
#pragma once

#include <array>

#include "grid/xbrowse.h"

namespace ctb::grid::testing {

inline std::shared_ptr<TXBrowse> exportGrid(core::TWindow* parent, std::shared_ptr<Array> data,
                                            const std::array<const char*, 5>& heads) {
    auto b = TXBrowse::New(parent);
    b->nRight = 600;
    b->nBottom = 300;
    b->SetArray(std::move(data));
    for (size_t i = 0; i < b->aCols.size() && i < heads.size(); ++i) b->aCols[i]->cHeader = heads[i];
    b->aCols[1]->cEditPicture = "@E 999,999,999.99";
    b->aCols[1]->lTotal = true;
    b->aCols[1]->setFooterType(kSum);
    b->CreateFromCode();
    return b;
}

}  // namespace ctb::grid::testing
