// Group headers and group totals: a header text shared by adjacent
// columns (drawn once across them), and columns whose value sums (or
// counts, averages ...) other columns of the current row.
#include <algorithm>
#include <cmath>

#include "core/resources.h"
#include "grid/xbrowse.h"
#include "rt/text.h"

namespace ctb::grid {

namespace {

// The numbers of the current row in those columns, the column itself excluded.
std::vector<Decimal> rowNumbers(const std::vector<TXBrwColumn*>& cols, const TXBrwColumn* self) {
    std::vector<Decimal> out;
    for (auto* c : cols) {
        if (c == self) continue;
        Value v = c->VarGet();
        if (v.isNumber()) out.push_back(v.asDecimal());
    }
    return out;
}

}  // namespace

// Positions count from 1. A start below 1 becomes 1. An end of 0, a negative end or an end past
// the last column becomes the last column, so with 5 columns (0, 9) covers columns 1 to 5. A start
// past the end changes nothing. Without a font, each column takes the grid's own font.
void TXBrowse::SetGroupHeader(const std::string& text, int from, int to, std::shared_ptr<core::TFont> font) {
    int n = int(aCols.size());
    if (from < 1) from = 1;
    if (to <= 0 || to > n) to = n;
    for (int i = from; i <= to; ++i) {
        auto& c = aCols[size_t(i - 1)];
        c->cGrpHdr = text;
        c->oGrpFont = font ? font : oFont;
        if (lAdjusted) {
            // On an adjusted grid, each column's stored group height is cleared before that column
            // adjusts again. The header height is then worked out once for all of them after the
            // loop.
            c->nGrpHeight = 0;
            c->Adjust();
        }
    }
    if (lAdjusted) {
        CalcHdrHeight();
        Refresh();
    }
}

std::vector<TXBrwColumn*> TXBrowse::groupColumns(const std::string& group) const {
    std::vector<TXBrwColumn*> out;
    // Group names match after trimming and without regard to case. An empty name matches no
    // column, not even columns that have no group header.
    std::string want = upper(alltrim(group));
    for (auto& c : aCols)
        if (!want.empty() && upper(alltrim(c->cGrpHdr)) == want) out.push_back(c.get());
    return out;
}

ColPtr TXBrowse::SetGroupTotal(const std::string& group, const std::string& header, int type,
                               std::shared_ptr<core::TFont> font) {
    // The scan runs from the right, so it finds the group's last column. With the group on columns
    // 2 to 4, after is 4 and the total is inserted as column 5.
    int after = 0;
    for (int i = int(aCols.size()); i >= 1 && !after; --i)
        if (!group.empty() && upper(alltrim(aCols[size_t(i - 1)]->cGrpHdr)) == upper(alltrim(group))) after = i;
    // No column carries the group header: nothing is inserted and null comes back.
    if (!after) return nullptr;
    auto c = InsCol(after + 1);
    c->cHeader = header;
    TXBrowse* self = this;
    TXBrwColumn* col = c.get();
    // The members are looked up by group name on every evaluation, so columns that join or leave
    // the group later are counted or dropped. The callback holds plain pointers to the grid and to
    // the new column.
    c->bEditValue = [self, col, group, type](const Value*) { return col->SumOfCols(self->groupColumns(group), type); };
    // Without a font, the total takes the group font of the group's last column.
    auto f = font ? font : aCols[size_t(after - 1)]->oGrpFont;
    c->oDataFont = c->oHeaderFont = c->oFooterFont = f;
    c->oGrpFont = f;
    // Copying the group header puts the total under the same shared header. It also makes the
    // total one of the group's columns, which the row helper skips.
    c->cGrpHdr = aCols[size_t(after - 1)]->cGrpHdr;
    if (lAdjusted) {
        c->Adjust();
        CalcHdrHeight();
        Refresh();
    }
    return c;
}

ColPtr TXBrowse::SetGroupTotal(const std::vector<ColPtr>& cols, const std::string& header, int type,
                               std::shared_ptr<core::TFont> font) {
    // After the member with the highest creation number.
    int best = 0, after = 0;
    // Listed columns that are not in this grid are ignored. If none of them is found, null is
    // returned.
    for (auto& m : cols)
        for (size_t i = 0; i < aCols.size(); ++i)
            if (aCols[i] == m && m->nCreationOrder > best) {
                best = m->nCreationOrder;
                after = int(i) + 1;
            }
    if (!after) return nullptr;
    auto c = InsCol(after + 1);
    c->cHeader = header;
    // The members are held as columns, not numbers: inserting renumbers them.
    std::vector<std::weak_ptr<TXBrwColumn>> members(cols.begin(), cols.end());
    TXBrwColumn* col = c.get();
    // Members are locked on each evaluation, so a member column that has since been destroyed
    // drops out of the result.
    c->bEditValue = [col, members, type](const Value*) {
        std::vector<TXBrwColumn*> live;
        for (auto& w : members)
            if (auto p = w.lock()) live.push_back(p.get());
        return col->SumOfCols(live, type);
    };
    // With no font given, the new column keeps the fonts it was inserted with.
    if (font) c->oDataFont = c->oHeaderFont = c->oFooterFont = font;
    if (lAdjusted) {
        c->Adjust();
        Refresh();
    }
    return c;
}

Value TXBrwColumn::SumOfCols(const std::vector<TXBrwColumn*>& cols, int type) const {
    std::vector<Decimal> v = rowNumbers(cols, this);
    size_t n = v.size();
    switch (type) {
    // Min and max of no numbers give 0. Count gives the number of cells that hold numbers;
    // non-numeric cells are not counted.
    case kMin:
        return n ? Value(*std::min_element(v.begin(), v.end())) : Value(Decimal(0));
    case kMax:
        return n ? Value(*std::max_element(v.begin(), v.end())) : Value(Decimal(0));
    case kCount:
        return Value(Decimal(int64_t(n)));
    default: break;
    }
    Decimal sum;
    // The sum of squares is kept in double while the plain sum stays decimal. Non-numeric cells
    // never reach either, so they do not weigh on an average's divisor.
    double sq = 0;
    for (const auto& d : v) {
        sum += d;
        sq += d.toDouble() * d.toDouble();
    }
    if (type == kAverage) return Value(n ? (sum / Decimal(int64_t(n))).normalized() : Decimal(0));
    if (type == kStdDev || type == kStdDevP) {
        if (n == 0) return Value(Decimal(0));
        double s = sum.toDouble();
        // The sample deviation divides by n minus 1 (by 1 when n is 1), the population deviation
        // by n. For 2 and 4: sum 6, squares 20, and 20 - 36/2 = 2. Sample variance 2 gives about
        // 1.414; population variance 1 gives 1.
        double div = type == kStdDevP ? double(n) : (n > 1 ? double(n - 1) : 1.0);
        // Rounding in double can leave the difference slightly below zero, so it is floored at 0
        // before the square root.
        double var = std::max(0.0, (sq - s * s / double(n)) / div);
        return Value(Decimal::fromDouble(std::sqrt(var), 8).normalized());
    }
    // Any other type, a plain total included, returns the decimal sum.
    return Value(sum);
}

}  // namespace ctb::grid
