// Hand-off of the preview's pages to LibreOffice.
#include "print/office.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "controls/image.h"
#include "kit/msgbox.h"
#include "kit/shell.h"
#include "kit/window.h"
#include "print/pdf.h"
#include "print/preview.h"
#include "print/printer.h"

namespace ctb::print {

namespace {

// Standard base64 with = padding: every three input bytes become four characters. A leftover
// single byte gives two characters and "==", two leftover bytes give three characters and "=".
// Example: "ab" (0x61 0x62) gives v = 0x616200 and indices 24, 22, 8, so the output is "YWI=".
std::string base64(const std::string& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Exact output size: (n + 2) / 3 groups of four characters, e.g. 4 bytes give 8 characters.
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // The condition i + 2 < size keeps whole triples only; the 0, 1 or 2 bytes left over are
    // handled below.
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = unsigned(std::uint8_t(in[i])) << 16 | unsigned(std::uint8_t(in[i + 1])) << 8 | std::uint8_t(in[i + 2]);
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += t[(v >> 6) & 63];
        out += t[v & 63];
    }
    if (i + 1 == in.size()) {
        unsigned v = unsigned(std::uint8_t(in[i])) << 16;
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        unsigned v = unsigned(std::uint8_t(in[i])) << 16 | unsigned(std::uint8_t(in[i + 1])) << 8;
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += t[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Namespace declarations shared by both flat documents, spliced into the opening office:document
// tag.
const char* const NS =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " office:version=\"1.2\"";

// The JPEG is embedded inline as base64, so the document needs no separate picture file. anchor
// sets whether the frame sits in the text like a character ("as-char") or at its paragraph.
std::string image(const std::string& jpeg, const std::string& w, const std::string& h, const char* anchor) {
    return std::string("<draw:frame text:anchor-type=\"") + anchor + "\" svg:width=\"" + w + "\" svg:height=\"" + h +
           "\"><draw:image><office:binary-data>" + base64(jpeg) +
           "</office:binary-data></draw:image></draw:frame>";
}

// O_EXCL makes creation fail if the path exists, so an existing file is never overwritten, and
// mode 0600 limits access to the owner. A partial write loops on the remaining bytes; a write
// error or a failed close removes the file.
bool writeFile(const std::string& path, const std::string& data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::string_view rest(data);
    bool ok = true;
    while (!rest.empty() && ok) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) ok = false;
        else rest.remove_prefix(std::size_t(n));
    }
    if (::close(fd) != 0) ok = false;
    if (!ok) ::unlink(path.c_str());
    return ok;
}

}  // namespace

// Pages are A4 in centimetres, with width and height swapped for landscape. Each picture is a
// full-page frame in its own paragraph. Every paragraph but the first uses style P1, whose
// break-before starts a new page, so n pictures give n pages with no blank first page.
std::string FlatTextDocument(const std::vector<std::string>& jpegs, bool landscape) {
    std::string w = landscape ? "29.7cm" : "21cm", h = landscape ? "21cm" : "29.7cm";
    std::string x = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document") + NS +
                    " office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
                    "<office:automatic-styles><style:page-layout style:name=\"pm1\"><style:page-layout-properties"
                    " fo:page-width=\"" + w + "\" fo:page-height=\"" + h + "\" style:print-orientation=\"" +
                    (landscape ? "landscape" : "portrait") +
                    "\" fo:margin-top=\"0cm\" fo:margin-bottom=\"0cm\" fo:margin-left=\"0cm\" fo:margin-right=\"0cm\"/>"
                    "</style:page-layout><style:style style:name=\"P1\" style:family=\"paragraph\">"
                    "<style:paragraph-properties fo:break-before=\"page\"/></style:style></office:automatic-styles>\n"
                    "<office:master-styles><style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\"/>"
                    "</office:master-styles>\n<office:body><office:text>\n";
    for (std::size_t i = 0; i < jpegs.size(); ++i)
        x += std::string(i ? "<text:p text:style-name=\"P1\">" : "<text:p>") + image(jpegs[i], w, h, "as-char") +
             "</text:p>\n";
    x += "</office:text></office:body></office:document>\n";
    return x;
}

// Sizes get one decimal and a pt suffix, e.g. 594.0 becomes "594.0pt". The picture is anchored to
// the paragraph of the only cell.
std::string FlatSpreadsheet(const std::string& jpeg, double widthPt, double heightPt) {
    char w[32], h[32];
    std::snprintf(w, sizeof w, "%.1fpt", widthPt);
    std::snprintf(h, sizeof h, "%.1fpt", heightPt);
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document") + NS +
           " office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">\n"
           "<office:body><office:spreadsheet><table:table table:name=\"Foglio1\"><table:table-row><table:table-cell>" +
           image(jpeg, w, h, "paragraph") +
           "</table:table-cell></table:table-row></table:table></office:spreadsheet></office:body></office:document>\n";
}

// The suite is found before the picture library is loaded or anything is written, and the
// temporary directory exists before any file goes into it. Every page is converted to JPEG before
// either branch runs, and the files stay in the directory for the suite to open.
void ExportToOffice(TPreview& p, OfficeKind kind) {
    const bool word = kind == OfficeKind::Word;
    std::string soffice = kit::FindProgram("soffice");
    if (soffice.empty()) {
        kit::MSGSTOP(word ? "WORD non installato!" : "EXCEL non installato!");
        return;
    }
    // Any result of 32 or less ends the export here, with no message from this function.
    if (controls::LOADFREEIMAGE() <= 32) return;
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, NUL-terminated
    // buffer; hence the vector copy.
    std::string templ = TempBase() + "/contabilita-export-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) {
        kit::MSGSTOP(word ? "Errore durante la creazione del documento Word" : "EXCEL non installato!");
        return;
    }
    const std::string dir = buf.data();
    kit::HCURSOR old = kit::SetCursor(kit::LoadCursor(kit::StdCursor::Wait));
    std::vector<std::string> jpegs;
    // A page that cannot be rendered yields an empty string, which still takes its place in the
    // list.
    for (const auto& f : p.oDevice->aMeta) jpegs.push_back(EMF2JPEG(f));
    std::vector<std::string> argv = {soffice, word ? "--writer" : "--calc"};
    bool ok = true;
    if (word) {
        // The last four characters of the mail file name give way to ".fodt", so that name must be
        // at least four characters long.
        std::string path = dir + "/" + TPreview::MailFileName(p.oDevice->cDocument);
        path.replace(path.size() - 4, 4, ".fodt");
        // Any orientation other than 1 is treated as landscape.
        ok = writeFile(path, FlatTextDocument(jpegs, p.oDevice->GetOrientation() != 1));
        argv.push_back(path);
    } else {
        auto first = kit::ReadEmf(p.oDevice->aMeta.front());
        // Every spreadsheet uses the first page's bounds times 0.2 as its size in points, e.g.
        // right 2970 and bottom 4200 give 594.0 x 840.0 pt. When the first page cannot be read,
        // both are 0.
        double w = first ? first->header.bounds.right * 0.2 : 0, h = first ? first->header.bounds.bottom * 0.2 : 0;
        // Stops at the first failed write. That file's path is still appended, but ok is then
        // false, so the suite is never started.
        for (std::size_t i = 0; i < jpegs.size() && ok; ++i) {
            std::string path = dir + "/pagina" + std::to_string(i + 1) + ".fods";
            ok = writeFile(path, FlatSpreadsheet(jpegs[i], w, h));
            argv.push_back(path);
        }
    }
    // The cursor is restored before the suite is started, falling back to the arrow when no cursor
    // was set before.
    kit::SetCursor(old ? old : kit::LoadCursor(kit::StdCursor::Arrow));
    // RunProgram runs only when every file was written; either failure gives the same message.
    if (!ok || kit::RunProgram(argv) != kit::ShellResult::Ok)
        kit::MSGSTOP(word ? "Errore durante la creazione del documento Word" : "EXCEL non installato!");
}

}  // namespace ctb::print
