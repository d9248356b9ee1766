// TXReport: the report every report command makes.  Besides printing and
// previewing it can play its whole rendering into another target: TRepXLS
// writes it as one spreadsheet worksheet (page header and titles, column
// titles, data lines, group headers, footers and totals, final totals) with
// fonts, number formats, alignments and borders, and opens the file.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/filexls.h"
#include "report/report.h"

namespace ctb::report {

class TRepXLS;

// The number a cell shows as text, when it is an amount: text under a
// numeric picture, or, with no picture in a right-aligned column, text
// written as an amount the Italian way ("10.000,00", "-5,50").
std::optional<Decimal> ShownAmount(const Value& v, const std::string& picture, bool rightAligned);

class TXReport : public TReport {
public:
    bool lExport = false;
    std::shared_ptr<TRepXLS> oEXPORT;
    RptFn bPreInit;   // run before every run (preview, print, export)

    static std::shared_ptr<TXReport> New(const RptArgs& a = {});

    void Activate(const ActivateArgs& a = {}) override;
    void Play() override;
    void ColTitle() override;
    void Stabilize() override;
    void StartLine(int height = 0, bool separator = false) override;
    void EndLine(int height = 0) override;
    void StartGroup(int n) override;
    void EndGroup(int n) override;
    void StartPage() override;
    void EndPage() override;
    void TotalLine(int kind, int position) override;
    void Say(int col, const Value& value, int font = 1, int pad = kPadLeft, int row = -1,
             const std::string& picture = {}) override;
    void SayBitmap(double row, double col, const std::string& bitmap, double width, double height,
                   int unit = 1) override;
    void Box(double top = 0.2, double left = 0.2, double bottom = 5, double right = 5, int pen = 1,
             int unit = 1) override;
    void Line(double top = 0.2, double left = 0.2, double bottom = 5, double right = 5, int pen = 1,
              int unit = 1) override;
    void Shadow(int height) override;
    void Grid(int height = -1, int row = -1) override;

    // The export, into the file the user chooses (proposed: a name made
    // from cName in the user's documents folder); nothing when cancelled.
    bool ExportsData() const override { return true; }
    void SaveXLS() override;
    void SaveDOC() {}
    // The file the last export wrote (empty before).
    std::string cLastExport;

protected:
    TXReport() = default;
};

class TRepXLS {
public:
    TXReport* oRpt = nullptr;
    std::unique_ptr<TFileXLS> oXls;
    std::string cFile = "MyFile.xls";
    std::vector<int> aFont;
    std::vector<std::pair<int, std::string>> aFormat;
    int nRow = 0;

    // Prepares the export of the report and creates the file (false: it
    // could not be created; the writer has reported why).
    static std::shared_ptr<TRepXLS> New(TXReport& report, const std::string& file);
    // Plays the report into the file and closes it (true: complete).
    bool Save();

    int cFormat(const std::string& picture, char type) const;
    // The format of amounts a list shows as text.
    int amountFormat() const;
    int cFont(int index) const;
    // cFont, with the writer's code page set to that font's.
    int useFont(int index);

    void FormatColumns();
    void SayHeader();
    void SayTitle();
    void ColTitle();
    void Play();
    void StartGroup(int n);
    void EndGroup(int n);
    void TotalGroup(TRGroup& g, int border = 0);
    void SayData(int col, int line);
    void StartLine(int height, bool separator);
    void EndLine(int height);
    void StartPage();
    void EndPage();
    void PageTotal(int border = kXlsBorderTop);
    void Say(int col, const Value& value, int font, int pad, const std::string& picture);
    void Stabilize();
    void TotalLine(int, int) {}

    // Spreadsheet alignment of a report alignment (1 left, 2 right, 3 centred).
    static int Align(int pad);

private:
    bool created_ = false;
};

// The value type letter of a value for CHANGEPICTURE: C, N, D or L.
char ValueTypeOf(const Value& v);

}  // namespace ctb::report
