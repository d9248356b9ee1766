// FreeImage looked up at run time.
#include "print/freeimage.h"

#include <dlfcn.h>

#include <mutex>

#include "kit/msgbox.h"

namespace ctb::print::freeimage {

namespace {

// Opaque handles: only pointers to them pass between this code and the library, so their layout is
// never needed here.
struct FIBITMAP;
struct FIMEMORY;
using ConvertFromRawBits = FIBITMAP* (*)(std::uint8_t*, int, int, int, unsigned, unsigned, unsigned, unsigned, int);
using OpenMemory = FIMEMORY* (*)(std::uint8_t*, std::uint32_t);
using CloseMemory = void (*)(FIMEMORY*);
using SaveToMemory = int (*)(int, FIBITMAP*, FIMEMORY*, int);
using AcquireMemory = int (*)(FIMEMORY*, std::uint8_t**, std::uint32_t*);
using Unload = void (*)(FIBITMAP*);

// Passed as the format argument of saveToMemory in EncodeJpeg.
constexpr int FIF_JPEG = 2;

// One process-wide record of the library. tried makes Load attempt dlopen only once until the
// record is reset, handle stays null unless all six functions resolved, and soname, when set by
// SetLibraryForTest, replaces the two default file names.
struct Library {
    void* handle = nullptr;
    bool tried = false;
    std::string soname;
    ConvertFromRawBits convert = nullptr;
    OpenMemory openMemory = nullptr;
    CloseMemory closeMemory = nullptr;
    SaveToMemory saveToMemory = nullptr;
    AcquireMemory acquireMemory = nullptr;
    Unload unload = nullptr;
};

// A function-local static, so the record exists on first use whatever the order of static
// initialisation.
Library& lib() {
    static Library l;
    return l;
}

std::mutex& loadMutex() {
    static std::mutex m;
    return m;
}

// dlsym's result is cast to the function pointer type F; false when the symbol is absent.
template <class F>
bool sym(void* h, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(h, name));
    return out != nullptr;
}

// Tries libfreeimage.so.3, then libfreeimage.so. With soname set, only soname is tried, once,
// because of the break at the loop's end. A library lacking any of the six functions is closed and
// the next name tried; handle stays null, so EncodeJpeg never calls through pointers left from it.
bool tryLoad(Library& l) {
    const char* names[] = {"libfreeimage.so.3", "libfreeimage.so"};
    for (const char* n : names) {
        const std::string name = l.soname.empty() ? std::string(n) : l.soname;
        // RTLD_NOW resolves the library's symbols at open, so an incomplete install fails here
        // rather than at a later call; RTLD_LOCAL keeps its symbols out of later lookups.
        void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (h && sym(h, "FreeImage_ConvertFromRawBits", l.convert) && sym(h, "FreeImage_OpenMemory", l.openMemory) &&
            sym(h, "FreeImage_CloseMemory", l.closeMemory) && sym(h, "FreeImage_SaveToMemory", l.saveToMemory) &&
            sym(h, "FreeImage_AcquireMemory", l.acquireMemory) && sym(h, "FreeImage_Unload", l.unload)) {
            l.handle = h;
            return true;
        }
        if (h) dlclose(h);
        if (!l.soname.empty()) break;
    }
    return false;
}

}  // namespace

// A failed attempt is remembered: later calls return false without retrying until
// SetLibraryForTest resets the record. The alert is shown only after the lock is released.
bool Load(bool report) {
    bool ok;
    {
        std::lock_guard<std::mutex> lock(loadMutex());
        Library& l = lib();
        if (!l.tried) {
            l.tried = true;
            tryLoad(l);
        }
        ok = l.handle != nullptr;
    }
    if (!ok && report) kit::MSGALERT("Componente FREEIMAGE.DLL non trovato !");
    return ok;
}

bool Loaded() {
    std::lock_guard<std::mutex> lock(loadMutex());
    return lib().handle != nullptr;
}

// Returns an empty string when no library is loaded, when the size is not positive, or when any
// library call fails. Once created, the bitmap is released on every path, after the memory stream
// is closed.
std::string EncodeJpeg(const kit::RgbPicture& p) {
    Library& l = lib();
    if (!l.handle || p.width <= 0 || p.height <= 0) return {};
    // 24 bits a pixel, with red, green and blue masks, rows p.stride bytes apart; the final 1
    // marks the rows as stored top row first.
    FIBITMAP* bmp = l.convert(const_cast<std::uint8_t*>(p.bgr.data()), p.width, p.height, p.stride, 24, 0xFF0000,
                              0x00FF00, 0x0000FF, 1);
    if (!bmp) return {};
    std::string out;
    if (FIMEMORY* mem = l.openMemory(nullptr, 0)) {
        if (l.saveToMemory(FIF_JPEG, bmp, mem, 0)) {
            std::uint8_t* data = nullptr;
            std::uint32_t size = 0;
            // The acquired bytes belong to the memory stream, so they are copied into out before
            // closeMemory frees them.
            if (l.acquireMemory(mem, &data, &size) && data) out.assign(reinterpret_cast<char*>(data), size);
        }
        l.closeMemory(mem);
    }
    l.unload(bmp);
    return out;
}

// Replaces the whole record, clearing tried, handle and the function pointers, so the next Load
// tries soname afresh (the default names when soname is empty).
void SetLibraryForTest(const std::string& soname) {
    std::lock_guard<std::mutex> lock(loadMutex());
    Library& l = lib();
    l = Library();
    l.soname = soname;
}

}  // namespace ctb::print::freeimage
