// Qt key codes <-> virtual keys.
#include <Qt>

#include "kit/internal.h"

namespace ctb::kit::detail {

namespace {
// One pairing used in both directions. Both functions scan kKeys in order, so when several Qt keys
// share one virtual key, the reverse lookup takes the first one listed.
struct KeyPair {
    int qt;
    int vk;
};
// Several Qt keys map to one virtual key (Tab and Backtab, Return and Enter, Plus and Equal, Less
// and Greater). vkToQtKey answers VK_TAB with Qt::Key_Tab and VK_RETURN with Qt::Key_Return
// because those come first. The shifted-digit entries never answer vkToQtKey, because digit codes
// return before the table is read.
const KeyPair kKeys[] = {
    {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB}, {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN}, {Qt::Key_Enter, VK_RETURN}, {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU}, {Qt::Key_Pause, VK_PAUSE},
    {Qt::Key_CapsLock, VK_CAPITAL}, {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR}, {Qt::Key_PageDown, VK_NEXT}, {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME}, {Qt::Key_Left, VK_LEFT}, {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT}, {Qt::Key_Down, VK_DOWN}, {Qt::Key_Print, VK_SNAPSHOT},
    {Qt::Key_Insert, VK_INSERT}, {Qt::Key_Delete, VK_DELETE}, {Qt::Key_Help, VK_HELP},
    {Qt::Key_Menu, VK_APPS}, {Qt::Key_NumLock, VK_NUMLOCK}, {Qt::Key_ScrollLock, VK_SCROLL},
    {Qt::Key_Meta, VK_LWIN}, {Qt::Key_Clear, VK_CLEAR},
    {Qt::Key_Semicolon, 0xBA}, {Qt::Key_Plus, 0xBB}, {Qt::Key_Equal, 0xBB}, {Qt::Key_Comma, 0xBC},
    {Qt::Key_Minus, 0xBD}, {Qt::Key_Period, 0xBE}, {Qt::Key_Slash, 0xBF}, {Qt::Key_QuoteLeft, 0xC0},
    {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_Backslash, 0xDC}, {Qt::Key_BracketRight, 0xDD},
    {Qt::Key_Apostrophe, 0xDE}, {Qt::Key_Less, 0xE2}, {Qt::Key_Greater, 0xE2},
    {Qt::Key_Asterisk, VK_MULTIPLY},
    // shifted characters take the key they are typed with, never a code
    // that would read as a navigation key ('(' is not Down, '!' not Page Up)
    {Qt::Key_Exclam, '1'}, {Qt::Key_At, '2'}, {Qt::Key_NumberSign, '3'}, {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'}, {Qt::Key_AsciiCircum, '6'}, {Qt::Key_Ampersand, '7'}, {Qt::Key_ParenLeft, '9'},
    {Qt::Key_ParenRight, '0'}, {Qt::Key_QuoteDbl, 0xDE}, {Qt::Key_Colon, 0xBA}, {Qt::Key_Question, 0xBF},
    {Qt::Key_Underscore, 0xBD}, {Qt::Key_BraceLeft, 0xDB}, {Qt::Key_Bar, 0xDC}, {Qt::Key_BraceRight, 0xDD},
    {Qt::Key_AsciiTilde, 0xC0},
};
}  // namespace

// Ranges are checked first, by arithmetic on contiguous codes. For example, F3 gives VK_F1 + 2,
// and the keypad 7 gives VK_NUMPAD0 + 7 while the plain 7 gives '7'.
int qtKeyToVk(int key, unsigned modifiers) {
    bool keypad = modifiers & Qt::KeypadModifier;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return keypad ? VK_NUMPAD0 + (key - Qt::Key_0) : '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
    // Keypad operators are checked before the table, so the keypad Plus gives VK_ADD instead of
    // the table entry that the main-row Plus gets.
    if (keypad) {
        switch (key) {
            case Qt::Key_Plus: return VK_ADD;
            case Qt::Key_Minus: return VK_SUBTRACT;
            case Qt::Key_Asterisk: return VK_MULTIPLY;
            case Qt::Key_Slash: return VK_DIVIDE;
            case Qt::Key_Period: case Qt::Key_Comma: return VK_DECIMAL;
            default: break;
        }
    }
    // A linear scan; the first matching entry wins.
    for (const auto& k : kKeys)
        if (k.qt == key) return k.vk;
    // accented letters and other characters: their upper-case code-page byte
    if (key > 0xFF || key < 0x20) return 0;
    // Any other code from 0x20 to 0xFF passes through unchanged. Codes outside that range give 0,
    // which callers receive as "no virtual key".
    return key;
}

// The inverse conversion. Keypad digits fold into plain Qt::Key_0..9, so keypad 5 goes to
// VK_NUMPAD5 and comes back as Qt::Key_5 with the keypad lost. The F range covers 24 keys,
// matching qtKeyToVk.
int vkToQtKey(int vk) {
    if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
    if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
    if (vk >= int(VK_NUMPAD0) && vk <= int(VK_NUMPAD9)) return Qt::Key_0 + (vk - VK_NUMPAD0);
    if (vk >= int(VK_F1) && vk <= int(VK_F1) + 23) return Qt::Key_F1 + (vk - VK_F1);
    // VK_MULTIPLY is not listed here; it is found in the table through Qt::Key_Asterisk.
    // VK_DECIMAL always gives Period, even though a keypad Comma also produced it.
    switch (vk) {
        case VK_ADD: return Qt::Key_Plus;
        case VK_SUBTRACT: return Qt::Key_Minus;
        case VK_DECIMAL: return Qt::Key_Period;
        case VK_DIVIDE: return Qt::Key_Slash;
        default: break;
    }
    for (const auto& k : kKeys)
        if (k.vk == vk) return k.qt;
    // 0 when no Qt key corresponds.
    return 0;
}

}  // namespace ctb::kit::detail
