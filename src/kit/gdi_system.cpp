// System colours and metrics: fixed values of the classic desktop look, the
// screen size from Qt.
#include <QGuiApplication>
#include <QScreen>

#include <array>

#include "kit/gdi_p.h"

namespace ctb::kit {

COLORREF GetSysColor(int index) {
    static const std::array<COLORREF, 31> colors = {
        RGB(200, 200, 200),  // 0 scroll bar
        RGB(0, 0, 0),        // 1 desktop
        RGB(153, 180, 209),  // 2 active caption
        RGB(191, 205, 219),  // 3 inactive caption
        RGB(240, 240, 240),  // 4 menu
        RGB(255, 255, 255),  // 5 window
        RGB(100, 100, 100),  // 6 window frame
        RGB(0, 0, 0),        // 7 menu text
        RGB(0, 0, 0),        // 8 window text
        RGB(0, 0, 0),        // 9 caption text
        RGB(180, 180, 180),  // 10 active border
        RGB(244, 247, 252),  // 11 inactive border
        RGB(171, 171, 171),  // 12 application workspace
        RGB(51, 153, 255),   // 13 highlight
        RGB(255, 255, 255),  // 14 highlight text
        RGB(240, 240, 240),  // 15 button face
        RGB(160, 160, 160),  // 16 button shadow
        RGB(109, 109, 109),  // 17 grey text
        RGB(0, 0, 0),        // 18 button text
        RGB(67, 78, 84),     // 19 inactive caption text
        RGB(255, 255, 255),  // 20 button highlight
        RGB(105, 105, 105),  // 21 3D dark shadow
        RGB(227, 227, 227),  // 22 3D light
        RGB(0, 0, 0),        // 23 tooltip text
        RGB(255, 255, 225),  // 24 tooltip background
        RGB(181, 181, 181),  // 25
        RGB(0, 102, 204),    // 26 hot light
        RGB(185, 209, 234),  // 27 gradient active caption
        RGB(215, 228, 242),  // 28 gradient inactive caption
        RGB(51, 153, 255),   // 29 menu highlight
        RGB(240, 240, 240),  // 30 menu bar
    };
    if (index < 0 || index >= int(colors.size())) return 0;
    return colors[std::size_t(index)];
}

int GetSystemMetrics(int index) {
    QSize screen(1024, 768);
    if (gdi::guiAvailable())
        if (QScreen* s = QGuiApplication::primaryScreen()) screen = s->size();
    switch (index) {
    case SM_CXSCREEN: return screen.width();
    case SM_CYSCREEN: return screen.height();
    case SM_CXVSCROLL: case SM_CYHSCROLL: case SM_CYVSCROLL: case SM_CXHSCROLL:
    case SM_CYVTHUMB: case SM_CXHTHUMB: return 17;
    case SM_CYCAPTION: return 23;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME: case SM_CYDLGFRAME: return 3;
    case SM_CXICON: case SM_CYICON: case SM_CXCURSOR: case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 20;
    case SM_CXFULLSCREEN: return screen.width();
    case SM_CYFULLSCREEN: return screen.height() - 23 - 40;
    case SM_CXMIN: case SM_CXMINTRACK: return 136;
    case SM_CYMIN: case SM_CYMINTRACK: return 39;
    case SM_CXSIZE: return 36;
    case SM_CYSIZE: return 22;
    case SM_CXFRAME: case SM_CYFRAME: return 8;
    case SM_CXDOUBLECLK: case SM_CYDOUBLECLK: return 4;
    case SM_CXEDGE: case SM_CYEDGE: return 2;
    case SM_CXSMICON: case SM_CYSMICON: return 16;
    case SM_CYSMCAPTION: return 19;
    case SM_CXMAXIMIZED: return screen.width() + 16;
    case SM_CYMAXIMIZED: return screen.height() - 40 + 16;
    case SM_CXFOCUSBORDER: case SM_CYFOCUSBORDER: return 1;
    default: return 0;
    }
}

}  // namespace ctb::kit
