// The list print of a register: what printListColumns and the registers' own list
// prints hand to the printer: the report engine, unless a printer of these
// lists is installed (setListPrinter).
// Routine codes: BRW_REPORT -> printListColumns.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "registers/register.h"

namespace ctb::registers {

struct ListReport {
    std::string name;                 // document name (the window's title)
    std::string title1, title2;       // title lines
    std::string headerLeft;           // "Data: " + today
    struct Column {
        std::string header;           // "\r" separates the heading's lines
        int chars = 10;               // width in characters
        bool right = false;           // right-aligned
    };
    std::vector<Column> columns;
    // The next line's cells; false when there is none.
    std::function<bool(std::vector<std::string>& cells)> nextLine;
    // The closing total line's cells (a balance, the period's totals),
    // printed as the report's totals are: below a rule, apart from the last
    // line.  Empty: none.
    std::vector<std::string> total;
};

// Reads every line now and hands them out again from memory, so that the
// list they come from can go back to its record before the print (or its
// preview, which stays open) runs.
void bufferLines(ListReport& r);

// Prints or previews a list; false when no printer or report could be opened.
using ListPrinter = std::function<bool(const ListReport&, bool preview)>;
// Installs the printer of the lists; the previous one is returned.
ListPrinter setListPrinter(ListPrinter p);
bool printList(const ListReport& r, bool preview);
// The list through the report engine (used unless another printer is
// installed).
bool reportList(const ListReport& r, bool preview);

// "Data: " + today, and the footer text of a page.
std::string reportDate();
std::string pageFooter(int page);

// The title lines of a list: the installation's business name and the
// window's title when "CONFIG.MEM" exists, else the title alone.
void listTitles(const std::string& windowTitle, std::string& title1, std::string& title2);

// The list print of a typed register: one column per column of its list
// (heading, width in characters), the lines from the register's domain
// (records::listLines, from the first record), titled with the window's
// title; the list is back on its record while the print runs.  False when
// no print device could be opened.
bool printRegister(const DescPtr& d, const records::RegisterDef& def, bool lPreview);

// The list print of the given list columns (numbers from 1).  False when
// no print device could be opened.
bool printListColumns(const DescPtr& d, bool lPreview, const std::vector<int>& aColumns);

}  // namespace ctb::registers
