// The clipboard on Qt's.
#include "kit/clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPixmap>

#include "kit/internal.h"

namespace ctb::kit {

namespace {
// Set only through setClipboardUnavailable; while it is true OpenClipboard fails as it would if
// another program held the clipboard.
bool g_unavailable = false;
// One open flag for the whole process, whatever the owner window: a second OpenClipboard before
// CloseClipboard fails.
bool g_open = false;
}  // namespace

bool OpenClipboard(HWND) {
    InitApplication();
    if (g_unavailable || g_open) return false;
    g_open = true;
    return true;
}

bool CloseClipboard() {
    // Returns whether the clipboard was open, so a second CloseClipboard in a row returns false.
    bool was = g_open;
    g_open = false;
    return was;
}

bool EmptyClipboard() {
    InitApplication();
    QApplication::clipboard()->clear();
    return true;
}

bool IsClipboardFormatAvailable(UINT format) {
    InitApplication();
    const QMimeData* m = QApplication::clipboard()->mimeData();
    if (!m) return false;
    // Text counts only when it is not empty; registered formats always give false here, and
    // ClipboardHasForm answers for them.
    if (format == CF_TEXT) return m->hasText() && !m->text().isEmpty();
    if (format == CF_BITMAP) return m->hasImage();
    return false;
}

bool SetClipboardText(std::string_view text) {
    InitApplication();
    QApplication::clipboard()->setText(detail::toQ(text));
    return true;
}

std::optional<std::string> GetClipboardText() {
    InitApplication();
    const QMimeData* m = QApplication::clipboard()->mimeData();
    if (!m || !m->hasText()) return std::nullopt;
    QString t = m->text();
    // Line ends become "\r\n": existing pairs are first folded to "\n" so they are not doubled,
    // e.g. "a\r\nb\nc" gives "a\nb\nc" and then "a\r\nb\r\nc".
    t.replace("\r\n", "\n");
    t.replace("\n", "\r\n");
    return detail::fromQ(t);
}

bool SetClipboardBitmap(HBITMAP bitmap) {
    InitApplication();
    QPixmap pm;
    // Without the drawing side's pixmap hook, or when it cannot convert the bitmap, the clipboard
    // is left unchanged and the call returns false.
    if (!paintBridge().pixmap || !paintBridge().pixmap(reinterpret_cast<HGDIOBJ>(bitmap), pm)) return false;
    QApplication::clipboard()->setImage(pm.toImage());
    return true;
}

HBITMAP GetClipboardBitmap() {
    InitApplication();
    QImage img = QApplication::clipboard()->image();
    // Null when the clipboard holds no image or no drawing side is hooked in to make the bitmap.
    if (img.isNull() || !paintBridge().bitmapFromImage) return nullptr;
    return paintBridge().bitmapFromImage(img);
}

void setClipboardUnavailable(bool unavailable) {
    g_unavailable = unavailable;
}

bool TClipBoard::Open() {
    // Opening an object that is already open succeeds again; a second TClipBoard object meanwhile
    // fails, because the open flag is global.
    if (open_) return true;
    open_ = OpenClipboard(owner_);
    return open_;
}

void TClipBoard::Close() {
    // Releases the global flag only when this object opened it, so closing an unopened object
    // leaves another object's hold intact.
    if (open_) CloseClipboard();
    open_ = false;
}

bool TClipBoard::Clear() {
    // Every operation needs Open first: unopened, they give false, an empty string or null.
    return open_ && EmptyClipboard();
}

bool TClipBoard::SetText(std::string_view text) {
    return open_ && SetClipboardText(text);
}

std::string TClipBoard::GetText() {
    if (!open_) return {};
    return GetClipboardText().value_or(std::string());
}

bool TClipBoard::SetBitmap(HBITMAP bitmap) {
    return open_ && SetClipboardBitmap(bitmap);
}

HBITMAP TClipBoard::GetBitmap() {
    return open_ ? GetClipboardBitmap() : nullptr;
}

}  // namespace ctb::kit
