// TComboBox: the drop-down list of the dialogs, bound to one value (the
// chosen item's text, or its position when the bound value is a number)
// and to an array of item texts.  The editable form (style 2) attaches a
// read-only TGet to the list's own edit part.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/get.h"
#include "core/controls.h"
#include "kit/messages.h"

namespace ctb::controls {

class TComboBox : public TControl {
public:
    std::string className() const override { return "TCOMBOBOX"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TCOMBOBOX" || TControl::isKindOf(cls); }

    using Binding = std::function<Value(const Value*)>;
    using ChangeFn = std::function<Value(TComboBox&, const Value&)>;

    std::vector<std::string> aItems;
    std::vector<kit::HBITMAP> aBitmaps;
    bool lOwnerDraw = false;
    int nBmpHeight = 0, nBmpWidth = 0;
    int nAt = 0;
    // After an owner-drawn item is drawn: the control and the drawing record.
    std::function<Value(TComboBox&, const kit::DRAWITEMSTRUCT&)> bDrawItem;
    std::function<Value(TComboBox&)> bCloseUp;
    std::string cError;
    std::shared_ptr<TGet> oGet;
    std::string cSearchKey;
    bool lIncSearch = false;
    bool lCaseSensitive = false;
    // An empty value chooses no item: the list shows empty until the user
    // picks one (dialogs whose check asks the user to choose).  Off, an
    // empty value takes the first item.
    bool lNoneChosen = false;
    ChangeFn bChange;   // (control, text shown); hides the base class's
    int nComboStyle = 3;

    static const std::vector<std::string>& aProperties_();
    // The form designer's properties; "aItems" reads and writes the items.
    std::vector<std::string> aProperties() const override;
    Value getProperty(std::string_view name) override;
    bool setProperty(std::string_view name, const Value& v) override;
    // One line of program text with the list's place, size and items.
    std::string cGenPrg(const std::string& cFile = "", bool lFlag = false) override;

    struct NewArgs {
        double nRow = 0, nCol = 0;           // 14 x 8 pixel cells unless lPixel
        Binding bSetGet;
        std::vector<std::string> aItems;
        int nWidth = 40, nHeight = 60;
        TWindow* oWnd = nullptr;
        int nHelpId = 0;
        ChangeFn bChange;
        std::function<bool(TComboBox&)> bValid;   // the edit part is oGet
        Value nClrFore, nClrBack;
        bool lPixel = false;
        std::shared_ptr<core::TFont> oFont;
        std::string cMsg;
        bool lUpdate = false;
        std::function<bool(TComboBox&)> bWhen;
        bool lDesign = false;
        std::vector<std::string> aBitmaps;
        std::function<Value(TComboBox&, const kit::DRAWITEMSTRUCT&)> bDrawItem;
        int nStyle = 3;                      // 3 drop-down list, 2 editable
        std::string cPicture;
        TGet::ChangeFn bEditChange;
        bool lNoneChosen = false;            // an empty value shows no item
    };
    static std::shared_ptr<TComboBox> New(const NewArgs& a);

    void Add(const std::string& item, int pos = 0);
    void Insert(const std::string& item, int pos);
    void Modify(const std::string& item, int pos);
    void Del(int pos = 0);
    void Default();
    void Set(const Value& v);
    void Select(int pos);
    void Reset(bool notify = true);
    void SetItems(std::vector<std::string> items, bool notify = true);
    void SetBitmaps(const std::vector<std::string>& names);
    int FindString(const std::string& text, int start = 0) const;
    bool Find(const std::string& text, int start = 0) const { return FindString(text, start) > 0; }
    Value VarGet();
    void Open();
    void Close();
    int State();
    bool IsOpen() { return State() == 1; }
    bool IsClosed() { return State() == 0; }
    void CloseUp();
    void Refresh();

    void Initiate(HWND hDlg) override;
    Value Change() override;
    Value HandleEvent(UINT nMsg, WPARAM wParam, LPARAM lParam) override;
    Value GotFocus(HWND prev) override;
    Value LostFocus(HWND next) override;
    Value KeyChar(int nKey, unsigned nFlags) override;
    Value KeyDown(int nKey, unsigned nFlags) override;
    Value Destroy() override;
    Value DrawItem(WPARAM nId, LPARAM pItem) override;
    Value FillMeasure(LPARAM pItem) override;
    bool ValidCheck() override;

private:
    bool numeric();
    void bindPosition(int pos);
    int lookup(const std::string& text) const;
    void attachEdit();
    NewArgs editArgs_;
};

}  // namespace ctb::controls
