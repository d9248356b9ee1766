// The table and array adapters: the row model callbacks and one column per
// field or array element.
#include <algorithm>

#include "grid/xbrowse.h"
#include "grid/xbrwseek.h"
#include "rt/picture.h"
#include "rt/valhelp.h"

namespace ctb::grid {

namespace {

// Uppercases each character of the copy it receives; field names and order keys are compared
// through it, so "Name" and "NAME" count as equal.
std::string upperName(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), ::toupper);
    return s;
}

// Both areas must be in use. The structures match only with the same field count and, position by
// position, the same name (ignoring case) and the same type letter; lengths and decimals are not
// compared, so a field of width 10 matches one of width 20.
bool sameStructure(dbf::Area a, dbf::Area b) {
    if (!a.used() || !b.used()) return false;
    auto sa = a.structure(), sb = b.structure();
    if (sa.size() != sb.size()) return false;
    for (size_t i = 0; i < sa.size(); ++i)
        if (upperName(sa[i].name) != upperName(sb[i].name) || sa[i].type != sb[i].type) return false;
    return true;
}

// The largest text length per element among the rows (10 for empty slots).
std::vector<int> arrCalcWidths(const Array& rows, int atLeast) {
    // Sized to at least atLeast slots (never fewer than one), so every element a caller asks for
    // gets a width even if no row reaches it; wider rows grow the vector below.
    std::vector<int> w(size_t(std::max(1, atLeast)), 0);
    for (const auto& r : rows) {
        Array one;
        // A row that is not an array counts as a one-element row; `one` holds that wrapper so the
        // reference stays valid for the loop.
        const Array& cells = r.isArray() ? r.asArray() : (one = Array{r}, one);
        if (cells.size() > w.size()) w.resize(cells.size(), 0);
        for (size_t i = 0; i < cells.size(); ++i) {
            std::string t = cells[i].isText() ? cells[i].asText() : CVALTOCHAR(cells[i]);
            while (!t.empty() && t.back() == ' ') t.pop_back();
            w[i] = std::max(w[i], int(t.size()));
        }
    }
    // A slot that no row filled, or filled only with blank text, is left at 0 by the loop and gets
    // the default of 10.
    for (auto& x : w)
        if (x == 0) x = 10;
    return w;
}

}  // namespace

// ---- array -----------------------------------------------------------------------

Value TXBrowse::ArrCell(long nRow, int nCol) const {
    // Rows and columns are 1-based; any position outside the data gives nil. A row that is not an
    // array acts as a one-column row.
    if (!aArrayData || nRow < 1 || nRow > long(aArrayData->size())) return Value();
    const Value& r = (*aArrayData)[size_t(nRow - 1)];
    if (!r.isArray()) return nCol == 1 ? r : Value();
    const Array& a = r.asArray();
    return nCol >= 1 && nCol <= int(a.size()) ? a[size_t(nCol - 1)] : Value();
}

std::string TXBrowse::ArrCellText(long nRow, int nCol, const std::string& picture, const Value& zeros) const {
    Value v = ArrCell(nRow, nCol);
    if (v.isNil()) return "";
    // A numeric zero is blanked only when `zeros` is a logical false; a nil or true `zeros` shows
    // the zero.
    if (v.isNumber() && v.asDecimal().isZero() && zeros.isLogical() && !zeros.asBool()) return "";
    if (!picture.empty()) return transform(v, picture);
    return v.isText() ? v.asText() : CVALTOCHAR(v);
}

Value TXBrowse::ArrCellSet(long nRow, int nCol, const Value& x) {
    // An out-of-range row or a column below 1 changes nothing; the current cell is returned as it
    // is.
    if (!aArrayData || nRow < 1 || nRow > long(aArrayData->size()) || nCol < 1) return ArrCell(nRow, nCol);
    Value& r = (*aArrayData)[size_t(nRow - 1)];
    // Writing column 1 of a scalar row replaces the scalar. Any other column first wraps it in a
    // one-element array, so scalar 7 with column 3 set to x becomes {7, nil, x}.
    if (!r.isArray()) {
        if (nCol == 1) {
            r = x;
            return ArrCell(nRow, nCol);
        }
        r = Value(Array{r});
    }
    Array& a = r.asArray();
    // Short rows are lengthened with nil elements up to the target column.
    if (int(a.size()) < nCol) a.resize(size_t(nCol));
    a[size_t(nCol - 1)] = x;
    // The result is read back through ArrCell, so the caller sees what is now stored.
    return ArrCell(nRow, nCol);
}

// The whole current row, or nil when nArrayAt is outside 1..size (including 0 for an empty array).
Value TXBrowse::aRow() const {
    if (!aArrayData || nArrayAt < 1 || nArrayAt > long(aArrayData->size())) return Value();
    return (*aArrayData)[size_t(nArrayAt - 1)];
}

TXBrowse& TXBrowse::SetArray(std::shared_ptr<Array> aData, std::optional<bool> lAutoOrder, int nColOrder,
                             std::optional<std::vector<int>> aColElems, std::function<void()> onSkip,
                             const std::vector<std::string>& aColKeys) {
    // A null array leaves the grid untouched.
    if (!aData) return *this;
    bool rebound = lCreated;
    bool hadData = aArrayData && !aArrayData->empty();
    // Row-model callbacks below are installed only when empty, so a grid that held another source
    // kind must drop its callbacks first or it would keep moving the old source.
    if (lCreated && !(nDataType & kArray)) ClearBlocks();
    bool autoOrder = lAutoOrder.value_or(lAutoSort);
    nRowSel = 1;
    // Position 0 marks an empty array; otherwise the grid starts on row 1.
    nArrayAt = aData->empty() ? 0 : 1;
    aArrayData = aData;
    if (onSkip) bOnSkip = onSkip;
    nDataType = kArray;
    auto data = aArrayData;
    // Every move callback ends here so the caller's bOnSkip sees the new nArrayAt.
    auto moved = [this] {
        if (bOnSkip) bOnSkip();
    };
    // The callbacks capture `this` and read aArrayData at call time, so binding another array
    // later reuses them over the new data.
    if (!bGoTop)
        bGoTop = [this, moved] {
            nArrayAt = std::min(1L, long(aArrayData->size()));
            moved();
        };
    // -1 means no array filter; a value of 0 or more caps the visible rows, as rowsOf applies.
    nArrayFilterLen = -1;
    auto rowsOf = [this] { return nArrayFilterLen >= 0 ? std::min(nArrayFilterLen, long(aArrayData->size())) : long(aArrayData->size()); };
    if (!bGoBottom)
        bGoBottom = [rowsOf, this, moved] {
            nArrayAt = rowsOf();
            moved();
        };
    if (!bSkip)
        bSkip = [rowsOf, this, moved](long n) {
            long len = rowsOf();
            long old = nArrayAt;
            // The target is clamped into 1..len: with 5 rows, at row 4, a skip of +3 lands on 5
            // and reports 1 moved. An empty array stays at 0.
            nArrayAt = len == 0 ? 0 : std::clamp(nArrayAt + n, 1L, len);
            moved();
            return nArrayAt - old;
        };
    if (!bBof) bBof = [this] { return nArrayAt < 1; };
    // Eof can only be reached by setting the position directly (bookmark or key number), since
    // bSkip clamps.
    if (!bEof) bEof = [rowsOf, this] { return nArrayAt > rowsOf(); };
    if (!bBookMark)
        bBookMark = [this, moved](const Value* x) {
            if (x) {
                // A non-numeric bookmark keeps the position but still runs bOnSkip; a number is
                // taken without range checks.
                nArrayAt = x->isNumber() ? long(x->asDecimal().toInt64()) : nArrayAt;
                moved();
            }
            return Value(nArrayAt);
        };
    if (!bKeyNo)
        bKeyNo = [this, moved](std::optional<long> n) {
            if (n) {
                nArrayAt = *n;
                moved();
            }
            return nArrayAt;
        };
    if (!bKeyCount) bKeyCount = [rowsOf] { return rowsOf(); };

    // Columns are built when there are none, or when an element list or key list is given, unless
    // an already created grid is rebound over data that was not empty.
    bool addCols = aCols.empty() || ((aColElems.has_value() || !aColKeys.empty()) && !(rebound && hadData));
    // Rebinding a created grid that already has columns, with no column spec, keeps those columns.
    if (rebound && !aCols.empty() && !aColElems && aColKeys.empty()) addCols = false;
    auto firstHash = aData->empty() ? nullptr : HashOf(aData->front());
    // Only the first and last rows are checked for being hashes before the rows are treated as
    // hash rows.
    if (firstHash && HashOf(aData->back())) {
        // Rows that are hashes: keys found whatever their case.
        for (const auto& r : *aData)
            if (auto h = HashOf(r)) h->lCaseLess = true;
        if (addCols) {
            aCols.clear();
            // Explicit keys win; otherwise the keys of the first row become the columns, each read
            // and written through HASHEDITBLOCK.
            for (const auto& key : aColKeys.empty() ? firstHash->Keys() : aColKeys) {
                auto c = AddCol();
                c->cHeader = key;
                c->cExpr = key;
                c->nWidth = 100;
                c->bEditValue = HASHEDITBLOCK(*this, key);
            }
        }
        // Hash rows never get element columns from the branch below.
        addCols = false;
    }
    if (addCols) {
        aCols.clear();
        std::vector<int> elems;
        if (aColElems && !aColElems->empty()) {
            elems = *aColElems;
        } else {
            size_t widest = 0;
            // Without an element list every element position up to the widest row gets a column:
            // rows {1,2}, {3,4,5} and "x" give elements 1, 2 and 3.
            for (const auto& r : *aData) widest = std::max(widest, r.isArray() ? r.asArray().size() : size_t(1));
            for (size_t i = 1; i <= std::max<size_t>(widest, 1); ++i) elems.push_back(int(i));
        }
        int maxElem = elems.empty() ? 1 : *std::max_element(elems.begin(), elems.end());
        // Widths are computed up to the largest element requested, so an element no row has still
        // gets the default width.
        auto widths = arrCalcWidths(*aData, maxElem);
        for (size_t i = 0; i < elems.size(); ++i) {
            auto c = AddCol();
            c->nArrayCol = elems[i];
            c->nDataLen = elems[i] >= 1 && elems[i] <= int(widths.size()) ? widths[size_t(elems[i] - 1)] : 10;
            // Headers are letters by column position, not by element number.
            c->cHeader = MAKECOLALPHABET(long(i) + 1);
            c->nHeadStrAlign = 2;
            // Character widths are applied only once a window exists; otherwise only nDataLen is
            // recorded.
            if (hWnd) c->nWidthChr(c->nDataLen);
        }
        if (autoOrder) {
            for (auto& c : aCols) {
                c->cSortOrder = std::to_string(c->nArrayCol);
                c->cOrder = "D";
            }
            // The initial sort is by the column showing element nColOrder, or by the first
            // column's element; nLen is set first because the sort works on the whole array.
            int want = nColOrder > 0 ? nColOrder : (aCols.empty() ? 1 : aCols.front()->nArrayCol);
            for (auto& c : aCols)
                if (c->nArrayCol == want) {
                    nLen = long(aData->size());
                    c->SortArrayData();
                    break;
                }
            // After sorting the grid returns to the first row; typed search then goes through
            // ArrayIncrSeek.
            nArrayAt = aData->empty() ? 0 : 1;
            bSeek = [this](const std::string& t, Value& bm) { return ArrayIncrSeek(*this, t, bm); };
        }
    }
    lExcelCellWise = true;
    // A created grid is resized and redrawn; a grid not yet created does this on creation.
    if (rebound) {
        Adjust();
        Refresh();
    }
    return *this;
}

TXBrowse& TXBrowse::SetHash(std::shared_ptr<THash> hash, bool lAddCols) {
    if (!hash) return *this;
    // A row per position of the hash, read through the hash itself.
    auto rows = std::make_shared<Array>();
    for (size_t i = 1; i <= hash->Len(); ++i) rows->push_back(Value(long(i)));
    const bool keep = !lAddCols && !aCols.empty();
    // Bound with lAutoOrder false, so no sort is applied and no array seek is installed.
    SetArray(rows, false);
    // SetArray may have added element columns for the number rows; they are replaced by the Key
    // and Value columns.
    if (!keep) {
        aCols.clear();
        const char* heads[] = {"Key", "Value"};
        for (int k = 0; k < 2; ++k) {
            auto c = AddCol();
            c->cHeader = heads[k];
            c->nWidth = 100;
            c->bEditValue = [this, hash, k](const Value* x) {
                // The key column is read-only; only the value column writes through SetValueAt.
                if (k == 0) return Value(hash->KeyAt(nArrayAt));
                if (x) hash->SetValueAt(nArrayAt, *x);
                return hash->ValueAt(nArrayAt);
            };
        }
    }
    // Typed search is switched off even if an earlier source had set one.
    bSeek = nullptr;
    if (lCreated) {
        Adjust();
        Refresh();
    }
    return *this;
}

// ---- table ---------------------------------------------------------------------------

void TXBrowse::SetRDD(std::optional<bool> lAddCols, std::optional<bool> lAutoOrder,
                      const std::vector<std::string>& aFields) {
    // The named alias is tried first, then the current area; with no area in use nothing is bound.
    dbf::Area cur = cAlias.empty() ? dbf::current() : dbf::area(cAlias);
    if (!cur.used()) cur = dbf::current();
    if (!cur.used()) return;
    if (lCreated) {
        // A created grid already showing a table whose structure matches the current area keeps
        // its callbacks and columns and returns. Otherwise it rebinds to the current area, not the
        // alias.
        if ((nDataType & kTable) && sameStructure(oArea, dbf::current())) return;
        cur = dbf::current();
        ClearBlocks();
        aCols.clear();
    }
    oArea = cur;
    cAlias = cur.alias();
    // By default columns are added when there are none or when a field list is given.
    bool addCols = lAddCols.value_or(aCols.empty() || !aFields.empty());
    bool autoOrder = lAutoOrder.value_or(lAutoSort);
    nDataType = kTable;
    if (!bGoTop) bGoTop = [this] { oArea.goTop(); };
    if (!bGoBottom) bGoBottom = [this] { oArea.goBottom(); };
    if (!bSkip) bSkip = [this](long n) { return oArea.skip(n); };
    if (!bBof) bBof = [this] { return oArea.bof(); };
    if (!bEof) bEof = [this] { return oArea.eof(); };
    if (!bBookMark)
        bBookMark = [this](const Value* x) {
            if (x && x->isNumber()) (void)oArea.goTo(uint32_t(x->asDecimal().toInt64()));   // a vanished record leaves the table at its end
            return Value(long(oArea.recNo()));
        };
    if (!bKeyNo)
        bKeyNo = [this](std::optional<long> n) {
            if (n) (void)oArea.keyGoTo(uint32_t(std::max(0L, *n)));   // past the end: the table stands at its end
            return long(oArea.keyNo());
        };
    if (!bKeyCount) bKeyCount = [this] { return long(oArea.keyCount()); };

    if (addCols) {
        auto st = oArea.structure();
        std::vector<int> idx;
        if (aFields.empty())
            for (size_t i = 0; i < st.size(); ++i) idx.push_back(int(i));
        else
            for (const auto& f : aFields) idx.push_back(oArea.fieldIndex(f));
        for (size_t k = 0; k < idx.size(); ++k) {
            auto c = AddCol();
            if (idx[k] < 0) {
                // A program expression over the table.
                std::string expr = aFields[k];
                // Compiled once here; each read evaluates it on the current record and ignores
                // writes.
                auto compiled = std::make_shared<dbf::CompiledExpr>(oArea.compile(expr));
                c->cExpr = expr;
                c->cHeader = MAKECOLALPHABET(long(k) + 1);
                c->bEditValue = [this, compiled](const Value*) { return oArea.eval(*compiled); };
                continue;
            }
            const auto& f = st[size_t(idx[k])];
            int field = idx[k];
            c->cExpr = f.name;
            c->cHeader = f.name;
            c->nDataLen = f.len;
            c->nDataDec = f.dec;
            char t = f.type;
            // These type letters are shown as numbers or a timestamp with fixed sizes: 'I' of
            // length 2 gets 6 digits, any other length 13; 'Y' gets 15 with 2 decimals; '@'
            // becomes 'T' of width 20.
            if (t == 'I') {
                t = 'N';
                c->nDataLen = f.len == 2 ? 6 : 13;
                c->nDataDec = 0;
            } else if (t == 'Y') {
                t = 'N';
                c->nDataLen = 15;
                c->nDataDec = 2;
            } else if (t == '@') {
                t = 'T';
                c->nDataLen = 20;
            }
            c->cDataType = std::string(1, t);
            if (t == 'D') c->cEditPicture = "@D";
            c->bEditValue = [this, field](const Value* x) {
                if (x) {
                    // Whether put succeeds or not, the field is read back, so the cell always
                    // shows what the table holds.
                    if (!oArea.put(field, *x)) return oArea.get(field);
                }
                return oArea.get(field);
            };
        }
        if (autoOrder) {
            // A column takes an order's name when its uppercased header equals the order key or
            // UPPER(header): key "UPPER(NAME)" matches header "Name". A later order matching the
            // same column overwrites an earlier one.
            for (int o = 1; o <= oArea.orderCount(); ++o) {
                std::string key = upperName(oArea.orderKey(o));
                for (auto& c : aCols) {
                    std::string n = upperName(c->cHeader);
                    if (!n.empty() && (key == n || key == "UPPER(" + n + ")")) c->cSortOrder = oArea.orderName(o);
                }
            }
            bSeek = [this](const std::string& t, Value& bm) { return RddIncrSeek(*this, t, bm); };
        }
    }
    // Lock callbacks are always replaced, unlike the move callbacks above.
    bLock = [this] { return oArea.lock(); };
    bUnLock = [this] { oArea.unlock(); };
    nLen = KeyCount();   // so that the widths measure the first row (dates as shown, not as wide as the header)
    if (lCreated) {
        Adjust();
        Refresh();
    }
}

// ---- module routines -----------------------------------------------------------------

std::vector<int> ARRCALCWIDTHS(const Array& aData, const std::vector<int>& aCols) {
    // The widths cover at least the largest column number listed, and never fewer than one.
    int most = 1;
    for (int c : aCols) most = std::max(most, c);
    return arrCalcWidths(aData, most);
}

bool SAMEDBFSTRUCT(const TXBrowse& b, const std::string& alias) { return sameStructure(b.oArea, dbf::area(alias)); }

Value CHECKARRAY(const Value& x) {
    // Unwraps one level only when the array's sole element is an array: {{1,2}} gives {1,2}, while
    // {{1},{2}} is returned unchanged.
    if (x.isArray() && x.asArray().size() == 1 && x.asArray()[0].isArray()) return x.asArray()[0];
    return x;
}

Array ARRTRANSPOSE(const Array& aRows, bool lSquare) {
    size_t cols = 0;
    if (!aRows.empty()) {
        // In square mode the first row fixes the column count, and longer rows are cut to it;
        // otherwise the widest row decides.
        if (lSquare) cols = aRows[0].isArray() ? aRows[0].asArray().size() : 1;
        else
            for (const auto& r : aRows) cols = std::max(cols, r.isArray() ? r.asArray().size() : size_t(1));
    }
    Array out;
    // Each output row has one slot per input row, so shorter input rows leave nils: {{1,2},{3}}
    // becomes {{1,3},{2,nil}}.
    for (size_t j = 0; j < cols; ++j) out.push_back(Value(Array(aRows.size())));
    for (size_t i = 0; i < aRows.size(); ++i) {
        if (!aRows[i].isArray()) {
            if (cols > 0) out[0].asArray()[i] = aRows[i];   // a single value goes into the first new row
            continue;
        }
        const Array& r = aRows[i].asArray();
        for (size_t j = 0; j < cols && j < r.size(); ++j) out[j].asArray()[i] = r[j];
    }
    return out;
}

Array ARRMERGE(const Array& aBase, const Array& aOver) {
    // With an empty base the overlay is returned as it is.
    if (aBase.empty()) return aOver;
    Array out = aBase;
    if (out.size() < aOver.size()) out.resize(aOver.size());
    for (size_t i = 0; i < aOver.size(); ++i)
        if (!aOver[i].isNil()) out[i] = aOver[i];
    return out;
}

}  // namespace ctb::grid
