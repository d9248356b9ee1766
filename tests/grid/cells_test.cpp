// What a cell shows of values that are not plain text: rich text as
// "<RichText>", formatted text as its plain text, bytes as "<binary>" or as
// the picture they hold, and image columns (a file name, picture bytes)
// drawn as their picture fitted to the cell, with no text.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

#include "grid/xbrowse.h"
#include "grid_util.h"
#include "kit/gdi_record.h"
#include "support/guards.h"

using namespace ctb;
using namespace ctb::grid;
using namespace ctb::grid::testing;

namespace {

// A 24-bit BMP file of w x h pixels, all of one colour.
std::string bmpBytes(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    const int stride = (w * 3 + 3) & ~3;
    const uint32_t size = 54 + uint32_t(stride * h);
    std::string s(size, '\0');
    auto put = [&s](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    s[0] = 'B';
    s[1] = 'M';
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, uint32_t(w), 4);
    put(22, uint32_t(h), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t at = 54 + size_t(y * stride + x * 3);
            s[at] = char(b);
            s[at + 1] = char(g);
            s[at + 2] = char(r);
        }
    return s;
}

// The share of a drawn picture's pixels that are (nearly) pure red.
double redShare(const kit::DrawRecord& r) {
    if (!r.pixels || r.pixels->argb.empty()) return 0;
    size_t n = 0;
    for (uint32_t p : r.pixels->argb)
        if (((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60) ++n;
    return double(n) / double(r.pixels->argb.size());
}

class GridCells : public GridFixture {
protected:
    // One row per value of `cells`, one column (the values as given).
    void make(const std::vector<Value>& cells, const std::string& type) {
        data = std::make_shared<Array>();
        for (const Value& v : cells) data->push_back(Value(Array{v}));
        b = TXBrowse::New(parent.get());
        b->nRight = 599;
        b->SetArray(data);
        b->aCols[0]->cDataType = type;
        b->aCols[0]->nWidth = 200;
        b->CreateFromCode();
        b->nRowHeight = 30;
        sizeClient(*b, 580, heightFor(*b, int(cells.size())));
        b->Refresh();
    }
    // The pictures drawn inside the column, by screen row.
    std::map<int, kit::DrawRecord> pictures(const kit::DrawLog& log) {
        return picturesByRow(*b, log, b->colLeft(1) - 1, b->colLeft(1) + b->aCols[0]->nWidth + 1);
    }
    kit::RECT cellOf(int row) {   // row from 0; without column lines a cell takes the gap too
        const int top = b->HeaderHeight() + row * b->nRowHeight;
        return kit::RECT{b->colLeft(1), top, b->colLeft(1) + b->aCols[0]->nWidth + 2, top + b->DataHeight()};
    }
    std::shared_ptr<Array> data;
};

TEST_F(GridCells, TextCellsShowRichTextFormattedTextAndBytesByTheirKind) {
    const std::string gtf = std::string("GTF\x05" "1\x07") + "Arial\x05-13\x05" "0\x05" "0\x05" "0\x05" "0\x05" "0\x05\x07" +
                            "\x11" "0\x05\x0F" "1\x05\x10" "255\x05" "Nota formattata\x07";
    make({Value("{\\rtf1\\ansi Testo ricco}"), Value(gtf), Value(std::string("AB\x01\x02" "CD", 6)),
          Value(bmpBytes(8, 8, 255, 0, 0)), Value("Testo semplice")},
         "C");
    kit::DrawLog log = paintLog(*b);
    for (const char* t : {"<RichText>", "Nota formattata", "<binary>", "Testo semplice"})
        EXPECT_NE(log.findText(t), nullptr) << t << "\n" << log.dump();
    for (const std::string& t : log.texts()) {
        EXPECT_EQ(t.find("rtf"), std::string::npos) << t;
        EXPECT_EQ(t.find("GTF"), std::string::npos) << t;
        EXPECT_EQ(t.find("BM"), std::string::npos) << t;   // the picture's bytes are no text
    }
    // The bytes of a picture are drawn as the picture, centred in its cell.
    auto pics = pictures(log);
    ASSERT_EQ(pics.size(), 1u) << log.dump();
    ASSERT_EQ(pics.begin()->first, 3);
    const kit::DrawRecord& p = pics.begin()->second;
    EXPECT_GT(redShare(p), 0.9);
    EXPECT_EQ(p.rect.right - p.rect.left, 8);
    const kit::RECT cell = cellOf(3);
    EXPECT_NEAR((p.rect.left + p.rect.right) / 2, (cell.left + cell.right) / 2, 2);
    // The text forms are the cell's, not the value's: the value stays as stored.
    EXPECT_EQ(cellDisplayText("{\\rtf1 x}"), "<RichText>");
    EXPECT_EQ(cellDisplayText(gtf), "Nota formattata");
    EXPECT_EQ(cellDisplayText("a\tb\r\nc"), "a\tb\r\nc");
    EXPECT_EQ(cellDisplayText(std::string("\0x", 2)), "<binary>");
}

TEST_F(GridCells, ImageColumnsDrawTheirPictureFittedToTheCell) {
    ctb::testing::ScopedTmpDir dir("grid_cells");
    const std::string file = (dir.path() / "logo.bmp").string();
    {
        std::ofstream out(file, std::ios::binary);
        out << bmpBytes(120, 60, 255, 0, 0);
    }
    // Type F: a file name (a missing file and an empty name draw nothing).
    make({Value(file + "   "), Value((dir.path() / "manca.bmp").string()), Value("")}, "F");
    kit::DrawLog log = paintLog(*b);
    auto pics = pictures(log);
    ASSERT_EQ(pics.size(), 1u) << log.dump();
    ASSERT_EQ(pics.begin()->first, 0);
    kit::DrawRecord p = pics.begin()->second;
    EXPECT_GT(redShare(p), 0.9);
    // Scaled down into the cell less 4 pixels, keeping 2:1, centred.
    kit::RECT cell = cellOf(0);
    const int h = p.rect.bottom - p.rect.top, w = p.rect.right - p.rect.left;
    EXPECT_LE(h, cell.bottom - cell.top - 4);
    EXPECT_GE(h, cell.bottom - cell.top - 6);
    EXPECT_NEAR(w, 2 * h, 1);
    EXPECT_NEAR((p.rect.left + p.rect.right) / 2, (cell.left + cell.right) / 2, 2);
    EXPECT_TRUE(log.texts().empty() || log.findText(file) == nullptr);
    for (const std::string& t : log.texts()) EXPECT_EQ(t.find("logo"), std::string::npos) << t;

    // At the left (alignment 0) two pixels in; stretched over the cell less 1 each side.
    b->aCols[0]->nDataBmpAlign = 0;
    p = pictures(paintLog(*b)).begin()->second;
    EXPECT_EQ(p.rect.left, cell.left + 2);
    b->aCols[0]->lBmpStretch = true;
    p = pictures(paintLog(*b)).begin()->second;
    EXPECT_EQ(p.rect.left, cell.left + 1);
    EXPECT_EQ(p.rect.right, cell.right - 1);
    destroy(b);

    // Type P: the picture's bytes; bytes that are no picture draw nothing.
    make({Value(std::string("\x01\x02\x03", 3)), Value(bmpBytes(4, 4, 255, 0, 0))}, "P");
    log = paintLog(*b);
    pics = pictures(log);
    ASSERT_EQ(pics.size(), 1u) << log.dump();
    EXPECT_EQ(pics.begin()->first, 1);
    EXPECT_EQ(pics.begin()->second.rect.right - pics.begin()->second.rect.left, 4);   // never scaled up
    EXPECT_EQ(log.findText("<binary>"), nullptr);
}

}  // namespace
