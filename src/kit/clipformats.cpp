// Named clipboard formats on Qt's MIME data.
#include "kit/clipformats.h"

#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QMimeData>

#include <algorithm>
#include <cctype>

#include "kit/internal.h"
#include "rt/text.h"

namespace ctb::kit {

namespace {

// Registered names in lower case; a name's index plus 0xC000 is its format number, so entries must
// never be removed or reordered.
std::vector<std::string>& names() {
    static std::vector<std::string> n;
    return n;
}

// The MIME types of a registered format: the first is written, any is read.
std::vector<QString> mimeTypes(UINT format) {
    // CF_TEXT, CF_BITMAP and numbers never registered map to no MIME type, so they are neither
    // written nor found below.
    if (format < 0xC000 || format - 0xC000 >= names().size()) return {};
    const std::string& n = names()[format - 0xC000];
    // Matches "Rich Text Format" in any case, since names are stored lower-cased.
    if (n == "rich text format") return {"text/rtf", "application/rtf", "text/richtext"};
    std::string t;
    // Each character that is not a letter or digit becomes '-': "my fmt.v2" gives
    // "application/x-contabilita-my-fmt-v2".
    for (char c : n) t += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    return {QString::fromStdString("application/x-contabilita-" + t)};
}

}  // namespace

UINT RegisterClipboardFormat(std::string_view name) {
    std::string n = lower(name);
    auto& all = names();
    auto it = std::find(all.begin(), all.end(), n);
    // Example: with an empty list, "Rich Text Format" gets 0xC000, and "RICH TEXT FORMAT" later
    // finds it and gets 0xC000 again.
    if (it != all.end()) return UINT(0xC000 + (it - all.begin()));
    all.push_back(n);
    return UINT(0xC000 + all.size() - 1);
}

bool SetClipboardForms(const std::vector<std::pair<UINT, std::string>>& forms) {
    InitApplication();
    // The clipboard takes this object over in setMimeData below, so it is not deleted here.
    auto* data = new QMimeData;
    for (const auto& [format, bytes] : forms) {
        if (format == CF_TEXT) {
            // A later CF_TEXT entry replaces an earlier one.
            data->setText(detail::toQ(bytes));
            continue;
        }
        QByteArray b(bytes.data(), qsizetype(bytes.size()));
        // The same bytes go under every MIME type of the format; forms with no MIME type are
        // silently dropped and the call still returns true.
        for (const QString& t : mimeTypes(format)) data->setData(t, b);
    }
    QApplication::clipboard()->setMimeData(data);
    return true;
}

std::optional<std::string> GetClipboardForm(UINT format) {
    InitApplication();
    // CF_TEXT goes through GetClipboardText, so its text comes back with "\r\n" line ends.
    if (format == CF_TEXT) return GetClipboardText();
    const QMimeData* m = QApplication::clipboard()->mimeData();
    if (!m) return std::nullopt;
    // The first MIME type present, in the order mimeTypes lists them, supplies the bytes.
    for (const QString& t : mimeTypes(format))
        if (m->hasFormat(t)) {
            QByteArray b = m->data(t);
            return std::string(b.constData(), size_t(b.size()));
        }
    return std::nullopt;
}

bool ClipboardHasForm(UINT format) {
    InitApplication();
    if (format == CF_TEXT) return IsClipboardFormatAvailable(CF_TEXT);
    const QMimeData* m = QApplication::clipboard()->mimeData();
    if (!m) return false;
    for (const QString& t : mimeTypes(format))
        if (m->hasFormat(t)) return true;
    return false;
}

}  // namespace ctb::kit
