// Caps Lock and Num Lock read from the X server.  Kept apart from the other
// kit files: the X headers define names (None, Bool, KeyPress...) that clash
// with the kit's.
#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <X11/Xatom.h>

namespace ctb::kit::detail {

bool readX11Locks(bool& caps, bool& num) {
    auto* app = qGuiApp;
    if (!app) return false;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    Display* d = x11 ? x11->display() : nullptr;
    if (!d) return false;
    XkbStateRec state;
    if (XkbGetState(d, XkbUseCoreKbd, &state) != Success) return false;
    // Num Lock is whichever modifier the keyboard map gives the key (Mod2
    // on most); Caps Lock is the Lock modifier.
    const unsigned numMask = XkbKeysymToModifiers(d, XK_Num_Lock);
    caps = (state.locked_mods & LockMask) != 0;
    num = numMask != 0 && (state.locked_mods & numMask) != 0;
    return true;
}

}  // namespace ctb::kit::detail

namespace ctb::kit::detail {

// True when a window manager runs on the display (it names its window on
// the root window); false without one, or off X.
bool x11WindowManagerRuns() {
    auto* app = qGuiApp;
    if (!app) return false;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    Display* d = x11 ? x11->display() : nullptr;
    if (!d) return false;
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == 0) return false;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &items,
                                    &after, &data) == Success &&
                 data && items == 1;
    if (data) XFree(data);
    return found;
}

}  // namespace ctb::kit::detail
