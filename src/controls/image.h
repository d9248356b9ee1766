// Picture controls: TBitmap shows one picture in a window (the small picture
// of every record dialog, the information window's logo), with stretching,
// zoom, transparent and alpha drawing and scrolling; TImage reads files and
// memory through the FreeImage library, loaded at run time (LOADFREEIMAGE).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/common.h"
#include "controls/dots.h"

namespace ctb::controls {

class TBitmap : public TControl {
public:
    std::string className() const override { return "TBITMAP"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TBITMAP" || TControl::isKindOf(cls); }

    int nX = 0, nY = 0;              // vertical and horizontal offset (0 or negative while scrolled)
    int nOldX = 0, nOldY = 0;
    kit::HBITMAP hBitmap = nullptr;
    std::string cBmpFile, cResName;
    bool lScroll = false, lStretch = false;
    int nVStep = 1, nHStep = 1;
    double nZoom = 1;
    bool lTransparent = true;
    bool lHasAlpha = false;
    int hAlphaLevel = 255;
    std::function<int()> bAlphaLevel;    // the constant alpha, asked at each painting
    std::function<Value(int, int, unsigned, TBitmap&)> bMLeave;
    std::shared_ptr<TDots> oDots;        // the resize handles in design mode

    struct NewArgs {
        double nRow = 0, nCol = 0;       // 14 x 8 pixel cells unless lPixel
        int nWidth = 0, nHeight = 0;
        std::string cResName, cBmpFile;
        bool lNoBorder = false;
        TWindow* oWnd = nullptr;
        core::MouseFn bLClicked, bRClicked;
        bool lScroll = false, lStretch = false;
        std::string cMsg;
        bool lUpdate = false;
        std::function<bool(TBitmap&)> bWhen;
        bool lPixel = false;
        bool lDesign = false;            // design mode: the resize handles around it
    };
    static std::shared_ptr<TBitmap> New(const NewArgs& a);
    // A window-less picture holder.
    static std::shared_ptr<TBitmap> Define(const std::string& resName, const std::string& file);

    // The picture's size times the zoom (0 without a picture).
    int nPictureWidth() const;
    int nPictureHeight() const;

    virtual bool LoadImage(std::optional<std::string> resName = {}, std::optional<std::string> file = {});
    bool ReLoad(const std::string& resName, const std::string& file = "");
    bool SetBMP(const std::string& resName) { return ReLoad(resName); }
    bool LoadBMP(const std::string& file);
    // A picture from the bytes of a BMP file: the header and sizes are
    // checked first; damaged bytes give no picture and false.
    bool LoadFromString(std::string_view bytes);
    bool LoadFromClipboard();
    bool CopyToClipboard();
    void Center();
    double Zoom(std::optional<double> factor = {});
    void HasAlpha();
    void setPicture(kit::HBITMAP h);

    // Sets the constant alpha; without a level takes it from bAlphaLevel
    // when set.  Answers it.
    int nAlphaLevel(std::optional<int> level = {});

    // Scrolling a larger picture: nX (vertical) and nY (horizontal) go from
    // 0 down to minus the part that does not fit; the child controls follow.
    void ScrollUp();
    void ScrollDown();
    void PageUp();
    void PageDown();
    void ScrollLeft();
    void ScrollRight();
    void PageLeft();
    void PageRight();
    void ScrollAdjust();
    void GoBottom();
    void GoTop();
    void GoLeftEnd();
    void GoRightEnd();
    // Moves the child controls by the last change of nX, in order or in
    // reverse order.
    void AdjControls(bool reverse = false);
    // Size of the client area (the control's before it exists).
    int visibleHeight() const;
    int visibleWidth() const;

    // The form designer: its property list, the properties of its own
    // (cBmpFile loads the file), and for "cBmpFile" an inspector that asks
    // for a BMP file and loads it (nothing for the other properties).
    std::vector<std::string> aProperties() const override;
    Value getProperty(std::string_view name) override;
    bool setProperty(std::string_view name, const Value& v) override;
    std::function<bool()> Inspect(std::string_view property);

    void Initiate(HWND hDlg) override;
    Value Paint() override;
    Value EraseBkGnd(kit::HDC) override { return Value(1); }
    Value HandleEvent(UINT nMsg, WPARAM wParam, LPARAM lParam) override;
    Value KeyDown(int nKey, unsigned nFlags) override;
    Value Destroy() override;

protected:
    void repaint();
    void initBitmap(const NewArgs& a);
    int vExtra() const { return nPictureHeight() - visibleHeight() + 1; }
    int hExtra() const { return nPictureWidth() - visibleWidth() + 1; }
    void moveChildrenSideways(int dx);

private:
    struct Axis;
    Axis vertical();
    Axis horizontal();
    void moveTo(Axis a, int offset);
    void stepOn(Axis a, int picture);
    void stepBack(Axis a);
    void pageOn(Axis a);
    void pageBack(Axis a);
};

class TImage : public TBitmap {
public:
    std::string className() const override { return "TIMAGE"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TIMAGE" || TBitmap::isKindOf(cls); }

    int nProgress = 1;
    int nFormat = -1;
    static std::string cResFile;     // the library's file name ("freeimage.dll")

    static std::shared_ptr<TImage> New(const NewArgs& a);
    bool LoadImage(std::optional<std::string> resName = {}, std::optional<std::string> file = {}) override;
    // Decodes the bytes; with both maxima a larger picture is resized to
    // them, with one of them scaled keeping its proportions.  Damaged bytes
    // give no picture and false.
    bool LoadFromMemory(std::string_view bytes, int maxWidth = 0, int maxHeight = 0);
    // Writes the picture in a format of the library; the intermediate file
    // lives in a private temporary folder.
    bool SaveImage(const std::string& file, int format, int flags = 0);
    void Progress(bool on) { nProgress = on ? 1 : 0; }
};

// ---- the FreeImage library -------------------------------------------------------------

// Loads the library once ("freeimage.dll" stands for the system's FreeImage
// shared object); on failure shows "Componente FREEIMAGE.DLL non trovato !"
// once and keeps 0.  Above 32 means loaded.  Without `report` a failure
// shows nothing and a later call tries again.
std::uintptr_t LOADFREEIMAGE(const std::string& file = "freeimage.dll", bool report = true);
void UNLOADFREEIMAGE();
// For tests: the file tried for the library (empty: the usual one), and
// forgetting the last load.
void setFreeImageFile(const std::string& soname);

int FIGETFILETYPE(const std::string& file);
void* FILOAD(int format, const std::string& file, int flags = 0);
void FIUNLOAD(void* image);
void* FICNV24(void* image);
bool FISAVE(int format, void* image, const std::string& file, int flags = 0);
int FIGETWIDTH(void* image);

// A picture from a file: BMP files directly, anything else through the
// library (null when it is missing or cannot decode the file).
kit::HBITMAP FILOADIMG(const std::string& file);
kit::HBITMAP FILOADFROMMEMORY(std::string_view bytes, int& format);
int FITYPEFROMMEMORY(std::string_view bytes);
bool FICONVERTIMAGEFILE(const std::string& source, const std::string& target, int format, int flags = 0);
// A picture of 24-bit rows (blue, green, red; top-down, `stride` bytes
// apart) saved as JPEG bytes with the library's saving flags (0: its
// default, quality 75).  The rows are used in place, without a copy, and
// left in the library's bottom-up order.  Empty when the library is not
// loaded or the picture cannot be saved.  Callable from several threads
// once the library is loaded.
std::string FIJPEGFROMBITS(std::uint8_t* bgr, int width, int height, int stride, int flags = 0);
// The same for 8-bit grey rows (one byte a pixel): a one-component JPEG.
std::string FIJPEGFROMGREY(std::uint8_t* grey, int width, int height, int stride, int flags = 0);

// The checks made before picture bytes are decoded: a known header whose
// sizes fit the bytes given.
bool pictureBytesLookSound(std::string_view bytes);

}  // namespace ctb::controls
