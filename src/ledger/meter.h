// The progress box of a scan of the journal: moved on by each row read,
// 100 / row count a row.
#pragma once

#include <cstdint>

#include "rt/prompt.h"

namespace ctb::ledger {

class RowMeter {
public:
    explicit RowMeter(uint32_t rows) : rows_(rows) {}
    void step() {
        if (rows_ != 0) meterTo(static_cast<int>(uint64_t(++seen_) * 100 / rows_));
    }

private:
    uint32_t rows_;
    uint32_t seen_ = 0;
};

}  // namespace ctb::ledger
