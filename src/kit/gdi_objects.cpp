// The GDI object table, object creation and deletion, stock objects,
// regions.
#include <QGuiApplication>

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>

#include "kit/gdi_p.h"

namespace ctb::kit {
namespace gdi {

namespace {

struct Table {
    // hashed: every drawing call looks its context and objects up here
    std::unordered_map<std::uintptr_t, std::shared_ptr<Object>> objects;
    // Ids start high and step by 4, so a handle never looks like a small
    // number, a null or a pointer to something else.
    std::uintptr_t next = 0x10000;
    // Six handles looked up lately, the oldest taken replaced by the next
    // one found in the table (a printed text asks for its context, its font
    // and the font it replaces, and a text aligned to its right for the
    // printer's context and the font that one had as well): table entries
    // stay where they are until erased, and an erased one is dropped from
    // here too.
    struct Seen {
        std::uintptr_t handle = 0;
        const std::shared_ptr<Object>* object = nullptr;
    };
    Seen seen[6];
    std::size_t oldest = 0;   // the next place of `seen` to take
    // Clears every cache entry for the handle, so a pointer into an erased map node is never
    // handed out.
    void forget(std::uintptr_t handle) {
        for (Seen& e : seen)
            if (e.handle == handle) e = Seen{};
    }
};

// A function-local static: one table for the process, created on first use.
Table& table() {
    static Table t;
    return t;
}

}  // namespace

// The id is also stored in the object, so the object knows its own handle. For example, the first
// id is 0x10000 and the next is 0x10004.
std::uintptr_t addObject(std::shared_ptr<Object> obj) {
    auto& t = table();
    std::uintptr_t id = t.next;
    t.next += 4;
    obj->handle = id;
    t.objects[id] = std::move(obj);
    return id;
}

// Checks the six-entry cache first, skipping null. On a miss it searches the map and puts the hit
// in the oldest slot, cycling through 0 to 5. The pointer into the map stays valid until that
// entry is erased, because unordered_map does not move elements on rehash.
const std::shared_ptr<Object>* objectOf(const void* handle) {
    auto& t = table();
    const auto h = reinterpret_cast<std::uintptr_t>(handle);
    if (h != 0)
        for (const Table::Seen& e : t.seen)
            if (e.handle == h) return e.object;
    auto it = t.objects.find(h);
    if (it == t.objects.end()) return nullptr;
    t.seen[t.oldest] = Table::Seen{h, &it->second};
    t.oldest = (t.oldest + 1) % std::size(t.seen);
    return &it->second;
}

// Returns a shared copy of the object, or null for an unknown handle.
std::shared_ptr<Object> findObject(const void* handle) {
    const std::shared_ptr<Object>* o = objectOf(handle);
    return o ? *o : nullptr;
}

// Zeroing the handle marks the object as out of the table, while holders such as contexts still
// keep it alive.
void removeObject(const void* handle) {
    auto& t = table();
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.objects.end()) return;
    t.forget(it->first);
    it->second->handle = 0;
    t.objects.erase(it);
}

namespace {

// Fields not set here keep their LOGFONT defaults, and any id not listed gets the system font
// settings.
LOGFONT stockLogFont(int which) {
    LOGFONT lf;
    switch (which) {
    case OEM_FIXED_FONT:
        lf.lfHeight = 12;
        lf.lfCharSet = OEM_CHARSET;
        lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        lf.lfFaceName = "Terminal";
        break;
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT:
        lf.lfHeight = 13;
        lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        lf.lfFaceName = "Courier";
        break;
    case ANSI_VAR_FONT:
    case DEFAULT_GUI_FONT:
        lf.lfHeight = -11;
        lf.lfFaceName = "MS Sans Serif";
        break;
    default:  // SYSTEM_FONT, DEVICE_DEFAULT_FONT
        lf.lfHeight = 16;
        lf.lfWeight = FW_BOLD;
        lf.lfFaceName = "System";
        break;
    }
    return lf;
}

// Marks the object stock before registering it, so DeleteObject never erases it from the table.
template <class T>
std::shared_ptr<T> markStock(std::shared_ptr<T> o) {
    o->stock = true;
    addObject(o);
    return o;
}

}  // namespace

// operator[] inserts an empty slot on the first request for an id, and the check fills it, so each
// stock font is built once and shared afterwards.
std::shared_ptr<FontObj> stockFont(int which) {
    static std::map<int, std::shared_ptr<FontObj>> fonts;
    auto& f = fonts[which];
    if (!f) {
        auto o = std::make_shared<FontObj>();
        o->lf = stockLogFont(which);
        o->qfont = makeQFont(o->lf);
        f = markStock(o);
    }
    return f;
}

// Every stock pen is one pixel wide. NULL_PEN gets the null style, WHITE_PEN is white, and any
// other id is solid black.
std::shared_ptr<PenObj> stockPen(int which) {
    static std::map<int, std::shared_ptr<PenObj>> pens;
    auto& p = pens[which];
    if (!p) {
        auto o = std::make_shared<PenObj>();
        o->lp.lopnWidth.x = 1;
        o->lp.lopnStyle = which == NULL_PEN ? PS_NULL : PS_SOLID;
        o->lp.lopnColor = which == WHITE_PEN ? RGB(255, 255, 255) : 0;
        p = markStock(o);
    }
    return p;
}

// The brush id itself indexes greys, so every id except NULL_BRUSH must be 0 to 4; at() throws
// std::out_of_range for any other.
std::shared_ptr<BrushObj> stockBrush(int which) {
    static std::map<int, std::shared_ptr<BrushObj>> brushes;
    auto& b = brushes[which];
    if (!b) {
        auto o = std::make_shared<BrushObj>();
        static const std::array<COLORREF, 5> greys = {RGB(255, 255, 255), RGB(192, 192, 192),
                                                      RGB(128, 128, 128), RGB(64, 64, 64), 0};
        if (which == NULL_BRUSH) {
            o->lb.lbStyle = BS_NULL;
        } else {
            o->lb.lbStyle = BS_SOLID;
            o->lb.lbColor = greys.at(std::size_t(which));
        }
        b = markStock(o);
    }
    return b;
}

// The image is moved into a shared QImage, which memory surfaces draw into directly.
std::shared_ptr<BitmapObj> newBitmapObj(QImage image, bool mono) {
    auto o = std::make_shared<BitmapObj>();
    o->image = std::make_shared<QImage>(std::move(image));
    o->mono = mono;
    return o;
}

HBITMAP makeBitmap(QImage image, bool mono) {
    return toHandle<HBITMAP>(addObject(newBitmapObj(std::move(image), mono)));
}

// Default caps come from size(). Millimetres assume 96 dpi, so a 960-pixel width reports 254 mm.
// Other indexes go to screenCaps.
int Surface::caps(int index) const {
    QSize s = size();
    switch (index) {
    case HORZRES: case PHYSICALWIDTH: return s.width();
    case VERTRES: case PHYSICALHEIGHT: return s.height();
    case HORZSIZE: return s.width() * 254 / 960;  // 96 pixels per inch
    case VERTSIZE: return s.height() * 254 / 960;
    default: return screenCaps(index);
    }
}

// True only when the application object is a QGuiApplication or a subclass, and false when there
// is none.
bool guiAvailable() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace gdi

using namespace gdi;

// The three style flags are reduced to 0 or 1, and the other DWORDs are truncated to a byte. The
// face name keeps at most LF_FACESIZE - 1 characters.
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight,
                 DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                 DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                 DWORD pitchAndFamily, std::string_view faceName) {
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = BYTE(italic ? 1 : 0);
    lf.lfUnderline = BYTE(underline ? 1 : 0);
    lf.lfStrikeOut = BYTE(strikeOut ? 1 : 0);
    lf.lfCharSet = BYTE(charSet);
    lf.lfOutPrecision = BYTE(outPrecision);
    lf.lfClipPrecision = BYTE(clipPrecision);
    lf.lfQuality = BYTE(quality);
    lf.lfPitchAndFamily = BYTE(pitchAndFamily);
    lf.lfFaceName = std::string(faceName.substr(0, LF_FACESIZE - 1));
    return CreateFontIndirect(lf);
}

// Applies the same face-name limit to a caller's LOGFONT. The QFont is built once, at creation.
HFONT CreateFontIndirect(const LOGFONT& lf) {
    auto o = std::make_shared<FontObj>();
    o->lf = lf;
    if (o->lf.lfFaceName.size() >= std::size_t(LF_FACESIZE)) o->lf.lfFaceName.resize(LF_FACESIZE - 1);
    o->qfont = makeQFont(o->lf);
    return toHandle<HFONT>(addObject(o));
}

// Styles outside 0 to PS_INSIDEFRAME are rejected, and a width below 1 becomes 1. The colour's top
// byte is cleared, so 0x01FF0000 is stored as 0x00FF0000.
HPEN CreatePen(int style, int width, COLORREF color) {
    if (style < 0 || style > int(PS_INSIDEFRAME)) return nullptr;
    auto o = std::make_shared<PenObj>();
    o->lp.lopnStyle = UINT(style);
    o->lp.lopnWidth.x = width < 1 ? 1 : width;
    o->lp.lopnColor = color & 0xFFFFFF;
    return toHandle<HPEN>(addObject(o));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    LOGBRUSH lb;
    lb.lbStyle = BS_SOLID;
    lb.lbColor = color & 0xFFFFFF;
    return CreateBrushIndirect(lb);
}

// Hatch indexes outside 0 to HS_DIAGCROSS give a null handle.
HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    if (hatch < 0 || hatch > int(HS_DIAGCROSS)) return nullptr;
    LOGBRUSH lb;
    lb.lbStyle = BS_HATCHED;
    lb.lbColor = color & 0xFFFFFF;
    lb.lbHatch = std::uintptr_t(hatch);
    return CreateBrushIndirect(lb);
}

// The bitmap handle travels in lbHatch; CreateBrushIndirect checks it.
HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    LOGBRUSH lb;
    lb.lbStyle = BS_PATTERN;
    lb.lbHatch = reinterpret_cast<std::uintptr_t>(bitmap);
    return CreateBrushIndirect(lb);
}

// A pattern brush copies the bitmap's image at creation, so later drawing into the bitmap or
// deleting it does not change the brush. An unknown bitmap, a null image or an unsupported style
// gives a null handle.
HBRUSH CreateBrushIndirect(const LOGBRUSH& lb) {
    auto o = std::make_shared<BrushObj>();
    o->lb = lb;
    if (lb.lbStyle == BS_PATTERN) {
        auto bmp = findBitmap(reinterpret_cast<void*>(lb.lbHatch));
        if (!bmp || bmp->image->isNull()) return nullptr;
        o->pattern = bmp->image->copy();
        o->patternHandle = lb.lbHatch;
    } else if (lb.lbStyle != BS_SOLID && lb.lbStyle != BS_NULL && lb.lbStyle != BS_HATCHED) {
        return nullptr;
    }
    return toHandle<HBRUSH>(addObject(o));
}

// Creates the stock object on first request and returns its handle. Unknown ids give null.
HGDIOBJ GetStockObject(int which) {
    const Object* o = nullptr;
    switch (which) {
    case WHITE_BRUSH: case LTGRAY_BRUSH: case GRAY_BRUSH: case DKGRAY_BRUSH:
    case BLACK_BRUSH: case NULL_BRUSH:
        o = stockBrush(which).get();
        break;
    case WHITE_PEN: case BLACK_PEN: case NULL_PEN:
        o = stockPen(which).get();
        break;
    case OEM_FIXED_FONT: case ANSI_FIXED_FONT: case ANSI_VAR_FONT: case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT: case SYSTEM_FIXED_FONT: case DEFAULT_GUI_FONT:
        o = stockFont(which).get();
        break;
    default:
        return nullptr;
    }
    return reinterpret_cast<HGDIOBJ>(handleOf(o));
}

// Valid indexes are 0 to COLOR_MENUBAR. Each brush takes its colour from GetSysColor once, when
// first requested, and is stock, so DeleteObject leaves it.
HBRUSH GetSysColorBrush(int index) {
    static std::map<int, std::shared_ptr<BrushObj>> brushes;
    if (index < 0 || index > COLOR_MENUBAR) return nullptr;
    auto& b = brushes[index];
    if (!b) {
        auto o = std::make_shared<BrushObj>();
        o->lb.lbStyle = BS_SOLID;
        o->lb.lbColor = GetSysColor(index);
        o->stock = true;
        addObject(o);
        b = o;
    }
    return toHandle<HBRUSH>(handleOf(b.get()));
}

// Contexts cannot be deleted here; DeleteDC does that. Stock objects report success but are kept.
BOOL DeleteObject(HGDIOBJ object) {
    auto o = findObject(object);
    if (!o || o->kind == Kind::DC) return 0;
    if (o->stock) return 1;  // stock objects stay
    // Contexts that hold the object keep their own reference until they
    // select something else.
    removeObject(object);
    return 1;
}

// Returns 0 for an unknown handle. A context reports OBJ_MEMDC or OBJ_DC depending on its memory
// flag.
UINT GetObjectType(HGDIOBJ object) {
    auto o = findObject(object);
    if (!o) return 0;
    switch (o->kind) {
    case Kind::Font: return OBJ_FONT;
    case Kind::Pen: return OBJ_PEN;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Region: return OBJ_REGION;
    case Kind::DC: return std::static_pointer_cast<DcObj>(o)->memory ? OBJ_MEMDC : OBJ_DC;
    }
    return 0;
}

bool GetObject(HFONT font, LOGFONT& out) {
    auto o = find<FontObj>(font, Kind::Font);
    if (!o) return false;
    out = o->lf;
    return true;
}

bool GetObject(HPEN pen, LOGPEN& out) {
    auto o = find<PenObj>(pen, Kind::Pen);
    if (!o) return false;
    out = o->lp;
    return true;
}

bool GetObject(HBRUSH brush, LOGBRUSH& out) {
    auto o = findBrush(brush);
    if (!o) return false;
    out = o->lb;
    return true;
}

// Mono rows are rounded up to whole 16-bit words: a width of 20 gives (20 + 15) / 16 = 2 words, or
// 4 bytes. 32-bit rows take width * 4 bytes.
bool GetObject(HBITMAP bitmap, BITMAP& out) {
    auto o = findBitmap(bitmap);
    if (!o) return false;
    out = BITMAP{};
    out.bmWidth = o->image->width();
    out.bmHeight = o->image->height();
    out.bmBitsPixel = o->mono ? 1 : 32;
    out.bmWidthBytes = o->mono ? ((out.bmWidth + 15) / 16) * 2 : out.bmWidth * 4;
    out.bmPlanes = 1;
    return true;
}

// ---- regions ----------------------------------------------------------------------------------

namespace {

int regionKind(const QRegion& r) {
    if (r.isEmpty()) return NULLREGION;
    return r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace

// Reversed corners are swapped first, so (10, 10, 0, 0) gives the same 10 x 10 region as (0, 0,
// 10, 10); right and bottom are exclusive.
HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto o = std::make_shared<RegionObj>();
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    o->region = QRegion(left, top, right - left, bottom - top);
    return toHandle<HRGN>(addObject(o));
}

HRGN CreateRectRgnIndirect(const RECT& r) { return CreateRectRgn(r.left, r.top, r.right, r.bottom); }

// RGN_COPY ignores b. Every result is computed before it is assigned, so dest may be the same
// region as a or b.
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
    auto d = findRegion(dest);
    auto ra = findRegion(a);
    if (!d || !ra) return RGN_ERROR;
    if (mode == RGN_COPY) {
        d->region = ra->region;
        return regionKind(d->region);
    }
    auto rb = findRegion(b);
    if (!rb) return RGN_ERROR;
    switch (mode) {
    case RGN_AND: d->region = ra->region.intersected(rb->region); break;
    case RGN_OR: d->region = ra->region.united(rb->region); break;
    case RGN_XOR: d->region = ra->region.xored(rb->region); break;
    case RGN_DIFF: d->region = ra->region.subtracted(rb->region); break;
    default: return RGN_ERROR;
    }
    return regionKind(d->region);
}

// Replaces the region with one rectangle; unlike CreateRectRgn, the corners are used as given.
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
    auto r = findRegion(region);
    if (!r) return 0;
    r->region = QRegion(left, top, right - left, bottom - top);
    return 1;
}

int OffsetRgn(HRGN region, int dx, int dy) {
    auto r = findRegion(region);
    if (!r) return RGN_ERROR;
    r->region.translate(dx, dy);
    return regionKind(r->region);
}

// An empty region writes an all-zero RECT. A null box still returns the kind.
int GetRgnBox(HRGN region, RECT* box) {
    auto r = findRegion(region);
    if (!r) return RGN_ERROR;
    if (box) *box = r->region.isEmpty() ? RECT{} : rect(r->region.boundingRect());
    return regionKind(r->region);
}

// Returns false for an unknown handle.
BOOL PtInRegion(HRGN region, int x, int y) {
    auto r = findRegion(region);
    return r && r->region.contains(QPoint(x, y)) ? 1 : 0;
}

// Returns false for an unknown handle or a null rectangle; otherwise true when the rectangle
// overlaps the region at all.
BOOL RectInRegion(HRGN region, const RECT* rc) {
    auto r = findRegion(region);
    return r && rc && r->region.intersects(qrect(*rc)) ? 1 : 0;
}

}  // namespace ctb::kit
