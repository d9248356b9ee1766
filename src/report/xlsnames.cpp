/*
 * Turns a display picture into a spreadsheet number mask, and a report name into a cleaned,
 * upper-case ".XLS" file name, using text operations only.
 */
#include "report/xlsnames.h"

#include <cctype>

#include "rt/text.h"

namespace ctb::report {

std::string CHANGEPICTURE(std::string_view picture, char type) {
    switch (type) {
    case 'N': {
        const std::string p = alltrim(picture);
        size_t dot = p.find('.');
        if (dot == std::string_view::npos) return "#,##0";
        // For "999.99" the dot is at 3 and the size is 6, so two zeros give "#,##0.00".
        return "#,##0." + std::string(p.size() - dot - 1, '0');
    }
    case 'D': return "dd/mm/yyyy";
    default: return "General";
    }
}

std::string xlsFileName(std::string_view rawName) {
    std::string name = alltrim(rawName);
    size_t dash = name.find(" - ");
    // "Sales - 2" keeps only "Sales".
    if (dash != std::string::npos) name = alltrim(name.substr(0, dash));
    std::string out;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == ':' || c == '/' || c == '"' || c == '\\' || u < 0x20 || u == 0x7F) continue;
        out += c == ' ' ? '_' : static_cast<char>(std::toupper(u));
    }
    while (!out.empty() && out.front() == '.') out.erase(0, 1);
    return out + ".XLS";
}

}  // namespace ctb::report
