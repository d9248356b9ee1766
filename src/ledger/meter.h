// The progress box of a scan of the journal: moved on by the rows read,
// 100 / row count a row, told only when its percentage changes.
#pragma once

#include <cstdint>

#include "rt/prompt.h"

namespace ctb::ledger {

class RowMeter {
public:
    explicit RowMeter(uint32_t rows) : rows_(rows) {}
    void step() {
        if (rows_ == 0) return;
        const int now = static_cast<int>(uint64_t(++seen_) * 100 / rows_);
        if (now != shown_) meterTo(shown_ = now);
    }

private:
    uint32_t rows_;
    uint32_t seen_ = 0;
    int shown_ = -1;
};

}  // namespace ctb::ledger
