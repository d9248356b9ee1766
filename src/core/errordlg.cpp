#include "core/errordlg.h"

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "core/controls.h"
#include "core/dialog.h"
#include "core/resources.h"
#include "kit/gdi.h"

extern char** environ;

namespace ctb::core {

using namespace ctb::kit;

void DEGRADE(HDC hdc, const RECT& rect, COLORREF from, COLORREF to) {
    if (!hdc) return;
    auto bands = degradeBands(rect.top, rect.bottom, from, to);
    for (size_t i = 0; i < bands.size(); ++i) {
        HBRUSH b = CreateSolidBrush(bands[i]);
        RECT band{rect.left, rect.top + int(i), rect.right, rect.top + int(i) + 1};
        FillRect(hdc, &band, b);
        DeleteObject(b);
    }
}

bool spawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    // Reap it in the background so no zombie is left behind.
    int status = 0;
    waitpid(pid, &status, WNOHANG);
    return true;
}

ErrorChoice showErrorDialog(const ErrorDialogRequest& req) {
    ErrorChoice choice = ErrorChoice::None;
    TDialog::NewArgs a;
    a.cCaption = req.title;
    a.nWidth = 420;
    a.nHeight = 301;
    a.lTransparent = true;
    auto font = TFont::New("Arial", 0, 15, true);
    auto bigFont = TFont::New("Arial", 0, -18, true);
    a.oFont = font;
    auto dlg = TDialog::New(a);
    TSay::New(dlg.get(), 3, 3, kErrorHeading, 205, 23, true, bigFont);
    TMultiGet::New(dlg.get(), 31, 2, 206, 100, req.text, true);
    std::string logPath = req.logPath;
    TButton::New(dlg.get(), 134, 2, kBtnShowLog, [logPath](TControl&) {
        openWithDefaultProgram(logPath);
        return Value();
    }, 71, 14, true);
    auto retry = TButton::New(dlg.get(), 134, 76, kBtnRetry, [&choice, d = dlg.get()](TControl&) {
        choice = ErrorChoice::Retry;
        d->End(IDOK);
        return Value();
    }, 42, 14, true);
    auto def = TButton::New(dlg.get(), 134, 121, kBtnDefault, [&choice, d = dlg.get()](TControl&) {
        choice = ErrorChoice::Default;
        d->End(IDOK);
        return Value();
    }, 42, 14, true);
    auto quit = TButton::New(dlg.get(), 134, 166, kBtnQuit, [&choice, d = dlg.get()](TControl&) {
        choice = ErrorChoice::None;
        d->End(IDCANCEL);
        return Value();
    }, 42, 14, true, true);
    retry->lActive = req.canRetry;
    def->lActive = req.canDefault;
    TWindow* quitWnd = quit.get();
    dlg->bPainted = [quitWnd](HDC hdc, TWindow&) {
        DEGRADE(hdc, RECT{1, 1, 422, 57}, RGB(255, 116, 132), RGB(178, 34, 34));
        if (quitWnd->hWnd) kit::SetFocus(quitWnd->hWnd);
        return Value();
    };
    TDialog::DlgActivateArgs act;
    act.lCentered = true;
    dlg->ActivateDialog(act);
    font->End();
    bigFont->End();
    return choice;
}

void installErrorDialog() {
    setErrorDialog(showErrorDialog);
    setLoopRunningProvider([] { return kit::IsMessageLoopRunning(); });
    setMainTitleProvider([] {
        auto w = WNDMAIN();
        return w ? w->cTitle() : std::string();
    });
    setTasksProvider([] {
        std::vector<std::string> tasks;
        std::error_code ec;
        std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
        // One line per program: this program's main window.
        if (auto w = WNDMAIN()) tasks.push_back(w->cTitle() + ", " + exe);
        return tasks;
    });
    setOpenFileFunction([](const std::string& path) { return spawnDetached({"xdg-open", path}); });
}

}  // namespace ctb::core
