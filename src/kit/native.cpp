// The native controls: the Qt widget behind each built-in class and the
// class procedure that answers the control messages.
#include <QAbstractButton>
#include <QKeySequence>
#include <QKeyEvent>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QTabBar>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <optional>

#include "kit/gdi.h"
#include "kit/gdi_p.h"
#include "kit/internal.h"
#include "rt/text.h"
#include "rt/date.h"

namespace ctb::kit::detail {

namespace {

// In this kit's messages, lParam carries a pointer to a std::string, which may be null; each
// caller checks for that before reading.
const std::string* strArg(LPARAM lp) {
    return reinterpret_cast<const std::string*>(lp);
}

// Writes the whole string with no size limit. A null lParam is ignored, so a caller can ask for
// just the length in the return value.
void putStr(LPARAM lp, const std::string& s) {
    if (auto* out = reinterpret_cast<std::string*>(lp)) *out = s;
}

// Only "\r\n" pairs become "\n" for the plain-text editor; a lone "\r" stays as it is.
QString crlfToLf(const std::string& s) {
    QString q = toQ(s);
    q.replace("\r\n", "\n");
    return q;
}

// The editor's "\n" goes back to "\r\n", so "a\nb" is read as the 4 bytes "a\r\nb";
// WM_GETTEXTLENGTH reports the same converted length.
std::string lfToCrlf(const QString& q) {
    QString r = q;
    r.replace("\n", "\r\n");
    return fromQ(r);
}

// ES_RIGHT is tested first, so a style with both ES_RIGHT and ES_CENTER aligns right.
Qt::Alignment editAlign(DWORD style) {
    if (style & ES_RIGHT) return Qt::AlignRight | Qt::AlignVCenter;
    if (style & ES_CENTER) return Qt::AlignHCenter | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// The SS_TYPEMASK field is compared as a whole value, not bit by bit; every other static type
// aligns left.
Qt::Alignment staticAlign(DWORD style) {
    switch (style & SS_TYPEMASK) {
        case SS_RIGHT: return Qt::AlignRight | Qt::AlignTop;
        case SS_CENTER: return Qt::AlignHCenter | Qt::AlignTop;
        default: return Qt::AlignLeft | Qt::AlignTop;
    }
}

// Auto buttons change their own state when clicked; for the other types the parent sets the state
// with BM_SETCHECK.
bool autoButton(DWORD style) {
    DWORD t = style & BS_TYPEMASK;
    return t == BS_AUTOCHECKBOX || t == BS_AUTO3STATE || t == BS_AUTORADIOBUTTON;
}

// The radio buttons of one group: from the nearest WS_GROUP at or before the
// button to the next WS_GROUP.
std::vector<HWND> radioGroup(HWND h) {
    // The walk back stops at the first WS_GROUP sibling, or at the first child when there is none.
    // Non-radio siblings inside the range are skipped, not treated as ends. A window with no
    // parent, or not found among its parent's children, is its own group.
    std::vector<HWND> out;
    Win* w = win(h);
    if (!w || !w->parent) return {h};
    auto sibs = GetChildren(w->parent);
    auto it = std::find(sibs.begin(), sibs.end(), h);
    if (it == sibs.end()) return {h};
    auto first = it;
    while (first != sibs.begin() && !(GetWindowStyle(*first) & WS_GROUP)) --first;
    for (auto j = first; j != sibs.end(); ++j) {
        if (j != first && (GetWindowStyle(*j) & WS_GROUP)) break;
        Win* sw = win(*j);
        if (sw && sw->kind == Kind::RadioButton) out.push_back(*j);
    }
    return out;
}

// Copies the style bits into the Qt widget. It is called after creation and after every style
// change, and only edits and push buttons have bits to apply.
void applyStyle(Win* w) {
    QWidget* qw = w->widget;
    switch (w->kind) {
        case Kind::Edit:
            if (auto* le = qobject_cast<QLineEdit*>(qw)) {
                le->setReadOnly(w->style & ES_READONLY);
                le->setEchoMode((w->style & ES_PASSWORD) ? QLineEdit::Password : QLineEdit::Normal);
                le->setAlignment(editAlign(w->style));
            }
            break;
        case Kind::MultiEdit:
            if (auto* te = qobject_cast<QPlainTextEdit*>(qw)) te->setReadOnly(w->style & ES_READONLY);
            break;
        case Kind::PushButton:
            if (auto* pb = qobject_cast<QPushButton*>(qw)) pb->setDefault((w->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
            break;
        default:
            break;
    }
}

// With a focused button, only that button looks like the default. With none, the buttons declared
// BS_DEFPUSHBUTTON do. Groups and pages are searched recursively.
void drawDefaults(HWND parent, HWND focusedButton) {
    for (HWND c : GetChildren(parent)) {
        Win* cw = win(c);
        if (!cw) continue;
        if (cw->kind == Kind::PushButton) {
            if (auto* pb = qobject_cast<QPushButton*>(cw->widget.data()))
                pb->setDefault(focusedButton ? c == focusedButton
                                             : (cw->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        } else if (GetClassName(c) != "#32770") {
            drawDefaults(c, focusedButton);   // a group or a page; not a dialog of its own
        }
    }
}


// One item of an owner-drawn combo box: its parent draws it (WM_DRAWITEM)
// on a memory context of the item's size, which then goes on the painter.
void ownerDrawItem(HWND h, QPainter* p, const QRect& r, int item, UINT state) {
    // An empty item rectangle draws nothing and sends no WM_DRAWITEM.
    if (r.width() <= 0 || r.height() <= 0) return;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(nullptr, r.width(), r.height());
    HGDIOBJ old = SelectObject(dc, HGDIOBJ(bmp));
    DRAWITEMSTRUCT dis;
    dis.CtlType = ODT_COMBOBOX;
    dis.CtlID = UINT(GetDlgCtrlID(h));
    dis.itemID = item;
    dis.itemState = state;
    dis.hwndItem = h;
    dis.hDC = dc;
    // rcItem starts at 0,0, so the parent draws in the item's own coordinates; the image is
    // shifted to r's corner afterwards.
    dis.rcItem = RECT{0, 0, r.width(), r.height()};
    SendMessage(GetParent(h), WM_DRAWITEM, WPARAM(dis.CtlID), LPARAM(&dis));
    // The old object is put back before the bitmap's image is read and before the context and
    // bitmap are deleted.
    SelectObject(dc, old);
    // If the bitmap has no image, nothing is drawn for the item.
    if (auto b = gdi::findBitmap(bmp); b && b->image) p->drawImage(r.topLeft(), *b->image);
    DeleteDC(dc);
    DeleteObject(bmp);
}

// Draws and measures each row of an owner-drawn combo list through the parent's WM_DRAWITEM and
// WM_MEASUREITEM.
class OwnerDrawDelegate : public QStyledItemDelegate {
public:
    OwnerDrawDelegate(HWND h, QObject* parent) : QStyledItemDelegate(parent), h_(h) {}
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        UINT state = 0;
        // The row under the mouse counts as selected, so the highlight follows the pointer through
        // the list.
        if (o.state & (QStyle::State_Selected | QStyle::State_MouseOver)) state |= ODS_SELECTED;
        if (!(o.state & QStyle::State_Enabled)) state |= ODS_DISABLED;
        if (o.state & QStyle::State_HasFocus) state |= ODS_FOCUS;
        ownerDrawItem(h_, p, o.rect, i.row(), state);
    }
    // The parent receives Qt's own size in itemWidth and itemHeight and may change them. The width
    // never drops below Qt's, and the height never below 1.
    QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        QSize s = QStyledItemDelegate::sizeHint(o, i);
        MEASUREITEMSTRUCT m;
        m.CtlType = ODT_COMBOBOX;
        m.CtlID = UINT(GetDlgCtrlID(h_));
        m.itemID = i.row();
        m.itemWidth = UINT(std::max(0, s.width()));
        m.itemHeight = UINT(std::max(0, s.height()));
        SendMessage(GetParent(h_), WM_MEASUREITEM, WPARAM(m.CtlID), LPARAM(&m));
        return QSize(std::max(s.width(), int(m.itemWidth)), std::max(1, int(m.itemHeight)));
    }

private:
    HWND h_;
};

// A text label that asks its parent for its colours each time it paints
// (WM_CTLCOLORSTATIC).  A parent that answers a brush gives the text the
// colour it set on the context and the background the brush's colour (a
// hollow brush leaves the background as it is); a parent that answers
// nothing leaves the label in the default colours.
class KitLabel : public QLabel {
public:
    explicit KitLabel(HWND h, QWidget* parent) : QLabel(parent), h_(h) {}

protected:
    void paintEvent(QPaintEvent* e) override {
        std::optional<QColor> back = askColours();
        if (back) {
            QPainter p(this);
            // The background is filled before QLabel paints, so the text lands on the parent's
            // colour.
            p.fillRect(rect(), *back);
        }
        QLabel::paintEvent(e);
    }

private:
    // A new memory context is made on each paint and read before it is deleted. With no parent, or
    // no context, nothing changes and the default look stays. A brush that GetObject cannot read
    // counts as no answer.
    std::optional<QColor> askColours() {
        HWND parent = GetParent(h_);
        HDC dc = parent ? CreateCompatibleDC(nullptr) : nullptr;
        if (!dc) return std::nullopt;
        HBRUSH brush = reinterpret_cast<HBRUSH>(SendMessage(parent, WM_CTLCOLORSTATIC, WPARAM(dc), LPARAM(h_)));
        const COLORREF text = GetTextColor(dc);
        DeleteDC(dc);
        std::optional<QColor> back;
        std::optional<QColor> fore;
        LOGBRUSH lb;
        if (brush && GetObject(brush, lb)) {
            fore = gdi::qcolor(text);
            // Only a solid brush gives a background colour; a hollow one sets the text colour and
            // leaves the background unpainted.
            if (lb.lbStyle == BS_SOLID) back = gdi::qcolor(lb.lbColor);
        }
        if (fore != fore_) {
            // Only a change touches the palette: setting it asks for a repaint.
            QPalette pal = fore ? palette() : QPalette();
            if (fore)
                for (auto group : {QPalette::Active, QPalette::Inactive}) pal.setColor(group, foregroundRole(), *fore);
            fore_ = fore;
            setPalette(pal);
        }
        return back;
    }

    HWND h_;
    // The text colour last put on the palette, or nullopt while the default is in use.
    std::optional<QColor> fore_;
};

class KitCombo : public QComboBox {
public:
    explicit KitCombo(HWND h, QWidget* parent) : QComboBox(parent), h_(h) {}
    void showPopup() override {
        // CBN_DROPDOWN goes out before the list opens, so the parent can still fill it;
        // CBN_CLOSEUP is sent only after the list has closed.
        notifyCommand(h_, CBN_DROPDOWN);
        QComboBox::showPopup();
    }
    void hidePopup() override {
        QComboBox::hidePopup();
        notifyCommand(h_, CBN_CLOSEUP);
    }
    // The list's items and the shown item are drawn by the parent.
    void setOwnerDraw() {
        ownerDraw_ = true;
        setItemDelegate(new OwnerDrawDelegate(h_, this));
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        // Editable boxes and boxes that are not owner-drawn paint as Qt does.
        if (!ownerDraw_ || isEditable()) {
            QComboBox::paintEvent(e);
            return;
        }
        QStylePainter painter(this);
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        // The frame and arrow are drawn without Qt's text or icon; then the parent draws the
        // current item into the edit-field area with ODS_COMBOBOXEDIT set. With no selection,
        // itemID is -1.
        opt.currentText.clear();
        opt.currentIcon = QIcon();
        painter.drawComplexControl(QStyle::CC_ComboBox, opt);
        QRect r = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
        UINT state = ODS_COMBOBOXEDIT;
        if (hasFocus()) state |= ODS_FOCUS | ODS_SELECTED;
        if (!isEnabled()) state |= ODS_DISABLED;
        ownerDrawItem(h_, &painter, r, currentIndex(), state);
    }

private:
    HWND h_;
    bool ownerDraw_ = false;
};

// A tab control: the tabs on top of a framed display area where the
// owner places the pages.
class KitTabs : public QFrame {
public:
    // The tab bar is a child of the frame, with no base line, and is placed along the top by
    // resizeEvent. The pages are positioned by the owner inside the area that TCM_ADJUSTRECT
    // computes.
    explicit KitTabs(QWidget* parent) : QFrame(parent) {
        setFrameShape(QFrame::StyledPanel);
        bar = new QTabBar(this);
        bar->setDrawBase(false);
        bar->setExpanding(false);
    }
    QTabBar* bar;

protected:
    void resizeEvent(QResizeEvent* e) override {
        QFrame::resizeEvent(e);
        bar->setGeometry(0, 0, width(), bar->sizeHint().height());
    }
};

// A status bar as a row of sunken labels, one per part, laid out left to right.
class KitStatus : public QFrame {
public:
    explicit KitStatus(QWidget* parent) : QFrame(parent) {
        layout_ = new QHBoxLayout(this);
        layout_->setContentsMargins(2, 1, 2, 1);
        layout_->setSpacing(2);
        setParts({-1});
    }
    // rights are the parts' right edges in pixels, and a negative edge takes the rest of the
    // width. For example, {100, 250, -1} gives widths 100, 150 and the remainder. An edge at or
    // before the previous one gives a width of 0. Every call empties all the texts.
    void setParts(std::vector<int> rights) {
        for (auto* l : labels_) delete l;
        labels_.clear();
        int left = 0;
        for (size_t i = 0; i < rights.size(); ++i) {
            auto* l = new QLabel(this);
            l->setFrameShape(QFrame::Panel);
            l->setFrameShadow(QFrame::Sunken);
            if (rights[i] < 0) {
                layout_->addWidget(l, 1);
            } else {
                l->setFixedWidth(std::max(0, rights[i] - left));
                layout_->addWidget(l, 0);
                left = rights[i];
            }
            labels_.push_back(l);
        }
        texts_.assign(labels_.size(), std::string());
    }
    void setText(size_t part, const std::string& s) {
        // A part index past the last part is ignored.
        if (part >= labels_.size()) return;
        texts_[part] = s;
        labels_[part]->setText(toQ(s));
    }
    // Answers the stored byte string, not the label's text, so bytes read back are exactly the
    // bytes set.
    std::string text(size_t part) const { return part < texts_.size() ? texts_[part] : std::string(); }
    size_t parts() const { return labels_.size(); }

private:
    QHBoxLayout* layout_;
    std::vector<QLabel*> labels_;
    std::vector<std::string> texts_;
};

// Unlisted actions answer SB_ENDSCROLL; SliderNoAction never gets here because wireScrollBar drops
// it.
UINT scrollCode(int action) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: return SB_LINEDOWN;
        case QAbstractSlider::SliderSingleStepSub: return SB_LINEUP;
        case QAbstractSlider::SliderPageStepAdd: return SB_PAGEDOWN;
        case QAbstractSlider::SliderPageStepSub: return SB_PAGEUP;
        case QAbstractSlider::SliderToMinimum: return SB_TOP;
        case QAbstractSlider::SliderToMaximum: return SB_BOTTOM;
        case QAbstractSlider::SliderMove: return SB_THUMBTRACK;
        default: return SB_ENDSCROLL;
    }
}

// Scroll-bar messages go to `target` (the owner window for its own bars,
// the parent for a control) with lParam `ctl` (0 for own bars).
void wireScrollBar(QScrollBar* sb, HWND target, HWND ctl, bool vertical) {
    UINT msg = vertical ? WM_VSCROLL : WM_HSCROLL;
    QObject::connect(sb, &QAbstractSlider::actionTriggered, sb, [=](int action) {
        if (action == QAbstractSlider::SliderNoAction) return;
        // Qt emits actionTriggered before the value changes. A drag therefore reports the slider's
        // position as SB_THUMBTRACK's position, and every other code carries the value from before
        // the step.
        int pos = action == QAbstractSlider::SliderMove ? sb->sliderPosition() : sb->value();
        SendMessage(target, msg, MAKEWPARAM(int(scrollCode(action)), pos), LPARAM(ctl));
    });
    QObject::connect(sb, &QAbstractSlider::sliderReleased, sb, [=] {
        // Releasing the thumb sends the final SB_THUMBPOSITION, then SB_ENDSCROLL, in that order.
        SendMessage(target, msg, MAKEWPARAM(int(SB_THUMBPOSITION), sb->sliderPosition()), LPARAM(ctl));
        SendMessage(target, msg, MAKEWPARAM(int(SB_ENDSCROLL), 0), LPARAM(ctl));
    });
}

void showEditMenu(HWND h, QPoint global) {
    Win* w = win(h);
    if (!w) return;
    QMenu menu;
    bool ro = w->style & ES_READONLY;
    bool hasSel = false;
    // Every item's enabled state is computed before the menu opens, from the control's style, its
    // selection and the clipboard.
    bool hasText = !GetWindowText(h).empty();
    DWORD s = 0, e = 0;
    SendMessage(h, EM_GETSEL, WPARAM(&s), LPARAM(&e));
    hasSel = e > s;
    bool canPaste = !QApplication::clipboard()->text().isEmpty();
    auto add = [&](const char* text, UINT msg, bool enabled) {
        QAction* a = menu.addAction(QString::fromUtf8(text));
        a->setEnabled(enabled);
        QObject::connect(a, &QAction::triggered, [h, msg] {
            // Select-all sends EM_SETSEL with 0 and -1; editProc clamps an end of -1 to the text's
            // end, so the whole text is selected.
            if (msg == EM_SETSEL) SendMessage(h, EM_SETSEL, 0, -1);
            else SendMessage(h, msg, 0, 0);
        });
    };
    add("Annulla", WM_UNDO, !ro && SendMessage(h, EM_CANUNDO, 0, 0));
    menu.addSeparator();
    // A password field never allows cut or copy, even with a selection.
    add("Taglia", WM_CUT, !ro && hasSel && !(w->style & ES_PASSWORD));
    add("Copia", WM_COPY, hasSel && !(w->style & ES_PASSWORD));
    add("Incolla", WM_PASTE, !ro && canPaste);
    add("Elimina", WM_CLEAR, !ro && hasSel);
    menu.addSeparator();
    add("Seleziona tutto", EM_SETSEL, hasText);
    menu.exec(global);
}

// ---- edit --------------------------------------------------------------------------------
LRESULT editProc(Win* w, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* le = qobject_cast<QLineEdit*>(w->widget.data());
    auto* te = qobject_cast<QPlainTextEdit*>(w->widget.data());
    // Positions are in Qt characters, not bytes. A line edit with no selection reports the caret
    // as both the start and the end.
    auto selection = [&](int& s, int& e) {
        if (le) {
            if (le->hasSelectedText()) {
                s = le->selectionStart();
                e = s + int(le->selectedText().size());
            } else {
                s = e = le->cursorPosition();
            }
        } else {
            QTextCursor c = te->textCursor();
            s = c.selectionStart();
            e = c.selectionEnd();
        }
    };
    switch (msg) {
        case WM_GETDLGCODE: {
            UINT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
            // Only a multi-line editor with ES_WANTRETURN asks for every key, Enter included,
            // instead of leaving Enter to the dialog.
            if (te && (w->style & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
            return code;
        }
        case WM_CHAR:
            // Upper-casing happens before the number filter. ES_NUMBER beeps on, and drops,
            // printable non-digits; control characters such as backspace (8) still reach the
            // editor.
            if ((w->style & ES_UPPERCASE) && wp < 256) wp = upperChar(static_cast<unsigned char>(wp));
            if ((w->style & ES_NUMBER) && wp >= 32 && !(wp >= '0' && wp <= '9')) {
                MessageBeep(0);
                return 0;
            }
            deliverToNative(h, msg, wp, lp);
            return 0;
        case WM_SETTEXT: {
            const std::string* s = strArg(lp);
            // A text set shows from its start (caret at 0), as a field opens.
            if (le) {
                le->setText(toQ(s ? *s : std::string()));
                le->setCursorPosition(0);
            } else te->setPlainText(crlfToLf(s ? *s : std::string()));
            return 1;
        }
        case WM_GETTEXT: {
            std::string s = le ? fromQ(le->text()) : lfToCrlf(te->toPlainText());
            putStr(lp, s);
            // The byte length is answered after CRLF conversion, so it matches what
            // WM_GETTEXTLENGTH reports.
            return LRESULT(s.size());
        }
        case WM_GETTEXTLENGTH:
            return LRESULT(le ? fromQ(le->text()).size() : lfToCrlf(te->toPlainText()).size());
        case EM_GETSEL: {
            int s, e;
            selection(s, e);
            if (wp) *reinterpret_cast<DWORD*>(wp) = DWORD(s);
            if (lp) *reinterpret_cast<DWORD*>(lp) = DWORD(e);
            return MAKELRESULT(s, e);
        }
        case EM_SETSEL: {
            // A negative start removes the selection. An end below 0 or past the text means the
            // end, and the start is clamped to the length. For example, (0, -1) selects
            // everything, and (5, 2) in a line edit selects backwards from 5 to 2.
            int s = int(std::intptr_t(wp));
            int e = int(lp);
            if (le) {
                int n = int(le->text().size());
                if (s < 0) {
                    le->deselect();
                    return 0;
                }
                if (e < 0 || e > n) e = n;
                s = std::min(s, n);
                if (s == e) le->setCursorPosition(s);
                else if (e > s) le->setSelection(s, e - s);
                else le->setSelection(s, e - s);
            } else {
                QTextCursor c = te->textCursor();
                // The document counts a final paragraph separator, so the last position a caret
                // can take is one less than its character count.
                int n = te->document()->characterCount() - 1;
                if (s < 0) {
                    c.clearSelection();
                } else {
                    if (e < 0 || e > n) e = n;
                    c.setPosition(std::min(s, n));
                    c.setPosition(e, QTextCursor::KeepAnchor);
                }
                te->setTextCursor(c);
            }
            return 0;
        }
        case EM_REPLACESEL: {
            const std::string* s = strArg(lp);
            if (le) le->insert(toQ(s ? *s : std::string()));
            else te->insertPlainText(crlfToLf(s ? *s : std::string()));
            return 0;
        }
        case EM_LIMITTEXT:
            // The raw wParam is stored and reported by EM_GETLIMITTEXT; only a line edit enforces
            // it, with 0 or more than 32767 meaning 32767.
            w->textLimit = int(wp);
            if (le) {
                // A new maximum sets the text again: the caret stays where it was.
                const int at = le->cursorPosition();
                le->setMaxLength(wp == 0 || wp > 32767 ? 32767 : int(wp));
                le->setCursorPosition(std::min<int>(at, int(le->text().size())));
            }
            return 0;
        case EM_GETLIMITTEXT:
            return w->textLimit ? w->textLimit : 32767;
        case EM_SETREADONLY:
            // The style bit is the one WM_CUT, WM_PASTE and WM_CLEAR check, and applyStyle passes
            // it on to the editor.
            if (wp) w->style |= ES_READONLY;
            else w->style &= ~DWORD(ES_READONLY);
            applyStyle(w);
            return 1;
        case EM_GETMODIFY:
            return le ? le->isModified() : te->document()->isModified();
        case EM_SETMODIFY:
            if (le) le->setModified(wp != 0);
            else te->document()->setModified(wp != 0);
            return 0;
        case EM_SETPASSWORDCHAR:
            if (wp) w->style |= ES_PASSWORD;
            else w->style &= ~DWORD(ES_PASSWORD);
            applyStyle(w);
            return 0;
        case EM_GETPASSWORDCHAR:
            // Only whether a password character is set is kept, not the character itself; '*' is
            // always answered.
            return (w->style & ES_PASSWORD) ? '*' : 0;
        case EM_GETLINECOUNT:
            return le ? 1 : te->document()->blockCount();
        case EM_LINEINDEX: {
            if (le) return 0;
            int line = int(std::intptr_t(wp));
            // A negative line means the caret's line; a line past the last answers -1.
            if (line < 0) line = te->textCursor().blockNumber();
            QTextBlock b = te->document()->findBlockByNumber(line);
            return b.isValid() ? b.position() : -1;
        }
        case EM_LINEFROMCHAR:
            if (le) return 0;
            return te->document()->findBlock(int(std::intptr_t(wp)) < 0 ? te->textCursor().position() : int(wp)).blockNumber();
        case EM_LINELENGTH:
            if (le) return le->text().size();
            // wParam is a character position here, and the answer is its line's length without the
            // separator: in "abc\ndef", position 5 gives 4 - 1 = 3. A line edit answers its whole
            // length.
            return te->document()->findBlock(int(wp)).length() - 1;
        case EM_CANUNDO:
            return le ? le->isUndoAvailable() : te->document()->isUndoAvailable();
        case EM_UNDO:
        case WM_UNDO:
            if (le) le->undo();
            else te->undo();
            return 1;
        case EM_EMPTYUNDOBUFFER:
            // Only the multi-line editor's undo history is cleared.
            if (te) te->document()->clearUndoRedoStacks();
            return 0;
        case EM_SETMARGINS: {
            // wParam bit 1 sets the left margin and bit 2 the right one, in the low and high words
            // of lParam; only a line edit applies them.
            int l = LOWORD(lp), r = HIWORD(lp);
            QMargins m = le ? le->textMargins() : QMargins();
            if (wp & 1) m.setLeft(l);
            if (wp & 2) m.setRight(r);
            if (le) le->setTextMargins(m);
            return 0;
        }
        case EM_SETCUEBANNER:
            // The cue text shows as a placeholder in an empty line edit; a null string is ignored.
            if (le && lp) le->setPlaceholderText(toQ(*strArg(lp)));
            return 1;
        case EM_SCROLLCARET:
            if (te) te->ensureCursorVisible();
            return 0;
        case WM_CUT:
            // Cut, paste and clear do nothing on a read-only editor; copy is still allowed.
            if (w->style & ES_READONLY) return 0;
            if (le) le->cut();
            else te->cut();
            return 0;
        case WM_COPY:
            if (le) le->copy();
            else te->copy();
            return 0;
        case WM_PASTE:
            if (w->style & ES_READONLY) return 0;
            if (le) le->paste();
            else te->paste();
            return 0;
        case WM_CLEAR:
            if (w->style & ES_READONLY) return 0;
            if (le) le->del();
            else te->textCursor().removeSelectedText();
            return 0;
        case WM_CONTEXTMENU:
            // lParam carries screen coordinates, which is where the menu opens.
            showEditMenu(h, QPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp)));
            return 0;
        default:
            return -2;  // not an edit message
    }
}

// ---- buttons --------------------------------------------------------------------------
// A button's caption with its mnemonic letter underlined.  The letter is
// the dialog manager's to act on (Alt+letter reaches it as WM_SYSCHAR), so
// the shortcut Qt would grab for it is dropped.
void setButtonCaption(QAbstractButton* b, const std::string& text) {
    b->setText(toQ(text));
    b->setShortcut(QKeySequence());
}

// Serves push buttons, check boxes, radio buttons and group boxes; a group box is not a
// QAbstractButton, so ab is null for it.
LRESULT buttonProc(Win* w, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* ab = qobject_cast<QAbstractButton*>(w->widget.data());
    switch (msg) {
        case WM_GETDLGCODE:
            if (w->kind == Kind::RadioButton) return DLGC_BUTTON | DLGC_RADIOBUTTON;
            if (w->kind == Kind::GroupBox) return DLGC_STATIC;
            if (w->kind == Kind::PushButton)
                return DLGC_BUTTON | ((w->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
            return DLGC_BUTTON;
        case WM_SETTEXT: {
            // The raw text, '&' included, is kept for WM_GETTEXT; a group box shows it with the
            // marker stripped.
            w->text = strArg(lp) ? *strArg(lp) : std::string();
            if (ab) setButtonCaption(ab, w->text);
            else if (auto* gb = qobject_cast<QGroupBox*>(w->widget.data())) gb->setTitle(stripMnemonic(w->text));
            return 1;
        }
        case WM_GETTEXT:
            putStr(lp, w->text);
            return LRESULT(w->text.size());
        case WM_GETTEXTLENGTH:
            return LRESULT(w->text.size());
        case BM_GETCHECK:
            if (auto* cb = qobject_cast<QCheckBox*>(ab); cb && cb->isTristate())
                return cb->checkState() == Qt::PartiallyChecked ? 2 : cb->isChecked();
            return ab && ab->isCheckable() && ab->isChecked() ? 1 : 0;
        case BM_SETCHECK:
            if (ab && ab->isCheckable()) {
                w->lockNotify = true;
                // wParam 2 makes a check box three-state if it was not already, and shows the
                // middle state.
                if (auto* cb = qobject_cast<QCheckBox*>(ab); cb && wp == 2) {
                    cb->setTristate(true);
                    cb->setCheckState(Qt::PartiallyChecked);
                } else {
                    ab->setChecked(wp != 0);
                }
                w->lockNotify = false;
            }
            return 0;
        case BM_GETSTATE: {
            // The bits are the platform's: 1 checked, 4 pushed, 8 focused.
            LRESULT r = 0;
            if (ab && ab->isCheckable() && ab->isChecked()) r |= 1;
            if (ab && ab->isDown()) r |= 4;
            if (ab && ab->hasFocus()) r |= 8;
            return r;
        }
        case BM_SETSTATE:
            if (ab) ab->setDown(wp != 0);
            return 0;
        case BM_SETSTYLE:
            // Only the low 16 button-style bits are replaced, and the WS_ bits are kept; a
            // non-zero lParam repaints.
            w->style = (w->style & ~DWORD(0xFFFF)) | (DWORD(wp) & 0xFFFF);
            applyStyle(w);
            if (lp) w->widget->update();
            return 0;
        case BM_CLICK:
            // A disabled button ignores BM_CLICK. Otherwise the click emits clicked, whose
            // connection made in makeNativeWidget sends BN_CLICKED.
            if (ab && IsWindowEnabled(h)) ab->click();
            return 0;
        case BM_SETIMAGE: {
            QPixmap pm;
            // The image is converted only if a pixmap converter is installed and succeeds;
            // otherwise the button keeps what it had.
            if (ab && paintBridge().pixmap && paintBridge().pixmap(reinterpret_cast<HGDIOBJ>(lp), pm)) {
                ab->setIcon(QIcon(pm));
                ab->setIconSize(pm.size());
            }
            return 0;
        }
        case WM_CHAR:
            // a space presses the button, as on the desktop
            deliverToNative(h, msg, wp, lp);
            return 0;
        default:
            return -2;
    }
}

// ---- static --------------------------------------------------------------------------------
// What a label shows: its text as plain text (never markup), every line
// end ("\r\n", "\n" or a lone "\r") a line break, the mnemonic marker
// removed unless SS_NOPREFIX.
QString labelText(const Win* w) {
    QString t = (w->style & SS_NOPREFIX) ? toQ(w->text) : stripMnemonic(w->text);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

// A label shows its mnemonic letter underlined (then as markup built here
// from the escaped text, so the text itself is never read as markup).
void setLabelText(QLabel* lb, const Win* w) {
    // Plain text is used when the prefix is off or the text has no mnemonic, so the markup path
    // only runs when there is a letter to underline.
    if ((w->style & SS_NOPREFIX) || !mnemonicOf(w->text)) {
        lb->setTextFormat(Qt::PlainText);
        lb->setText(labelText(w));
        return;
    }
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    const std::string& s = w->text;
    bool underlined = false;
    for (size_t i = 0; i < s.size(); ++i) {
        // "&&" gives a single "&". Only the first "&x" is underlined, and a later "&x" shows a
        // plain x. A "&" at the very end is kept as it is. For example, "&Save && &Quit" shows an
        // underlined S, then "ave & Quit".
        if (s[i] == '&' && i + 1 < s.size()) {
            ++i;
            if (s[i] != '&' && !underlined) {
                html += QStringLiteral("<u>") + toQ(std::string(1, s[i])).toHtmlEscaped() + QStringLiteral("</u>");
                underlined = true;
                continue;
            }
        }
        // The "\r" of a "\r\n" pair is skipped, so the "\n" alone makes the one line break.
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        if (s[i] == '\r' || s[i] == '\n') html += QStringLiteral("<br>");
        else html += toQ(std::string(1, s[i])).toHtmlEscaped();
    }
    html += QStringLiteral("</span>");
    lb->setTextFormat(Qt::RichText);
    lb->setText(html);
}

LRESULT staticProc(Win* w, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* lb = qobject_cast<QLabel*>(w->widget.data());
    switch (msg) {
        case WM_GETDLGCODE:
            return DLGC_STATIC;
        case WM_SETTEXT:
            w->text = strArg(lp) ? *strArg(lp) : std::string();
            if (lb) setLabelText(lb, w);
            return 1;
        case WM_GETTEXT:
            putStr(lp, w->text);
            return LRESULT(w->text.size());
        case WM_GETTEXTLENGTH:
            return LRESULT(w->text.size());
        case STM_SETIMAGE:
        case STM_SETICON: {
            QPixmap pm;
            // STM_SETICON carries its handle in wParam, STM_SETIMAGE in lParam.
            HGDIOBJ obj = reinterpret_cast<HGDIOBJ>(msg == STM_SETICON ? wp : lp);
            if (lb && paintBridge().pixmap && paintBridge().pixmap(obj, pm)) lb->setPixmap(pm);
            return 0;
        }
        case WM_LBUTTONDOWN:
            // Clicks notify the parent only with SS_NOTIFY; without it, makeNativeWidget makes the
            // label transparent to the mouse.
            if (w->style & SS_NOTIFY) notifyCommand(h, STN_CLICKED);
            return 0;
        case WM_LBUTTONDBLCLK:
            if (w->style & SS_NOTIFY) notifyCommand(h, STN_DBLCLK);
            return 0;
        default:
            return -2;
    }
}

// ---- combo box -------------------------------------------------------------------------------
int findItem(const QStringList& items, int start, const std::string& text, bool exact) {
    QString key = toQ(text);
    int n = int(items.size());
    for (int k = 0; k < n; ++k) {
        int i = (start + 1 + k) % n;
        if (start < 0) i = k;
        const QString& it = items[i];
        bool ok = exact ? it.compare(key, Qt::CaseInsensitive) == 0 : it.startsWith(key, Qt::CaseInsensitive);
        if (ok) return i;
    }
    return -1;
}

QStringList comboItems(QComboBox* cb) {
    QStringList r;
    for (int i = 0; i < cb->count(); ++i) r << cb->itemText(i);
    return r;
}

LRESULT comboProc(Win* w, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* cb = qobject_cast<QComboBox*>(w->widget.data());
    // Runs fn with lockNotify raised; the same pattern recurs in listProc and tabProc.
    auto lock = [&](auto fn) {
        w->lockNotify = true;
        fn();
        w->lockNotify = false;
    };
    switch (msg) {
        case WM_GETDLGCODE:
            return DLGC_WANTCHARS | DLGC_WANTARROWS;
        case WM_SETTEXT: {
            std::string s = strArg(lp) ? *strArg(lp) : std::string();
            // An editable box takes any text. A list-only box can only select an exact, case-blind
            // match, and answers 0 if there is none.
            if (cb->isEditable()) lock([&] { cb->setEditText(toQ(s)); });
            else {
                int i = findItem(comboItems(cb), -1, s, true);
                if (i < 0) return 0;
                lock([&] { cb->setCurrentIndex(i); });
            }
            return 1;
        }
        case WM_GETTEXT: {
            std::string s = fromQ(cb->currentText());
            putStr(lp, s);
            return LRESULT(s.size());
        }
        case WM_GETTEXTLENGTH:
            return LRESULT(fromQ(cb->currentText()).size());
        case CB_ADDSTRING: {
            QString t = toQ(strArg(lp) ? *strArg(lp) : std::string());
            int at = cb->count();
            // Sorted insertion goes after every item that compares lower or equal ignoring case,
            // so equal texts keep the order they were added in. The answer is the index used.
            if (w->style & CBS_SORT) {
                at = 0;
                while (at < cb->count() && cb->itemText(at).compare(t, Qt::CaseInsensitive) <= 0) ++at;
            }
            // A list-only box that gets its first item is left with no selection, since Qt would
            // otherwise select that item.
            lock([&] { cb->insertItem(at, t); if (!cb->isEditable() && cb->count() == 1) cb->setCurrentIndex(-1); });
            return at;
        }
        case CB_INSERTSTRING: {
            int at = int(std::intptr_t(wp));
            // An out-of-range index appends; CB_INSERTSTRING never sorts.
            if (at < 0 || at > cb->count()) at = cb->count();
            lock([&] {
                cb->insertItem(at, toQ(strArg(lp) ? *strArg(lp) : std::string()));
                if (!cb->isEditable() && cb->count() == 1) cb->setCurrentIndex(-1);
            });
            return at;
        }
        case CB_DELETESTRING: {
            int at = int(wp);
            if (at < 0 || at >= cb->count()) return -1;
            lock([&] { cb->removeItem(at); });
            // Answers the number of items left, or -1 for an index out of range.
            return cb->count();
        }
        case CB_RESETCONTENT:
            lock([&] { cb->clear(); });
            return 0;
        case CB_GETCOUNT:
            return cb->count();
        case CB_GETCURSEL:
            return cb->currentIndex();
        case CB_SETCURSEL: {
            int i = int(std::intptr_t(wp));
            if (i >= cb->count()) return -1;
            // A negative index clears the selection, and an editable box's text too; an index past
            // the end changes nothing and answers -1.
            lock([&] { cb->setCurrentIndex(i < 0 ? -1 : i); if (i < 0 && cb->isEditable()) cb->setEditText(QString()); });
            return i < 0 ? -1 : i;
        }
        case CB_GETLBTEXT: {
            int i = int(wp);
            if (i < 0 || i >= cb->count()) return -1;
            std::string s = fromQ(cb->itemText(i));
            putStr(lp, s);
            return LRESULT(s.size());
        }
        case CB_GETLBTEXTLEN: {
            int i = int(wp);
            if (i < 0 || i >= cb->count()) return -1;
            return LRESULT(fromQ(cb->itemText(i)).size());
        }
        case CB_FINDSTRING:
        case CB_FINDSTRINGEXACT:
            return findItem(comboItems(cb), int(std::intptr_t(wp)), strArg(lp) ? *strArg(lp) : std::string(),
                            msg == CB_FINDSTRINGEXACT);
        case CB_SELECTSTRING: {
            int i = findItem(comboItems(cb), int(std::intptr_t(wp)), strArg(lp) ? *strArg(lp) : std::string(), false);
            if (i >= 0) lock([&] { cb->setCurrentIndex(i); });
            return i;
        }
        case CB_SHOWDROPDOWN:
            if (wp) cb->showPopup();
            else cb->hidePopup();
            return 1;
        case CB_GETDROPPEDSTATE:
            return cb->view() && cb->view()->isVisible();
        case CB_SETITEMDATA:
            if (int(wp) < 0 || int(wp) >= cb->count()) return -1;
            // The value is kept as a 64-bit integer in the item's Qt::UserRole data and answered
            // unchanged by CB_GETITEMDATA.
            cb->setItemData(int(wp), QVariant::fromValue(qlonglong(lp)));
            return 0;
        case CB_GETITEMDATA:
            if (int(wp) < 0 || int(wp) >= cb->count()) return -1;
            return LRESULT(cb->itemData(int(wp)).toLongLong());
        case CB_LIMITTEXT:
            // Only an editable box has a text limit; 0 means 32767.
            if (cb->lineEdit()) cb->lineEdit()->setMaxLength(wp == 0 ? 32767 : int(wp));
            return 1;
        case CB_GETEDITSEL:
            // The edit part is the child adopted with id 1001 in makeNativeWidget, so a list-only
            // box answers 0 here.
            if (HWND e = GetDlgItem(h, 1001)) return SendMessage(e, EM_GETSEL, wp, lp);
            return 0;
        case CB_SETEDITSEL:
            // The end is the signed high word, so 0xFFFF becomes -1, which the edit reads as the
            // text's end.
            if (HWND e = GetDlgItem(h, 1001)) SendMessage(e, EM_SETSEL, LOWORD(lp), std::int16_t(HIWORD(lp)));
            return 1;
        case CB_SETITEMHEIGHT:
        case CB_GETITEMHEIGHT:
            // The height is fixed by the font: one line plus 2 px. CB_SETITEMHEIGHT changes
            // nothing and answers the same value.
            return cb->fontMetrics().height() + 2;
        default:
            return -2;
    }
}

// ---- list box --------------------------------------------------------------------------------
LRESULT listProc(Win* w, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* lw = qobject_cast<QListWidget*>(w->widget.data());
    auto lock = [&](auto fn) {
        w->lockNotify = true;
        fn();
        w->lockNotify = false;
    };
    auto items = [&] {
        QStringList r;
        for (int i = 0; i < lw->count(); ++i) r << lw->item(i)->text();
        return r;
    };
    switch (msg) {
        case WM_GETDLGCODE:
            return DLGC_WANTCHARS | DLGC_WANTARROWS;
        case LB_ADDSTRING:
        case LB_INSERTSTRING: {
            QString t = toQ(strArg(lp) ? *strArg(lp) : std::string());
            // Only LB_ADDSTRING sorts (with LBS_SORT). LB_INSERTSTRING uses its index, and a
            // negative or too-large index appends.
            int at = msg == LB_INSERTSTRING ? int(std::intptr_t(wp)) : lw->count();
            if (at < 0 || at > lw->count()) at = lw->count();
            if (msg == LB_ADDSTRING && (w->style & LBS_SORT)) {
                at = 0;
                while (at < lw->count() && lw->item(at)->text().compare(t, Qt::CaseInsensitive) <= 0) ++at;
            }
            lock([&] { lw->insertItem(at, t); });
            return at;
        }
        case LB_DELETESTRING: {
            int at = int(wp);
            if (at < 0 || at >= lw->count()) return -1;
            // takeItem hands over ownership, so the item is deleted here.
            lock([&] { delete lw->takeItem(at); });
            return lw->count();
        }
        case LB_RESETCONTENT:
            lock([&] { lw->clear(); });
            return 0;
        case LB_GETCOUNT:
            return lw->count();
        case LB_GETCURSEL:
            return lw->currentRow();
        case LB_SETCURSEL: {
            int i = int(std::intptr_t(wp));
            if (i >= lw->count()) return -1;
            lock([&] {
                // A negative index clears both the current row and every selected item; the index
                // is answered as given.
                if (i < 0) {
                    lw->setCurrentRow(-1);
                    lw->clearSelection();
                } else {
                    lw->setCurrentRow(i);
                }
            });
            return i;
        }
        case LB_GETTEXT: {
            int i = int(wp);
            if (i < 0 || i >= lw->count()) return -1;
            std::string s = fromQ(lw->item(i)->text());
            putStr(lp, s);
            return LRESULT(s.size());
        }
        case LB_GETTEXTLEN: {
            int i = int(wp);
            if (i < 0 || i >= lw->count()) return -1;
            return LRESULT(fromQ(lw->item(i)->text()).size());
        }
        case LB_FINDSTRING:
        case LB_FINDSTRINGEXACT:
            return findItem(items(), int(std::intptr_t(wp)), strArg(lp) ? *strArg(lp) : std::string(), msg == LB_FINDSTRINGEXACT);
        case LB_SELECTSTRING: {
            int i = findItem(items(), int(std::intptr_t(wp)), strArg(lp) ? *strArg(lp) : std::string(), false);
            if (i >= 0) lock([&] { lw->setCurrentRow(i); });
            return i;
        }
        case LB_GETSEL: {
            int i = int(wp);
            if (i < 0 || i >= lw->count()) return -1;
            return lw->item(i)->isSelected();
        }
        case LB_SETSEL: {
            // lParam is the item and wParam selects or deselects; an index of -1 applies to every
            // item, and any other out-of-range index is ignored.
            int i = int(std::intptr_t(lp));
            lock([&] {
                if (i < 0)
                    for (int k = 0; k < lw->count(); ++k) lw->item(k)->setSelected(wp != 0);
                else if (i < lw->count())
                    lw->item(i)->setSelected(wp != 0);
            });
            return 0;
        }
        case LB_GETSELCOUNT:
            return LRESULT(lw->selectedItems().size());
        case LB_GETTOPINDEX: {
            // The item at point (2,2) of the viewport is the first visible row; an empty list
            // answers 0.
            QListWidgetItem* it = lw->itemAt(2, 2);
            return it ? lw->row(it) : 0;
        }
        case LB_SETTOPINDEX:
            if (int(wp) >= 0 && int(wp) < lw->count()) lw->scrollToItem(lw->item(int(wp)), QAbstractItemView::PositionAtTop);
            return 0;
        case LB_SETITEMDATA:
            if (int(wp) < 0 || int(wp) >= lw->count()) return -1;
            lw->item(int(wp))->setData(Qt::UserRole, QVariant::fromValue(qlonglong(lp)));
            return 0;
        case LB_GETITEMDATA:
            if (int(wp) < 0 || int(wp) >= lw->count()) return -1;
            return LRESULT(lw->item(int(wp))->data(Qt::UserRole).toLongLong());
        case LB_SETITEMHEIGHT:
        case LB_GETITEMHEIGHT:
            return lw->fontMetrics().height() + 2;
        default:
            return -2;
    }
}

// ---- scroll bar control ------------------------------------------------------------------
LRESULT scrollProc(Win* w, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // Changes are made with signals blocked, so setting the position or range does not come back
    // as scroll messages.
    auto* sb = qobject_cast<QScrollBar*>(w->widget.data());
    switch (msg) {
        case SBM_SETPOS: {
            int old = sb->value();
            QSignalBlocker b(sb);
            sb->setValue(int(wp));
            return old;
        }
        case SBM_GETPOS:
            return sb->value();
        case SBM_SETRANGE:
        case SBM_SETRANGEREDRAW: {
            QSignalBlocker b(sb);
            // A maximum below the minimum is raised to the minimum.
            sb->setRange(int(wp), std::max(int(wp), int(lp)));
            return 0;
        }
        case SBM_GETRANGE:
            if (wp) *reinterpret_cast<int*>(wp) = sb->minimum();
            if (lp) *reinterpret_cast<int*>(lp) = sb->maximum();
            return 0;
        case SBM_ENABLE_ARROWS:
            // wParam 0 enables the bar; any other value disables it whole.
            sb->setEnabled(wp == 0);
            return 1;
        default:
            return -2;
    }
}

// ---- MDI client -----------------------------------------------------------------------------
QMdiSubWindow* subOf(HWND child) {
    // An MDI child's frame is its QMdiSubWindow; anything else answers null.
    Win* c = win(child);
    return c ? qobject_cast<QMdiSubWindow*>(c->frame.data()) : nullptr;
}

// Visible, non-minimised windows are restored and share the viewport equally, in creation order.
// For example, 600 px high and four windows with horizontal set gives rows 150 px high at y 0,
// 150, 300 and 450. Any remainder of the division is left empty.
void tile(QMdiArea* area, bool horizontal) {
    QList<QMdiSubWindow*> subs;
    for (auto* s : area->subWindowList(QMdiArea::CreationOrder))
        if (s->isVisible() && !s->isMinimized()) subs << s;
    if (subs.isEmpty()) return;
    QRect r = area->viewport()->rect();
    int n = int(subs.size());
    for (int i = 0; i < n; ++i) {
        subs[i]->showNormal();
        if (horizontal) {
            int hgt = r.height() / n;
            subs[i]->setGeometry(0, i * hgt, r.width(), hgt);
        } else {
            int wid = r.width() / n;
            subs[i]->setGeometry(i * wid, 0, wid, r.height());
        }
    }
}

// Minimised windows are lined up along the bottom edge, left to right in creation order, each at
// its current size.
void arrangeIcons(QMdiArea* area) {
    QRect r = area->viewport()->rect();
    int x = 0;
    for (auto* s : area->subWindowList(QMdiArea::CreationOrder)) {
        if (!s->isMinimized()) continue;
        QSize sz = s->size();
        s->move(x, r.height() - sz.height());
        x += sz.width();
    }
}

LRESULT mdiProc(Win* w, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* area = qobject_cast<QMdiArea*>(w->widget.data());
    switch (msg) {
        case KM_MDIBACKGROUND: {
            QPixmap pm;
            const auto& bridge = paintBridge();
            // A bitmap in lParam becomes a tiled background; no bitmap, or one that cannot be
            // converted, gives plain gray.
            if (lp && bridge.pixmap && bridge.pixmap(HGDIOBJ(lp), pm))
                area->setBackground(QBrush(pm));
            else
                area->setBackground(QBrush(Qt::gray));
            return 1;
        }
        case WM_MDIGETACTIVE: {
            QMdiSubWindow* s = area->activeSubWindow();
            if (!s) s = area->currentSubWindow();
            return s ? LRESULT(handleOf(s)) : 0;
        }
        case WM_MDIACTIVATE:
            if (auto* s = subOf(HWND(wp))) {
                // A minimised child is restored before it is made active.
                if (s->isMinimized()) s->showNormal();
                area->setActiveSubWindow(s);
            }
            return 0;
        case WM_MDINEXT: {
            auto list = area->subWindowList(QMdiArea::StackingOrder);
            list.erase(std::remove_if(list.begin(), list.end(), [](QMdiSubWindow* s) { return !s->isVisible(); }),
                       list.end());
            if (list.size() < 2) return 0;
            // With fewer than two visible children nothing moves. The starting window is wParam's
            // child, or else the active one, or else the top of the stacking order.
            QMdiSubWindow* cur = wp ? subOf(HWND(wp)) : area->activeSubWindow();
            if (!cur) cur = list.back();
            // StackingOrder: the active window is last; "next" is the one below it
            auto created = area->subWindowList(QMdiArea::CreationOrder);
            created.erase(std::remove_if(created.begin(), created.end(), [](QMdiSubWindow* s) { return !s->isVisible(); }),
                          created.end());
            int i = int(created.indexOf(cur));
            int n = int(created.size());
            // The step goes through creation order, backwards when lParam is non-zero. With A, B,
            // C created in that order and B current, lParam 0 gives C and lParam 1 gives A.
            int j = lp ? (i - 1 + n) % n : (i + 1) % n;
            area->setActiveSubWindow(created[j]);
            return 0;
        }
        case WM_MDICASCADE:
            area->cascadeSubWindows();
            return 1;
        case WM_MDITILE:
            tile(area, wp & MDITILE_HORIZONTAL);
            return 1;
        case WM_MDIICONARRANGE:
            arrangeIcons(area);
            return 0;
        case WM_MDIDESTROY:
            DestroyWindow(HWND(wp));
            return 0;
        case WM_MDIMAXIMIZE:
            ShowWindow(HWND(wp), SW_SHOWMAXIMIZED);
            return 0;
        case WM_MDIRESTORE:
            ShowWindow(HWND(wp), SW_RESTORE);
            return 0;
        default:
            return -2;
    }
}

// ---- tab control, progress, date, status -------------------------------------------------
LRESULT tabProc(Win* w, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // For a Tab kind the widget is the KitTabs built by makeNativeWidget, which is why the
    // unchecked cast is used.
    auto* tabs = static_cast<KitTabs*>(w->widget.data());
    QTabBar* bar = tabs->bar;
    auto lock = [&](auto fn) {
        w->lockNotify = true;
        fn();
        w->lockNotify = false;
    };
    switch (msg) {
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
        case TCM_INSERTITEM: {
            int at = int(wp);
            if (at < 0 || at > bar->count()) at = bar->count();
            lock([&] { bar->insertTab(at, stripMnemonic(strArg(lp) ? *strArg(lp) : std::string())); });
            tabs->resize(tabs->size());
            // The bar is placed again right away, since resizeEvent only runs when the size
            // actually changes.
            bar->setGeometry(0, 0, tabs->width(), bar->sizeHint().height());
            return at;
        }
        case TCM_SETITEM:
            if (int(wp) < 0 || int(wp) >= bar->count()) return 0;
            bar->setTabText(int(wp), stripMnemonic(strArg(lp) ? *strArg(lp) : std::string()));
            return 1;
        case TCM_GETITEM:
            if (int(wp) < 0 || int(wp) >= bar->count()) return 0;
            putStr(lp, fromQ(bar->tabText(int(wp))));
            return 1;
        case TCM_DELETEITEM:
            if (int(wp) < 0 || int(wp) >= bar->count()) return 0;
            lock([&] { bar->removeTab(int(wp)); });
            return 1;
        case TCM_DELETEALLITEMS:
            lock([&] {
                while (bar->count()) bar->removeTab(0);
            });
            return 1;
        case TCM_GETITEMCOUNT:
            return bar->count();
        case TCM_GETCURSEL:
            return bar->currentIndex();
        case TCM_SETCURSEL: {
            // Answers the index that was current before, or -1 for an index out of range.
            int old = bar->currentIndex();
            if (int(wp) < 0 || int(wp) >= bar->count()) return -1;
            lock([&] { bar->setCurrentIndex(int(wp)); });
            return old;
        }
        case TCM_ADJUSTRECT: {
            auto* r = reinterpret_cast<RECT*>(lp);
            if (!r) return 0;
            int top = bar->sizeHint().height();
            // A non-zero wParam grows a display rectangle into the window rectangle; zero shrinks
            // it the other way. With a 24 px bar, {0,0,300,200} and wParam 0 gives {2,26,298,198}.
            if (wp) {
                r->top -= top + 2;
                r->left -= 2;
                r->right += 2;
                r->bottom += 2;
            } else {
                r->top += top + 2;
                r->left += 2;
                r->right -= 2;
                r->bottom -= 2;
            }
            return 0;
        }
        default:
            return -2;
    }
}

LRESULT progressProc(Win* w, HWND, UINT msg, WPARAM wp, LPARAM lp) {
    auto* pb = qobject_cast<QProgressBar*>(w->widget.data());
    switch (msg) {
        case PBM_SETRANGE: {
            LRESULT old = MAKELRESULT(pb->minimum(), pb->maximum());
            // The range arrives as 16-bit words in lParam; a maximum below the minimum is raised
            // to it. The previous range is answered packed the same way.
            pb->setRange(LOWORD(lp), std::max<int>(LOWORD(lp), HIWORD(lp)));
            return old;
        }
        case PBM_SETRANGE32: {
            LRESULT old = MAKELRESULT(pb->minimum(), pb->maximum());
            pb->setRange(int(wp), std::max(int(wp), int(lp)));
            return old;
        }
        case PBM_SETPOS: {
            int old = pb->value();
            // Positions are clamped into the range; the previous position is answered.
            pb->setValue(std::clamp(int(wp), pb->minimum(), pb->maximum()));
            return old;
        }
        case PBM_DELTAPOS: {
            int old = pb->value();
            pb->setValue(std::clamp(old + int(wp), pb->minimum(), pb->maximum()));
            return old;
        }
        case PBM_SETSTEP: {
            // The step is kept as the widget's "ctbStep" property and is 10 until it is set.
            int old = pb->property("ctbStep").isValid() ? pb->property("ctbStep").toInt() : 10;
            pb->setProperty("ctbStep", int(wp));
            return old;
        }
        case PBM_STEPIT: {
            int old = pb->value();
            int step = pb->property("ctbStep").isValid() ? pb->property("ctbStep").toInt() : 10;
            int v = old + step;
            // Stepping past the maximum wraps to the minimum by the overshoot: in 0..100, at 95
            // with step 10, 105 becomes 5.
            if (v > pb->maximum()) v = pb->minimum() + (v - pb->maximum());
            pb->setValue(v);
            return old;
        }
        case PBM_GETPOS:
            return pb->value();
        default:
            return -2;
    }
}

// What was typed counts when the date is read, also a section the editor
// still waits on ("1" in the day: it could become 10-19, so the editor keeps
// the old date until the focus leaves).  The text is read as day, month and
// year; a text that makes no date leaves the date as it is.
void commitTypedDate(QDateEdit* de) {
    const QString t = de->text();
    // "d-M-yyyy" also reads the "dd-MM-yyyy" text shown. A date outside the editor's range is not
    // taken.
    QDate typed = QDate::fromString(t, QStringLiteral("d-M-yyyy"));
    if (typed.isValid() && typed != de->date() && typed >= de->minimumDate() && typed <= de->maximumDate())
        de->setDate(typed);
}

LRESULT dateProc(Win* w, HWND, UINT msg, WPARAM wp, LPARAM lp) {
    auto* de = qobject_cast<QDateEdit*>(w->widget.data());
    switch (msg) {
        case WM_GETDLGCODE:
            return DLGC_WANTCHARS | DLGC_WANTARROWS;
        case DTM_GETSYSTEMTIME: {
            commitTypedDate(de);
            auto* d = reinterpret_cast<Date*>(lp);
            // The minimum date stands for no date when DTS_SHOWNONE is set. It answers 1 with an
            // empty Date, and a real date answers 0.
            if (de->date() == de->minimumDate() && (w->style & DTS_SHOWNONE)) {
                if (d) *d = Date();
                return 1;
            }
            if (d) *d = Date::fromJulian(std::int32_t(de->date().toJulianDay()));
            return 0;
        }
        case DTM_SETSYSTEMTIME: {
            const auto* d = reinterpret_cast<const Date*>(lp);
            w->lockNotify = true;
            // wParam 1, a null pointer or an empty Date all set the minimum date, the no-date
            // value DTM_GETSYSTEMTIME recognises.
            if (wp == 1 || !d || d->empty()) de->setDate(de->minimumDate());
            else de->setDate(QDate::fromJulianDay(d->julian()));
            w->lockNotify = false;
            return 1;
        }
        case WM_GETTEXT: {
            std::string s = fromQ(de->text());
            putStr(lp, s);
            return LRESULT(s.size());
        }
        default:
            return -2;
    }
}

LRESULT statusProc(Win* w, HWND, UINT msg, WPARAM wp, LPARAM lp) {
    auto* sb = static_cast<KitStatus*>(w->widget.data());
    switch (msg) {
        case SB_SETPARTS: {
            std::vector<int> rights;
            const int* p = reinterpret_cast<const int*>(lp);
            // wParam is the number of right edges in the int array at lParam; none at all gives
            // one part spanning the whole bar.
            for (WPARAM i = 0; i < wp && p; ++i) rights.push_back(p[i]);
            if (rights.empty()) rights.push_back(-1);
            sb->setParts(rights);
            return 1;
        }
        case SB_SETTEXT:
            // Only the low byte of wParam is the part index; higher bits are ignored. SB_GETTEXT
            // uses the whole wParam.
            sb->setText(size_t(wp & 0xFF), strArg(lp) ? *strArg(lp) : std::string());
            return 1;
        case SB_GETTEXT: {
            std::string s = sb->text(size_t(wp));
            putStr(lp, s);
            return LRESULT(s.size());
        }
        case WM_SETTEXT:
            // The window text is part 0.
            sb->setText(0, strArg(lp) ? *strArg(lp) : std::string());
            return 1;
        case WM_GETTEXT: {
            std::string s = sb->text(0);
            putStr(lp, s);
            return LRESULT(s.size());
        }
        default:
            return -2;
    }
}

// Keeps a status bar at the bottom of its parent.
class StatusDock : public QObject {
public:
    // The filter is a child of the bar, so it goes when the bar does; bar_ becomes null if the bar
    // is deleted first.
    StatusDock(QWidget* bar) : QObject(bar), bar_(bar) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Resize && bar_ && o == bar_->parentWidget()) place();
        return false;
    }
    void place() {
        QWidget* p = bar_->parentWidget();
        if (!p) return;
        // The bar is at least 22 px high and spans the parent's full width.
        int hgt = std::max(22, bar_->sizeHint().height());
        bar_->setGeometry(0, p->height() - hgt, p->width(), hgt);
    }

private:
    QPointer<QWidget> bar_;
};

// Home and End choose the first and the last part of a date (the day, the
// year) and a click the part under it, as the system's picker does: the
// digits typed then replace that part and go on to the next.  (The editor
// alone drops every digit typed with its caret inside a part, as after Home
// or a click: the date stayed as it was, without a word.)
class DateParts : public QObject {
public:
    explicit DateParts(QDateEdit* de) : QObject(de), de_(de) {
        // The inner line edit gets the filter too, since it is what receives the keys and clicks.
        de->installEventFilter(this);
        if (auto* le = de->findChild<QLineEdit*>()) le->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            const bool home = k->key() == Qt::Key_Home, end = k->key() == Qt::Key_End;
            // Only unmodified Home and End (keypad allowed) are taken. They select the first or
            // last part and are consumed, so the editor never moves the caret itself.
            if ((home || end) && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                de_->setSelectedSection(de_->sectionAt(home ? 0 : de_->sectionCount() - 1));
                return true;
            }
        } else if (e->type() == QEvent::MouseButtonRelease) {
            // After the press has put the caret in a part: that part chosen.
            QTimer::singleShot(0, de_, [de = QPointer<QDateEdit>(de_)] {
                if (de && de->hasFocus()) de->setSelectedSection(de->currentSection());
            });
        }
        return false;
    }

private:
    QDateEdit* de_;
};

}  // namespace

// Climbs from the focused control to its enclosing dialog. A focused push or default push button
// takes the default look; any other focus gives the look back to the declared default buttons.
void showDefaultLook(HWND focused) {
    Win* fw = win(focused);
    if (!fw) return;
    HWND dlg = focused;
    while (dlg && GetClassName(dlg) != "#32770") dlg = GetParent(dlg);
    if (!dlg) return;
    drawDefaults(dlg, fw->kind == Kind::PushButton && (fw->style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON ? focused : nullptr);
}


// Builds the Qt widget for the window's kind and connects its Qt signals to the notifications the
// parent expects. It then applies the common focus and menu settings and stores the widget in
// w->widget before applyStyle reads it. An editable combo's line edit is adopted last as its EDIT
// child.
QWidget* makeNativeWidget(Win* w, QWidget* parentWidget) {
    HWND h = w->h;
    QWidget* qw = nullptr;
    QString text = toQ(w->text);
    switch (w->kind) {
        case Kind::Edit: {
            auto* le = new QLineEdit(parentWidget);
            le->setMaxLength(32767);
            le->setText(text);
            // The field opens showing its start (a new maximum length would
            // set the text again, with the caret at its end).
            le->setCursorPosition(0);
            QObject::connect(le, &QLineEdit::textChanged, le, [h] { notifyCommand(h, EN_CHANGE); });
            qw = le;
            break;
        }
        case Kind::MultiEdit: {
            auto* te = new QPlainTextEdit(parentWidget);
            te->setPlainText(crlfToLf(w->text));
            te->setTabChangesFocus(false);
            QObject::connect(te, &QPlainTextEdit::textChanged, te, [h] { notifyCommand(h, EN_CHANGE); });
            qw = te;
            break;
        }
        case Kind::PushButton: {
            auto* pb = new QPushButton(parentWidget);
            setButtonCaption(pb, w->text);
            // Qt's own default-button handling is off; which button looks default is decided by
            // drawDefaults.
            pb->setAutoDefault(false);
            QObject::connect(pb, &QPushButton::clicked, pb, [h] { notifyCommand(h, BN_CLICKED); });
            qw = pb;
            break;
        }
        case Kind::CheckBox: {
            auto* cb = new QCheckBox(parentWidget);
            setButtonCaption(cb, w->text);
            DWORD t = w->style & BS_TYPEMASK;
            cb->setTristate(t == BS_3STATE || t == BS_AUTO3STATE);
            // Qt has already toggled the box when clicked fires. A non-auto box is toggled back,
            // so its state only changes when the parent sends BM_SETCHECK.
            QObject::connect(cb, &QCheckBox::clicked, cb, [h, cb] {
                Win* me = win(h);
                if (!me) return;
                if (!autoButton(me->style)) {
                    // the parent decides the state of a plain check box
                    me->lockNotify = true;
                    cb->setChecked(!cb->isChecked());
                    me->lockNotify = false;
                }
                notifyCommand(h, BN_CLICKED);
            });
            qw = cb;
            break;
        }
        case Kind::RadioButton: {
            auto* rb = new QRadioButton(parentWidget);
            setButtonCaption(rb, w->text);
            // Exclusion is not Qt's per-parent grouping but the WS_GROUP ranges of radioGroup.
            rb->setAutoExclusive(false);
            QObject::connect(rb, &QRadioButton::clicked, rb, [h, rb] {
                Win* me = win(h);
                if (!me) return;
                if (autoButton(me->style)) {
                    // An auto button unchecks the rest of its group and stays checked, even when
                    // clicked while already checked. A plain one undoes Qt's toggle and leaves the
                    // state to the parent.
                    for (HWND o : radioGroup(h))
                        if (o != h) SendMessage(o, BM_SETCHECK, 0, 0);
                    me->lockNotify = true;
                    rb->setChecked(true);
                    me->lockNotify = false;
                } else {
                    me->lockNotify = true;
                    rb->setChecked(!rb->isChecked());
                    me->lockNotify = false;
                }
                notifyCommand(h, BN_CLICKED);
            });
            qw = rb;
            break;
        }
        case Kind::GroupBox: {
            auto* gb = new QGroupBox(stripMnemonic(w->text), parentWidget);
            // A group box takes neither clicks nor focus, so the controls drawn inside it receive
            // them.
            gb->setAttribute(Qt::WA_TransparentForMouseEvents);
            gb->setFocusPolicy(Qt::NoFocus);
            qw = gb;
            break;
        }
        case Kind::Static: {
            DWORD t = w->style & SS_TYPEMASK;
            // Frame and rectangle types are plain frames with no text; every other type is a
            // KitLabel.
            if (t == SS_ETCHEDFRAME || t == SS_BLACKRECT || t == SS_GRAYRECT || t == SS_WHITERECT) {
                auto* f = new QFrame(parentWidget);
                f->setFrameShape(t == SS_ETCHEDFRAME ? QFrame::Box : QFrame::Panel);
                f->setFrameShadow(t == SS_ETCHEDFRAME ? QFrame::Sunken : QFrame::Plain);
                qw = f;
            } else {
                auto* lb = new KitLabel(h, parentWidget);
                setLabelText(lb, w);
                lb->setAlignment(staticAlign(w->style));
                // Lines wrap except for SS_LEFTNOWORDWRAP and SS_SIMPLE.
                lb->setWordWrap(t != SS_LEFTNOWORDWRAP && t != SS_SIMPLE);
                if (w->style & SS_SUNKEN) {
                    lb->setFrameShape(QFrame::Panel);
                    lb->setFrameShadow(QFrame::Sunken);
                }
                qw = lb;
            }
            if (!(w->style & SS_NOTIFY)) qw->setAttribute(Qt::WA_TransparentForMouseEvents);
            qw->setFocusPolicy(Qt::NoFocus);
            break;
        }
        case Kind::ComboBox: {
            auto* cb = new KitCombo(h, parentWidget);
            // The low two style bits are the combo type: CBS_DROPDOWN and CBS_SIMPLE are editable,
            // and a drop-down list is not.
            DWORD t = w->style & 3;
            cb->setEditable(t == CBS_DROPDOWN || t == CBS_SIMPLE);
            cb->setInsertPolicy(QComboBox::NoInsert);
            if (w->style & CBS_OWNERDRAWFIXED) cb->setOwnerDraw();
            QObject::connect(cb, &QComboBox::currentIndexChanged, cb, [h] { notifyCommand(h, CBN_SELCHANGE); });
            qw = cb;
            if (cb->lineEdit()) {
                QLineEdit* le = cb->lineEdit();
                // textEdited fires for typing only, so setting the text from code sends no
                // CBN_EDITCHANGE.
                QObject::connect(le, &QLineEdit::textEdited, le, [h] { notifyCommand(h, CBN_EDITCHANGE); });
            }
            break;
        }
        case Kind::ListBox: {
            auto* lw = new QListWidget(parentWidget);
            if (w->style & LBS_MULTIPLESEL) lw->setSelectionMode(QAbstractItemView::MultiSelection);
            else if (w->style & LBS_EXTENDEDSEL) lw->setSelectionMode(QAbstractItemView::ExtendedSelection);
            QObject::connect(lw, &QListWidget::currentRowChanged, lw, [h] { notifyCommand(h, LBN_SELCHANGE); });
            QObject::connect(lw, &QListWidget::itemDoubleClicked, lw, [h] { notifyCommand(h, LBN_DBLCLK); });
            qw = lw;
            break;
        }
        case Kind::ScrollBar: {
            bool vert = w->style & SBS_VERT;
            auto* sb = new QScrollBar(vert ? Qt::Vertical : Qt::Horizontal, parentWidget);
            // A new control bar runs 0..100. Its messages go to the parent, with the control's
            // handle as lParam.
            sb->setRange(0, 100);
            wireScrollBar(sb, w->parent, h, vert);
            qw = sb;
            break;
        }
        case Kind::MdiClient: {
            auto* area = new QMdiArea(parentWidget);
            area->setActivationOrder(QMdiArea::CreationOrder);
            area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            // The shared pointer lets every activation remember the window active before it; it
            // becomes null if that window is deleted. The old window gets deactivated first, then
            // the new one is activated, and both get WM_MDIACTIVATE with the old handle in wParam
            // and the new one in lParam.
            auto last = std::make_shared<QPointer<QMdiSubWindow>>();
            QObject::connect(area, &QMdiArea::subWindowActivated, area, [last](QMdiSubWindow* now) {
                HWND hOld = *last ? handleOf(last->data()) : nullptr;
                HWND hNew = now ? handleOf(now) : nullptr;
                *last = now;
                if (hOld == hNew) return;
                if (hOld) {
                    SendMessage(hOld, WM_NCACTIVATE, 0, 0);
                    SendMessage(hOld, WM_MDIACTIVATE, WPARAM(hOld), LPARAM(hNew));
                }
                if (hNew) {
                    SendMessage(hNew, WM_NCACTIVATE, 1, 0);
                    SendMessage(hNew, WM_MDIACTIVATE, WPARAM(hOld), LPARAM(hNew));
                }
            });
            qw = area;
            break;
        }
        case Kind::Tab: {
            auto* tabs = new KitTabs(parentWidget);
            QObject::connect(tabs->bar, &QTabBar::currentChanged, tabs, [h] { notifyParent(h, TCN_SELCHANGE); });
            qw = tabs;
            break;
        }
        case Kind::Progress: {
            auto* pb = new QProgressBar(parentWidget);
            pb->setRange(0, 100);
            pb->setValue(0);
            pb->setTextVisible(false);
            qw = pb;
            break;
        }
        case Kind::DatePick: {
            auto* de = new QDateEdit(parentWidget);
            de->setCalendarPopup(true);
            de->setDisplayFormat("dd-MM-yyyy");
            // The minimum date also serves as the no-date value for DTS_SHOWNONE in dateProc.
            de->setMinimumDate(QDate(1752, 9, 14));
            de->setDate(QDate::currentDate());
            new DateParts(de);
            QObject::connect(de, &QDateEdit::dateChanged, de, [h] { notifyParent(h, DTN_DATETIMECHANGE); });
            qw = de;
            break;
        }
        case Kind::StatusBar: {
            auto* sb = new KitStatus(parentWidget);
            if (parentWidget) {
                auto* dock = new StatusDock(sb);
                parentWidget->installEventFilter(dock);
                // The first placement waits for the next pass of the event loop, when the parent
                // has its size; after that, each parent resize places the bar again.
                QTimer::singleShot(0, dock, [dock] { dock->place(); });
            }
            sb->setText(0, w->text);
            qw = sb;
            break;
        }
        // Tooltips and unknown kinds get an empty frame.
        case Kind::ToolTip:
        default: {
            auto* f = new QFrame(parentWidget);
            qw = f;
            break;
        }
    }
    qw->setMouseTracking(true);
    // Qt's own context menus are off on the widget and every child, so the only menu is the one
    // from WM_CONTEXTMENU, such as an edit's showEditMenu.
    qw->setContextMenuPolicy(Qt::NoContextMenu);
    for (QWidget* c : qw->findChildren<QWidget*>()) c->setContextMenuPolicy(Qt::NoContextMenu);
    // Labels, group boxes, status bars, progress bars and the MDI area never take focus; all other
    // kinds take it by click and by Tab.
    if (w->kind != Kind::Static && w->kind != Kind::GroupBox && w->kind != Kind::StatusBar &&
        w->kind != Kind::Progress && w->kind != Kind::MdiClient)
        qw->setFocusPolicy(Qt::StrongFocus);
    w->widget = qw;
    applyStyle(w);
    // The edit part of an editable combo becomes an EDIT child with id 1001, which CB_GETEDITSEL
    // and CB_SETEDITSEL look up.
    if (w->kind == Kind::ComboBox) {
        if (auto* cb = qobject_cast<QComboBox*>(qw); cb && cb->lineEdit())
            adoptWidget(cb->lineEdit(), "EDIT", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, h, 1001);
    }
    return qw;
}

// The class procedure for every native control. The kind's own handler runs first, and an answer
// of -2 passes the message to the common cases below. A window without a widget answers 0 to
// everything.
LRESULT nativeProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Win* w = win(h);
    if (!w || !w->widget) return 0;
    LRESULT r = -2;
    switch (w->kind) {
        case Kind::Edit:
        case Kind::MultiEdit: r = editProc(w, h, msg, wp, lp); break;
        case Kind::PushButton:
        case Kind::CheckBox:
        case Kind::RadioButton:
        case Kind::GroupBox: r = buttonProc(w, h, msg, wp, lp); break;
        case Kind::Static: r = staticProc(w, h, msg, wp, lp); break;
        case Kind::ComboBox: r = comboProc(w, h, msg, wp, lp); break;
        case Kind::ListBox: r = listProc(w, h, msg, wp, lp); break;
        case Kind::ScrollBar: r = scrollProc(w, h, msg, wp, lp); break;
        case Kind::MdiClient: r = mdiProc(w, h, msg, wp, lp); break;
        case Kind::Tab: r = tabProc(w, h, msg, wp, lp); break;
        case Kind::Progress: r = progressProc(w, h, msg, wp, lp); break;
        case Kind::DatePick: r = dateProc(w, h, msg, wp, lp); break;
        case Kind::StatusBar: r = statusProc(w, h, msg, wp, lp); break;
        default: break;
    }
    if (r != -2) return r;
    switch (msg) {
        case KM_STYLECHANGED:
            applyStyle(w);
            return 0;
        case WM_SETFONT: {
            // The HFONT is kept even when no converter is installed, or conversion fails; the
            // widget's font changes only when conversion works.
            w->font = reinterpret_cast<HFONT>(wp);
            QFont f;
            if (paintBridge().qfont && paintBridge().qfont(w->font, f)) w->widget->setFont(f);
            return 0;
        }
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP:
        case WM_CHAR:
            // Keys go to the Qt widget; a key it does not take falls through to DefWindowProc.
            if (!deliverToNative(h, msg, wp, lp)) return DefWindowProc(h, msg, wp, lp);
            return 0;
        case WM_SYSCHAR:
            // Alt+letter is a mnemonic or a menu title, never text for Qt
            return DefWindowProc(h, msg, wp, lp);
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MOUSEMOVE:
            deliverToNative(h, msg, wp, lp);
            return 0;
        case WM_GETDLGCODE:
            // Kinds without their own answer want no special keys.
            return 0;
        case WM_SETTEXT:
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH:
            return DefWindowProc(h, msg, wp, lp);
        case WM_ERASEBKGND:
            // Answers that the background is erased, since the Qt widget paints its own.
            return 1;
        default:
            return DefWindowProc(h, msg, wp, lp);
    }
}

}  // namespace ctb::kit::detail

namespace ctb::kit {

using namespace detail;

namespace {
// SB_CTL means the control is itself a scroll bar. Otherwise the window's own bar made by
// attachOwnScrollBars is used, and null is answered when there is none.
QScrollBar* barOf(HWND hwnd, int bar) {
    Win* w = win(hwnd);
    if (!w) return nullptr;
    if (bar == SB_CTL) return qobject_cast<QScrollBar*>(w->widget.data());
    return bar == SB_VERT ? w->vbar.data() : w->hbar.data();
}
}  // namespace

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO& info, bool) {
    QScrollBar* sb = barOf(hwnd, bar);
    if (!sb) return 0;
    QSignalBlocker b(sb);
    // The page is at least 1 step.
    if (info.mask & SIF_PAGE) sb->setPageStep(std::max<int>(1, int(info.page)));
    if (info.mask & SIF_RANGE) {
        // the platform's range includes the page; Qt's maximum is the last top position
        int page = (info.mask & SIF_PAGE) ? int(info.page) : 0;
        // Only a page given in the same call shrinks the range. For example, min 0, max 99 and
        // page 10 gives Qt 0..90, and GetScrollInfo reports 90 + 9 = 99 again.
        sb->setRange(info.min, std::max(info.min, info.max - std::max(0, page - 1)));
    }
    if (info.mask & SIF_POS) sb->setValue(info.pos);
    // Answers the position after any clamping to the new range.
    return sb->value();
}

bool GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
    QScrollBar* sb = barOf(hwnd, bar);
    if (!sb || !info) return false;
    info->min = sb->minimum();
    info->page = UINT(sb->pageStep());
    info->max = sb->maximum() + std::max(0, sb->pageStep() - 1);
    info->pos = sb->value();
    // trackPos is the thumb's position, which differs from pos during a drag.
    info->trackPos = sb->sliderPosition();
    return true;
}

int SetScrollPos(HWND hwnd, int bar, int pos, bool) {
    QScrollBar* sb = barOf(hwnd, bar);
    if (!sb) return 0;
    int old = sb->value();
    // Signals are blocked, so the move sends no scroll messages; the old position is answered.
    QSignalBlocker b(sb);
    sb->setValue(pos);
    return old;
}

int GetScrollPos(HWND hwnd, int bar) {
    QScrollBar* sb = barOf(hwnd, bar);
    return sb ? sb->value() : 0;
}

bool SetScrollRange(HWND hwnd, int bar, int min, int max, bool) {
    QScrollBar* sb = barOf(hwnd, bar);
    if (!sb) return false;
    QSignalBlocker b(sb);
    // The range is set as given, with no page adjustment; a maximum below the minimum becomes the
    // minimum.
    sb->setRange(min, std::max(min, max));
    return true;
}

bool GetScrollRange(HWND hwnd, int bar, int* min, int* max) {
    QScrollBar* sb = barOf(hwnd, bar);
    if (!sb) return false;
    if (min) *min = sb->minimum();
    if (max) *max = sb->maximum();
    return true;
}

bool ShowScrollBar(HWND hwnd, int bar, bool show) {
    // The vertical bar is done first; if it fails, the horizontal one is not touched.
    if (bar == SB_BOTH) return ShowScrollBar(hwnd, SB_VERT, show) && ShowScrollBar(hwnd, SB_HORZ, show);
    QScrollBar* sb = barOf(hwnd, bar);
    if (!sb) return false;
    // A bar already in the asked state answers true without a new layout.
    if (sb->isHidden() == !show) return true;
    sb->setVisible(show);
    // The client area takes or gives the bar's room now, as the platform's
    // does: a size asked right after is the new one.
    if (QWidget* box = sb->parentWidget(); box && box->layout()) box->layout()->activate();
    return true;
}

bool EnableScrollBar(HWND hwnd, int bar, bool enable) {
    QScrollBar* sb = barOf(hwnd, bar);
    if (!sb) return false;
    sb->setEnabled(enable);
    return true;
}

namespace detail {
void attachOwnScrollBars(Win* w, QWidget* container) {
    auto* grid = new QGridLayout(container);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(w->widget, 0, 0);
    w->widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (w->style & WS_VSCROLL) {
        w->vbar = new QScrollBar(Qt::Vertical, container);
        w->vbar->setRange(0, 0);
        wireScrollBar(w->vbar, w->h, nullptr, true);
        grid->addWidget(w->vbar, 0, 1);
    }
    if (w->style & WS_HSCROLL) {
        w->hbar = new QScrollBar(Qt::Horizontal, container);
        w->hbar->setRange(0, 0);
        wireScrollBar(w->hbar, w->h, nullptr, false);
        grid->addWidget(w->hbar, 1, 0);
    }
}
}  // namespace detail

}  // namespace ctb::kit
