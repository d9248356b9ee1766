// TRFile: the text-file device of a report.  A report given an output file
// and neither the printer nor the screen draws here instead of on a
// TPrinter: every page is a grid of characters, texts are written in their
// cells and rules and grid lines become box-drawing characters (single and
// double horizontal lines, vertical lines and their junctions).  The file
// is in code page 437, CR LF line ends, a form feed before every page but
// the first.
//
// Units: two per character across (a rule or grid line may start or end in
// the middle of a cell, as half a column gap), ten per line down (a rule
// sits in the middle of its line).  The page is A4 at 10 characters and 6
// lines per inch: 82 x 70 characters upright, 116 x 49 turned.
//
// The file is written whole by End: under a hidden temporary name in its
// folder, flushed to disk and renamed into place, so an interrupted or
// failed report never leaves part of a file under the name (an older file
// of that name stays as it was).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rt/result.h"

namespace ctb::report {

class TRFile {
public:
    static constexpr int kUnitsPerChar = 2;
    static constexpr int kUnitsPerLine = 10;
    static constexpr int kCharsPerInch = 10;
    static constexpr int kLinesPerInch = 6;

    // The file name is in the program's code page (Windows-1252).
    static std::shared_ptr<TRFile> New(const std::string& file);

    std::string cFile;

    // ---- the device's measures (in its units) -------------------------------------------------
    int nHorzRes() const { return Columns() * kUnitsPerChar; }
    int nVertRes() const { return Lines() * kUnitsPerLine; }
    int nLogPixelX() const { return kCharsPerInch * kUnitsPerChar; }
    int nLogPixelY() const { return kLinesPerInch * kUnitsPerLine; }
    int Columns() const { return lLandscape_ ? 116 : 82; }
    int Lines() const { return lLandscape_ ? 49 : 70; }
    int GetOrientation() const { return lLandscape_ ? 2 : 1; }
    void SetLandscape() { lLandscape_ = true; }
    // Paper size in millimetres, {width, height}.
    std::pair<double, double> GetPhySize() const;
    // Width of a text (code page bytes: one character each).
    static int TextWidth(const std::string& text) { return int(text.size()) * kUnitsPerChar; }

    // ---- pages and drawing -------------------------------------------------------------------------
    void StartPage();
    void EndPage();
    // A text at (row, col); with a width, aligned in it (0 left, 1 right,
    // 2 centred) and cut to it.  cp850 says the text is in code page 850
    // (an OEM font's), else it is Windows-1252.
    void Say(int row, int col, const std::string& text, int width, int pad, bool cp850);
    // A horizontal or a vertical line (other slopes draw nothing).  Two
    // horizontal lines at different heights of one text line make a double
    // rule there.
    void Line(int top, int left, int bottom, int right);
    // Writes the file.  A failure is told with the file's name and nothing
    // is left under it.
    Status End();

    // The text of the pages made so far, in code page 437 (what End writes).
    std::string Text() const;

private:
    struct Cell {
        char ch = 0;             // a text character (code page 437), 0: none
        uint8_t lines = 0;       // line parts through the cell (kLeft ... kDouble)
        int8_t hAt = -1;         // height in the line of its first horizontal line
    };
    enum : uint8_t { kLeft = 1, kRight = 2, kUp = 4, kDown = 8, kDouble = 16 };
    std::vector<std::vector<Cell>> page_;
    std::vector<std::string> pages_;
    bool lLandscape_ = false;
    bool lOpen_ = false;
    bool ended_ = false;
    Cell* at(int line, int col);
    std::string pageText() const;
};

// The code page 437 byte of a Unicode character: Italian capitals with an
// accent 437 lacks become their plain letter, anything else without a
// place '?'.
char toCp437(char32_t c);

}  // namespace ctb::report
