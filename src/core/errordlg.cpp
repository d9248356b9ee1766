#include "core/errordlg.h"

#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/buttonrow.h"
#include "core/controls.h"
#include "core/dialog.h"
#include "core/resources.h"
#include "kit/gdi.h"
#include "kit/shell.h"
#include "rt/codepage.h"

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

namespace {

// Children started and left running: reaped as they end, so none stays a zombie.
std::vector<pid_t>& running() {
    static std::vector<pid_t> pids;
    return pids;
}

void reapEnded() {
    auto& pids = running();
    pids.erase(std::remove_if(pids.begin(), pids.end(),
                              [](pid_t p) {
                                  int status = 0;
                                  return waitpid(p, &status, WNOHANG) != 0;
                              }),
               pids.end());
}

pid_t spawn(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

}  // namespace

bool spawnDetached(const std::vector<std::string>& argv) {
    reapEnded();
    pid_t pid = spawn(argv);
    if (pid <= 0) return false;
    running().push_back(pid);
    return true;
}

bool openWithOutsideViewer(const std::string& path, double waitSeconds) {
    reapEnded();
    // Without a program of the desktop for the file's kind, xdg-open ends
    // well having shown nothing (or hands a text to a terminal program
    // with no terminal): the caller shows the file itself.
    if (kit::DesktopHandler(path).empty()) return false;
    pid_t pid = spawn({"xdg-open", path});
    if (pid <= 0) return false;
    // xdg-open either hands the file to the desktop and ends at once, runs
    // the viewer itself until it is closed, or ends at once with an error
    // when no program opens the file: only the last is a failure.
    const double step = 0.05;
    for (double waited = 0; waited < waitSeconds; waited += step) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (r < 0) return false;
        usleep(useconds_t(step * 1e6));
    }
    running().push_back(pid);
    return true;
}

void showTextBox(const std::string& caption, const std::string& text) {
    TDialog::NewArgs a;
    a.cCaption = caption;
    a.nWidth = 640;
    a.nHeight = 480;
    auto font = TFont::New("Courier New", 0, -12);
    a.oFont = font;
    auto dlg = TDialog::New(a);
    TMultiGet::New(dlg.get(), {.nTop = 4, .nLeft = 4, .nWidth = 312, .nHeight = 210, .cText = text,
                               .lReadOnly = true});
    ButtonRow(dlg.get(), {.nRow = 218, .nCol = 136, .nWidth = 44, .nHeight = 14, .lPixel = true},
              {{.cCaption = "OK", .nResult = IDOK, .lDefault = true}});
    TDialog::DlgActivateArgs act;
    act.lCentered = true;
    dlg->ActivateDialog(act);
    font->End();
}

std::string logTextForDisplay(std::string bytes) {
    // the log file is UTF-8 with "\r\n" lines
    while (!bytes.empty() && (bytes.back() == char(26) || bytes.back() == '\0')) bytes.pop_back();
    return fileNameText(bytes);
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
    TSay::New(dlg.get(), {.nRow = 3, .nCol = 3, .cText = kErrorHeading, .nWidth = 205, .nHeight = 23,
                          .lPixel = true, .oFont = bigFont});
    TMultiGet::New(dlg.get(), {.nTop = 31, .nLeft = 2, .nWidth = 206, .nHeight = 100, .cText = req.text,
                               .lReadOnly = true});
    // "Mostra ERRORE.LOG": the log as written, in the desktop's viewer;
    // without one (or when the log could not be written anywhere) in a box
    // of the program, opened once the click is over.
    auto showLog = [path = req.logPath, report = req.report, note = req.logNote] {
        if (!path.empty() && openWithDefaultProgram(path)) return true;
        kit::PostCallback([path, report, note] {
            std::string text = errorLogFileBytes(report);
            if (!path.empty()) {
                std::ifstream in(path, std::ios::binary);
                if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            std::string shown = logTextForDisplay(text);
            if (!note.empty()) shown = note + "\r\n\r\n" + shown;
            showTextBox(path.empty() ? std::string(kErrorLogName) : fileNameText(path), shown);
        });
        return true;
    };
    auto choose = [&choice](ErrorChoice c) {
        return [&choice, c] {
            choice = c;
            return true;
        };
    };
    auto row = ButtonRow(dlg.get(), {.nRow = 134, .nCol = 2, .nWidth = 42, .nHeight = 14, .nGap = 3, .lPixel = true},
                         {{.cCaption = kBtnShowLog, .bAction = showLog, .nWidth = 71},
                          {.cCaption = kBtnRetry, .bAction = choose(ErrorChoice::Retry), .nResult = IDOK},
                          {.cCaption = kBtnDefault, .bAction = choose(ErrorChoice::Default), .nResult = IDOK},
                          {.cCaption = kBtnQuit,
                           .bAction = choose(ErrorChoice::None),
                           .nResult = IDCANCEL,
                           .lDefault = true}});
    auto &retry = row[1], &def = row[2], &quit = row[3];
    retry->lActive = req.canRetry;
    def->lActive = req.canDefault;
    TWindow* quitWnd = quit.get();
    dlg->bPainted = [](HDC hdc, TWindow&) {
        DEGRADE(hdc, RECT{1, 1, 422, 57}, RGB(255, 116, 132), RGB(178, 34, 34));
        return Value();
    };
    TDialog::DlgActivateArgs act;
    act.lCentered = true;
    // "TERMINA" takes the focus once, when the dialog opens; from there Tab
    // and the mouse move it like in any dialog.
    act.bInit = [quitWnd](TWindow&) {
        if (quitWnd->hWnd) kit::SetFocus(quitWnd->hWnd);
        return Value(false);
    };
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
        if (auto w = WNDMAIN()) tasks.push_back(w->cTitle() + ", " + fileNameText(exe));
        return tasks;
    });
    setOpenFileFunction([](const std::string& path) { return openWithOutsideViewer(path); });
}

}  // namespace ctb::core
