// The PDF writer: image-only PDF 1.3 documents, one JPEG picture of each
// page file stretched over one A4 page.
//
// The file is laid out object by object from fixed templates, every line
// ending in CR LF: page k (from 1) uses objects 5k-3 (page), 5k-2
// (resources), 5k-1 (content stream), 5k (its length) and 5k+1 (picture);
// Close adds one more page group without a picture (not in the page tree),
// then the page tree (object 1), the document information, the catalogue,
// the outline root, the cross-reference table and the trailer.
//
// A page whose picture cannot be made stops the export: the writer never
// leaves a file whose page tree disagrees with its pages.  A file that
// cannot be created or written is reported and removed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/types.h"
#include "kit/emf.h"
#include "rt/date.h"

namespace ctb::print {

class TPrinter;

struct PagePicture;

class PDFWRITER {
public:
    double nPageWidth = 595.0;
    double nPageHeight = 842.0;
    int nPage = 0;
    int nObject = 1;
    int nNextObj = 5;
    long nDocLen = 0;
    std::string cKids;
    std::vector<long> aRefs;
    int nImageAt = 0;

    // Creates (or empties) the file and writes the header.  Null, with the
    // reason in *error, when the file cannot be created.
    static std::unique_ptr<PDFWRITER> New(const std::string& path, const std::string& orientation = "P",
                                          std::string* error = nullptr);
    ~PDFWRITER();
    PDFWRITER(const PDFWRITER&) = delete;
    PDFWRITER& operator=(const PDFWRITER&) = delete;

    // One page from its page file.  False when its picture cannot be made
    // or the file cannot be written (see error()).
    bool AddMeta(const std::string& pageFile);
    // Every page file, in order; pictures are made on all processors at
    // once, a few pages ahead of the writing.
    bool AddMetas(const std::vector<std::string>& pageFiles);
    // One page group from the JPEG bytes (empty: a group without picture).
    bool WritePage(const std::string& jpeg);
    bool WritePage(const PagePicture& picture);
    // Writes the tail and closes the file; the creation time is now.
    bool Close();
    bool Close(const Timestamp& created);
    // Ends a failed export: closes and removes the file.
    void Abort();

    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    PDFWRITER() = default;
    bool put(const std::string& bytes);
    bool fail(const std::string& why);

    int fd_ = -1;
    std::string path_;
    std::string error_;
    long streamLen_ = 0;
};

// Page pictures: 240 dots per inch keep text sharp at 100 % and in print;
// quality 75, optimised Huffman tables.
inline constexpr int kPagePictureDpi = 240;
inline constexpr int kPageJpegFlags = 75 | 0x20000;
// The picture size of a page (pixels) from its frame.
std::pair<int, int> PagePictureSize(const kit::EmfHeader& header);

// The JPEG bytes of a page file: the page rendered at kPagePictureDpi on
// white, grey when it has no colour.  Empty when it cannot be made.
std::string EMF2JPEG(const std::string& pageFile);

// Colour components of a JPEG picture (1 grey, 3 colour), 0 when unknown.
int JpegComponents(const std::string& jpeg);

// The picture of a page as the PDF holds it: a JPEG (a page with colour),
// or grey rows compressed without loss (a page without colour).  A page of
// text (black on white, a few pixels of grey at the letters' edges) keeps
// four shades of grey: its letters stay smooth and sharp and it takes a
// few tens of kilobytes, where a JPEG of it takes hundreds; a grey page
// with shaded areas keeps 256 shades.
struct PagePicture {
    std::string bytes;     // empty: no picture
    int width = 0, height = 0;
    bool jpeg = true;      // else zlib-compressed grey rows (FlateDecode)
    int components = 3;    // 1 grey, 3 colour
    int bits = 8;          // bits per component: 8, or 2 for a page of text
};
PagePicture PagePictureOf(const std::string& pageFile);

// Width and height of a JPEG picture, read from its start-of-frame segment;
// nothing when the data holds none.
std::optional<std::pair<int, int>> JpegSize(const std::string& jpeg);

// Saves pages as PDF.  Asks for the file name when none is given ("Export
// PDF"); the extension becomes ".pdf".  open: whether to open the file
// afterwards (nothing: ask "Visualizzare <name> (S/N) ?").  pages: the page
// files (default: every page of the printer).  Answers the file written, or
// nothing.
std::optional<std::string> KTSAVEPREVIEWTOPDF(const std::shared_ptr<TPrinter>& printer,
                                              const std::string& fileName = {},
                                              std::optional<bool> open = std::nullopt,
                                              const std::optional<std::vector<std::string>>& pages = std::nullopt,
                                              kit::HWND owner = nullptr);

}  // namespace ctb::print
