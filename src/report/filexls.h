// TFileXLS: one worksheet file in the BIFF2 record format, written record by
// record: the header (calculation settings, code page, four fonts, number
// formats), column widths and cells, window and print settings, page breaks,
// protection and the end record.  With the open-on-close option the finished
// file is handed to the program associated with it.
//
// The file is written under a temporary name in the destination folder and
// renamed into place by End, so a failed or abandoned export never leaves a
// partial file under the final name.
//
// Texts reach the writer in the code page they are held in (850 for the
// program's own texts, the default, or 1252); the file holds them in
// Windows-1252 and says so in a CODEPAGE record, so accented letters read
// right in every spreadsheet program.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kit/shell.h"
#include "kit/types.h"
#include "report/xlsformula.h"
#include "rt/value.h"

namespace ctb::report {

// The process-wide registries whose entries go into every file's header.
// XLSFONT and XLSFORMAT answer the position (from 1) of an equal entry,
// appending one when there is none.
int XLSFONT(const std::string& face = "Arial", int points = 10, bool bold = false, bool italic = false,
            bool underline = false, bool strikeOut = false);
int XLSFORMAT(const std::string& format = "0");
void XLSCLSFONT();
void XLSCLSFORMAT();
struct XlsFontEntry {
    int height = 200;   // twentieths of a point
    bool bold = false, italic = false, underline = false, strikeOut = false;
    std::string face = "Arial";
    friend bool operator==(const XlsFontEntry&, const XlsFontEntry&) = default;
};
const std::vector<XlsFontEntry>& xlsFonts();
const std::vector<std::string>& xlsFormats();

// The attributes of one cell.
struct XlsAttr {
    bool hidden = false;   // formula hidden
    bool locked = false;
    int font = 0;          // 0..3 (anything above 3 shows as font 3)
    int format = 0;        // 0 = "General", n = the n-th registered format
    bool shaded = false;
    int border = 0;        // 8 left, 16 right, 32 top, 64 bottom
    int align = 0;         // 0 general, 1 left, 2 centred, 3 right
};

// Border bits and alignments.
inline constexpr int kXlsBorderLeft = 8, kXlsBorderRight = 16, kXlsBorderTop = 32, kXlsBorderBottom = 64;
inline constexpr int kXlsAlignGeneral = 0, kXlsAlignLeft = 1, kXlsAlignCenter = 2, kXlsAlignRight = 3;

class TFileXLS {
public:
    TFileXLS() = default;
    ~TFileXLS();   // an unfinished file is removed
    TFileXLS(const TFileXLS&) = delete;
    TFileXLS& operator=(const TFileXLS&) = delete;

    // Creates the file (an existing one is replaced when End succeeds) and
    // writes the header.  An empty name is a new temporary file name +
    // ".xls".  False when the file cannot be created or the header cannot be
    // described (more than 63 number formats); the error has been raised.
    bool New(const std::string& name = "", bool autoCalc = true, int iterations = 0, bool protect = false,
             bool autoexec = false, kit::HWND owner = nullptr);

    // One cell chosen by the value's type (a callable is evaluated first).
    void Say(int row, int col, const Value& value, const XlsAttr& attr = {});
    void Blank(int row, int col, const XlsAttr& attr = {});
    void Number(int row, int col, const Decimal& value, const XlsAttr& attr = {});
    void Number(int row, int col, double value, const XlsAttr& attr = {});
    void String(int row, int col, std::string_view text, const XlsAttr& attr = {});
    void _Date(int row, int col, Date date, const XlsAttr& attr = {});
    void Boolean(int row, int col, bool value, const XlsAttr& attr = {});
    void Error(int row, int col, int code, const XlsAttr& attr = {});
    // A formula compiled from program text; names resolve through oValues.
    void Formula(int row, int col, double current, bool recalc, std::string_view text, const XlsAttr& attr = {});
    void Note(int row, int col, std::string_view text);
    void _Row(int row, double height = 12.75);
    void _Col(int first, int last = 0, double width = 10.71, bool hidden = false);

    void SetDisplay(int top = 0, int left = 0, int bottom = 200, int right = 300, bool hidden = false,
                    bool showFormulas = false, bool showGrid = true, bool showHeadings = true,
                    bool hideZeros = false);
    void SetPrinter(std::string_view header = "", std::string_view footer = "", double left = 0.75,
                    double right = 0.75, double top = 1.0, double bottom = 1.0, bool printHeadings = false,
                    bool printGrid = false);
    // kind "HORIZONTAL" (row numbers) or "VERTICAL" (column numbers).
    void AddBreak(std::string_view kind, std::span<const int> numbers);
    void AddBreak(std::span<const int> numbers) { AddBreak("HORIZONTAL", numbers); }

    // Closing records; the file takes its final name and, with the open
    // option, is opened with its program.  True when the file is complete.
    bool End();

    // The shared prefix of every cell record.
    std::string PutCoors(int row, int col) const;
    std::string PutAttributes(const XlsAttr& attr, int extra = 0) const;

    // Data.
    std::string cName;
    bool lProtect = false;
    bool lAutoexec = false;
    kit::HWND oWnd = nullptr;
    std::vector<int> aHBreaks, aVBreaks;
    int nCodePage = 850;            // code page of the texts handed in (850 or 1252)
    XlsValues oValues;              // the program's values a formula may name
    kit::ShellResult nShellResult = kit::ShellResult::Ok;

    bool isOpen() const { return fd_ >= 0; }
    bool failed() const { return failed_; }

private:
    void record(uint16_t type, std::string_view data);
    bool cellInRange(int row, int col);
    std::string fileText(std::string_view text) const;   // code page and length
    void flush();
    void abandon();

    int fd_ = -1;
    std::string tmpName_;
    std::string buf_;
    bool failed_ = false;
};

// Raises a writer error (subsystem "FileXLS") through the error handler.
// Codes 1-3 as the file format's own; 4 onwards are the writer's limits and
// file errors.  Answers the handler's answer.
enum XlsErrorCode {
    kXlsNoFunction = 1,     // "Non defined XLS function"
    kXlsSyntax = 2,         // "Formula syntactic error"
    kXlsType = 3,           // "Data type XLS no support"
    kXlsTooManyFormats = 4,
    kXlsNoValue = 5,        // a name the formula table does not hold
    kXlsCreate = 6,
    kXlsWrite = 7,
    kXlsFormulaLength = 8,
    kXlsOutOfSheet = 9,
};
ErrorAnswer XLSGENERROR(int code, const std::string& operation, const std::string& fileName = "",
                        int osCode = 0);

}  // namespace ctb::report
