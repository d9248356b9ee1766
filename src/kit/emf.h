// Page files: enhanced metafiles (EMF) recorded from what is drawn on a
// context, read back as drawing records, and played on any context (the
// screen, a printer, an image).
//
// The files are standard EMF: a header whose bounds (bytes 8-23) are the
// page in device units of the reference device -- right edge at byte 16,
// bottom edge at byte 20 -- and whose frame is the page in hundredths of a
// millimetre; then object, state, text (EMR_EXTTEXTOUTW with the advance of
// every character, so a page plays with the metrics it was recorded with)
// and shape records; EMR_EOF last.  Outside readers open them.
//
// Texts are kept as the bytes drawn: an OEM-charset font's text is code
// page 850, any other Windows-1252; the file holds them as UTF-16 and the
// reader gives the same bytes back.
//
// Everything here runs on the user-interface thread, except ReadEmf and
// RenderEmf, which touch no handle and may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/gdi.h"
#include "kit/gdi_record.h"

namespace ctb::kit {

struct HENHMETAFILE__;
using HENHMETAFILE = HENHMETAFILE__*;

struct EmfHeader {
    RECT bounds;           // device units of the reference device
    RECT frame;            // hundredths of a millimetre
    SIZE device;           // reference device size, device units
    SIZE millimeters;      // reference device size, millimetres
    std::string description;  // UTF-8
    std::uint32_t bytes = 0;
    std::uint32_t records = 0;
};

struct EmfPage {
    EmfHeader header;
    std::vector<DrawRecord> records;
};

// ---- recording --------------------------------------------------------------------------

// Opens a recording context for a new page file.  The file is created at
// once and exclusively (an existing file of that name is an error), private
// to the user (mode 0600).  The page takes the reference device's size and
// capabilities (a printer context; 0 = the screen); frame, in hundredths of
// a millimetre, defaults to the whole reference page.  Null when the file
// cannot be created.
HDC CreateEnhMetaFile(HDC reference, const std::string& path, const RECT* frame, std::string_view description);
// Ends the recording and writes the file.  Null when writing failed; the
// file is then removed.  The context is deleted either way.
HENHMETAFILE CloseEnhMetaFile(HDC dc);
// A page file read from disk; null when it is missing or not a valid EMF.
HENHMETAFILE GetEnhMetaFile(const std::string& path);
BOOL DeleteEnhMetaFile(HENHMETAFILE mf);
bool GetEnhMetaFileHeader(HENHMETAFILE mf, EmfHeader* header);
// The page's drawing records (device units of the recording), or null.
const EmfPage* EnhMetaFilePage(HENHMETAFILE mf);

// Plays the page stretched to rect (logical units of dc).  Texts keep the
// advances they were recorded with, scaled.
BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE mf, const RECT* rect);

// ---- files without handles ------------------------------------------------------------------

// Writes a page file from records (what a recording context collects).
// The file must not exist.  On failure the error text is set and no file
// is left.
bool WriteEmf(const std::string& path, const EmfPage& page, std::string* error = nullptr);
// Reads a page file.  Nothing (and an error text) when it is missing,
// truncated or not an EMF.
std::optional<EmfPage> ReadEmf(const std::string& path, std::string* error = nullptr);

// A page rendered on a white picture of width x height pixels, 24-bit
// rows top-down (blue, green, red per pixel, rows padded to 4 bytes as a
// device-independent bitmap has them).  Thread-safe: the PDF writer renders
// several pages at once.
struct RgbPicture {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> bgr;
};
std::optional<RgbPicture> RenderEmf(const EmfPage& page, int width, int height);
// The same into a picture whose memory is used again (a worker rendering
// page after page touches no fresh memory).
bool RenderEmfInto(const EmfPage& page, int width, int height, RgbPicture& out);

// Whether a page draws in shades of grey only: every colour it names is
// grey and it holds no pictures, gradients or controls' edges.
bool EmfIsGrey(const EmfPage& page);
// Such a page rendered one byte a pixel (the level of grey, rows padded to
// 4 bytes): the same pixels as the colour picture's, a third of the memory.
// False when the page is not grey or cannot be rendered.
struct GreyPicture {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> grey;
};
bool RenderEmfGreyInto(const EmfPage& page, int width, int height, GreyPicture& out);

// Runs `work` on `workers` threads of the drawing engine's own pool at once
// and returns when every one has returned.  Pages rendered there are drawn
// whole on their thread: the engine hands no part of a large fill to other
// threads of its pool (it would from any other thread), so the workers do
// not wait on one another's fills.
void RunOnPaintThreads(std::size_t workers, const std::function<void()>& work);

}  // namespace ctb::kit
