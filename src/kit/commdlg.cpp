// Qt's standard dialogs behind the common-dialog calls.
#include "kit/commdlg.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>
#include <QFontDialog>
#include <QInputDialog>
#include <QPrinterInfo>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <sstream>

#include "kit/internal.h"
#include "kit/msgbox.h"
#include "rt/codepage.h"

namespace ctb::kit {

namespace {
// When set, every dialog below asks it first, and the real dialog runs only if it gives no answer.
CommonDialogHook g_hook;
// Kept here so ToolTipVisible and ToolTipText report what was last shown, even after Qt hides the
// tip by itself.
std::string g_tipText;
bool g_tipShown = false;

QWidget* parentOf(HWND owner) {
    // The owner's top window, else the active window when no owner is given; null when neither has
    // a widget, so Qt's dialog has no parent.
    HWND top = owner ? GetAncestorTop(owner) : GetActiveWindow();
    QWidget* w = widgetOf(top);
    return w ? w->window() : nullptr;
}

// Example: {"Archivi", "*.dbf;*.DBF"} gives "Archivi (*.dbf *.DBF)"; several filters are joined
// with ";;" as Qt's name filter expects.
QString filterText(const FileDialogOptions& o) {
    QStringList parts;
    for (const auto& [desc, pat] : o.filters) {
        QString p = QString::fromStdString(pat);
        p.replace(';', ' ');
        parts << detail::toQ(desc) + " (" + p + ")";
    }
    return parts.join(";;");
}

// The file list as an Italian user reads it: Qt's model names the sizes,
// kinds and dates in English ("22.91 KiB", "Folder", "xls File", "16 Dec
// 2026"); here they are "22,9 KB", "Cartella", "File XLS" and
// "16/12/2026 10:30".
class ItalianFileList : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        auto* fs = qobject_cast<QFileSystemModel*>(sourceModel());
        // Only the displayed text of columns 1 to 3 (size, kind, date) is rewritten; names and
        // other roles pass through unchanged.
        if (role != Qt::DisplayRole || !fs || index.column() < 1 || index.column() > 3)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex src = mapToSource(index);
        const QFileInfo info = fs->fileInfo(src);
        if (index.column() == 1) {
            // Folders show no size.
            if (info.isDir()) return QString();
            return QLocale(QLocale::Italian, QLocale::Italy)
                .formattedDataSize(fs->size(src), 1, QLocale::DataSizeTraditionalFormat);
        }
        if (index.column() == 3)
            return QLocale(QLocale::Italian, QLocale::Italy).toString(fs->lastModified(src), "dd/MM/yyyy HH:mm");
        // A drive root is shown as "Unità", any other folder as "Cartella".
        if (info.isDir()) return info.isRoot() ? QStringLiteral("Unit\u00E0") : QStringLiteral("Cartella");
        const QString ext = info.suffix().toUpper();
        // The suffix is upper-cased: "conti.xls" gives "File XLS"; a name without a suffix gives
        // plain "File".
        return ext.isEmpty() ? QStringLiteral("File") : QStringLiteral("File ") + ext;
    }
};

// A file dialog of Qt's own (the same on every desktop), in Italian, its
// list's columns wide enough for their headings and contents.
QString runFileDialog(QWidget* parent, const FileDialogOptions& o, bool save) {
    QFileDialog dlg(parent, detail::toQ(o.title));
    // Qt's own dialog is needed so that the proxy model and the "treeView" list below exist to be
    // set up.
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Qt confirms overwriting by default; it is turned off only when the options ask for that.
    if (save && !o.overwritePrompt) dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    // The dialog is the proxy's parent and deletes it.
    dlg.setProxyModel(new ItalianFileList(&dlg));
    dlg.setViewMode(QFileDialog::Detail);
    const QString filters = filterText(o);
    if (!filters.isEmpty()) dlg.setNameFilter(filters);
    // Folder and file name are file-system bytes, read as local 8-bit, while the title and
    // descriptions go through toQ as cp1252.
    QString folder = QString::fromLocal8Bit(o.folder.c_str());
    if (!folder.isEmpty()) dlg.setDirectory(folder);
    if (!o.fileName.empty()) dlg.selectFile(QString::fromLocal8Bit(o.fileName.c_str()));
    // When no list of that object name is found, the columns keep Qt's sizing.
    if (auto* list = dlg.findChild<QTreeView*>("treeView")) {
        QHeaderView* head = list->header();
        head->setStretchLastSection(false);
        head->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int c = 1; c < head->count(); ++c) head->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    }
    // Grows the dialog to at least 720 x 420 and never shrinks it.
    dlg.resize(std::max(dlg.width(), 720), std::max(dlg.height(), 420));
    // Cancel, or no file chosen, gives an empty string, which the callers treat as Cancel.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().front();
}

// Outer nullopt (no hook, or the hook declines) lets the real dialog run; an inner nullopt means
// Cancel.
std::optional<std::optional<std::string>> hooked(const char* kind, const std::string& title) {
    if (!g_hook) return std::nullopt;
    return g_hook(kind, title);
}
}  // namespace

std::optional<std::string> GetOpenFileName(HWND owner, const FileDialogOptions& o) {
    InitApplication();
    // The hook's path is returned as it is, with no conversion.
    if (auto h = hooked("open", o.title)) return *h;
    QString f = runFileDialog(parentOf(owner), o, false);
    if (f.isEmpty()) return std::nullopt;
    return f.toLocal8Bit().toStdString();
}

std::optional<std::string> GetSaveFileName(HWND owner, const FileDialogOptions& o) {
    InitApplication();
    if (auto h = hooked("save", o.title)) return *h;
    QString f = runFileDialog(parentOf(owner), o, true);
    if (f.isEmpty()) return std::nullopt;
    // defaultExt is added only when the name has no suffix: "bilancio" with "pdf" gives
    // "bilancio.pdf"; "bilancio.txt" stays. A hooked answer never gets it.
    if (!o.defaultExt.empty() && QFileInfo(f).suffix().isEmpty()) f += "." + QString::fromStdString(o.defaultExt);
    return f.toLocal8Bit().toStdString();
}

std::optional<COLORREF> ChooseColor(HWND owner, COLORREF initial) {
    InitApplication();
    if (auto h = hooked("color", {})) {
        if (!*h) return std::nullopt;
        try {
            // The hook's answer is a decimal colour number, e.g. "255" gives 255; text that is not
            // a number counts as Cancel.
            return COLORREF(std::stoul(**h));
        } catch (...) {
            return std::nullopt;
        }
    }
    // Qt returns an invalid colour on Cancel.
    QColor c = QColorDialog::getColor(QColor(GetRValue(initial), GetGValue(initial), GetBValue(initial)), parentOf(owner));
    if (!c.isValid()) return std::nullopt;
    return RGB(c.red(), c.green(), c.blue());
}

std::optional<FontChoice> ChooseFont(HWND owner, const FontChoice& initial) {
    InitApplication();
    // The hook gets the initial face as its title.
    if (auto h = hooked("font", initial.face)) {
        if (!*h) return std::nullopt;
        FontChoice f = initial;
        std::istringstream in(**h);
        std::string part;
        int i = 0;
        // Fields "face;points;weight;italic;underline" in that order; missing fields keep the
        // initial values, a bad number leaves its field unchanged and extra fields are ignored.
        // "Arial;12;700;1" gives Arial, 12 points, 700, italic, with underline as before.
        while (std::getline(in, part, ';')) {
            try {
                switch (i) {
                    case 0: f.face = part; break;
                    case 1: f.pointSize = std::stoi(part); break;
                    case 2: f.weight = std::stoi(part); break;
                    case 3: f.italic = part == "1"; break;
                    case 4: f.underline = part == "1"; break;
                    default: break;
                }
            } catch (...) {
            }
            ++i;
        }
        return f;
    }
    // Weights from 600 up start the dialog bold, others normal: 500 shows as normal.
    QFont init(detail::toQ(initial.face), initial.pointSize, initial.weight >= 600 ? QFont::Bold : QFont::Normal,
               initial.italic);
    init.setUnderline(initial.underline);
    init.setStrikeOut(initial.strikeOut);
    bool ok = false;
    QFont f = QFontDialog::getFont(&ok, init, parentOf(owner));
    if (!ok) return std::nullopt;
    FontChoice r = initial;
    r.face = detail::fromQ(f.family());
    r.pointSize = f.pointSize();
    // The weight comes back as 700 or 400 only; the colour keeps its initial value.
    r.weight = f.bold() ? 700 : 400;
    r.italic = f.italic();
    r.underline = f.underline();
    r.strikeOut = f.strikeOut();
    return r;
}

std::vector<std::string> PrinterNames() {
    std::vector<std::string> r;
    // Names are converted to UTF-8 bytes, not cp1252.
    for (const QString& n : QPrinterInfo::availablePrinterNames()) r.push_back(n.toStdString());
    return r;
}

std::string DefaultPrinterName() {
    return QPrinterInfo::defaultPrinterName().toStdString();
}

std::optional<std::string> PrinterSetup(HWND owner, const std::string& current) {
    InitApplication();
    if (auto h = hooked("printer", current)) return *h;
    QStringList names = QPrinterInfo::availablePrinterNames();
    // With no printer installed the user is told so and the call returns as if cancelled.
    if (names.isEmpty()) {
        MsgAlert(cp1252("Nessuna stampante installata"), "Stampante");
        return std::nullopt;
    }
    // Preselects the current printer, or the default one when none is given; a name not in the
    // list (index -1) selects the first entry.
    int at = std::max<qsizetype>(0, names.indexOf(QString::fromStdString(current.empty() ? DefaultPrinterName() : current)));
    bool ok = false;
    QString n = QInputDialog::getItem(parentOf(owner), QString::fromUtf8("Imposta stampante"), QString::fromUtf8("Stampante:"),
                                      names, at, false, &ok);
    if (!ok) return std::nullopt;
    return n.toStdString();
}

void ShowToolTip(HWND hwnd, POINT at, const std::string& text, const std::string& title) {
    QWidget* w = widgetOf(hwnd);
    if (!w) return;
    g_tipText = text;
    g_tipShown = true;
    // Escaped for HTML first; "\r\n" is replaced before "\n" so each line break gives one <br>.
    QString t = detail::toQ(text).toHtmlEscaped().replace("\r\n", "<br>").replace("\n", "<br>");
    if (!title.empty()) t = "<b>" + detail::toQ(title).toHtmlEscaped() + "</b><br>" + t;
    // The point is in the window's client coordinates and is mapped to the screen; the 300-pixel
    // div makes long text wrap.
    QToolTip::showText(w->mapToGlobal(QPoint(at.x, at.y)), "<div style='max-width:300px'>" + t + "</div>", w);
}

void HideToolTip() {
    g_tipShown = false;
    g_tipText.clear();
    QToolTip::hideText();
}

bool ToolTipVisible() {
    return g_tipShown;
}

std::string ToolTipText() {
    return g_tipText;
}

std::optional<std::optional<std::string>> CommonDialogAnswer(const std::string& kind, const std::string& title) {
    // Lets other kit dialogs ask the same hook with kinds of their own.
    return hooked(kind.c_str(), title);
}

void setCommonDialogHook(CommonDialogHook hook) {
    // An empty hook lets every dialog show again.
    g_hook = std::move(hook);
}

}  // namespace ctb::kit
