// The preview's pages handed to the office suite (LibreOffice): a text
// document with one page picture per page, or one spreadsheet per page with
// the page as a picture; the suite opens them.
#pragma once

#include <string>
#include <vector>

namespace ctb::print {

class TPreview;

enum class OfficeKind { Word, Excel };

// Reports "WORD non installato!" / "EXCEL non installato!" when the suite
// is missing.
void ExportToOffice(TPreview& preview, OfficeKind kind);

// The documents themselves (flat OpenDocument XML): the text document has
// every picture on a page of its own, margins 0; a spreadsheet has one
// picture of widthPt x heightPt points at the first cell.
std::string FlatTextDocument(const std::vector<std::string>& jpegs, bool landscape);
std::string FlatSpreadsheet(const std::string& jpeg, double widthPt, double heightPt);

}  // namespace ctb::print
