#include "app/ui/frame.h"

#include "app/config.h"
#include "app/ui/configdlg.h"
#include "app/ui/startcheck.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "company/context.h"
#include "core/buttonrow.h"
#include "core/dialog.h"
#include "core/errordlg.h"
#include "core/errorsys.h"
#include "core/mainframe.h"
#include "core/resources.h"
#include "kit/bitmap.h"
#include "kit/gdi.h"
#include "kit/shell.h"
#include "kit/window.h"
#include "rt/codepage.h"
#include "rt/globals.h"
#include "rt/paths.h"
#include "rt/picture.h"
#include "rt/prompt.h"
#include "rt/routines.h"
#include "rt/settings.h"
#include "rt/valhelp.h"

namespace ctb::app {

using namespace ctb::core;
using namespace ctb::kit;
namespace fs = std::filesystem;

namespace {

// The current company's code (0: none).
long companyCode() { return company::current().code(); }
// The current company's own folder as the selection names it (AZI_DBF).
std::string companyFolderText() {
    const std::string& home = company::current().home();
    return home.empty() ? programSettings().folder : home;
}
// The folder in use (PRG_ARC): the company's own, or the archived year's.
std::string workFolderText() {
    const company::Company& c = company::current();
    return c.archive().empty() || c.home().empty() ? companyFolderText() : c.folder().string() + "/";
}
bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(resolvePath(std::string_view(path)), ec);
}
// Calls a routine of a later part of the program when it is registered.
Value callIfPresent(const char* name, std::vector<Value> args = {}) {
    if (!findRoutine(name)) return Value();
    return callRoutine(name, args);
}
std::string title() { return programSettings().title; }

}  // namespace

MainFrame& mainFrame() {
    static MainFrame f;
    return f;
}

std::string companyCaption() {
    const company::Company& c = company::current();
    Value v = callIfPresent("AZI_INFO", {Value(int64_t(c.code())), Value(c.settings().name)});
    if (v.isText()) return v.asText();
    if (c.code() <= 0) return "Nessuna Azienda Selezionata";
    std::string des = c.settings().name;
    while (!des.empty() && des.back() == ' ') des.pop_back();
    return std::to_string(c.code()) + " - " + des;
}

void setCompanyCaption(const std::string& t) {
    if (auto& it = mainFrame().oMsgAzi) it->SetText(t);
    refreshFrame();
}

void refreshFrame() {
    auto& f = mainFrame();
    if (f.oMainWin && f.oMainWin->hWnd) f.oMainWin->SetMenu(buildMainMenu());
    if (f.oMainBar) {
        for (auto* b : f.oMainBar->buttons()) {
            if (!b->bWhen) continue;
            if (b->bWhen(*b))
                b->Enable();
            else
                b->Disable();
        }
    }
}

int barButtonsEnd(controls::TBar& bar) {
    int end = 0;
    for (auto* b : bar.buttons()) {
        if (!b || !b->hWnd || !IsWindowVisible(b->hWnd)) continue;
        RECT r{};
        GetWindowRect(b->hWnd, &r);
        POINT p{r.right, r.top};
        ScreenToClient(bar.hWnd, &p);
        end = std::max(end, int(p.x));
    }
    return end;
}

DateCaptionPlace dateCaptionPlace(HDC hdc, const std::string& text, int barWidth, int buttonsEnd) {
    // Right-aligned, 500 pixels at most, never over the buttons; the
    // font (Arial bold, 34 high) gets smaller until the whole text fits.
    const int right = barWidth - 12;
    const int left = std::max(buttonsEnd + 8, right - 500);
    if (right - left < 40) return {};
    for (int height = 34; height >= 12; height -= 2) {
        auto font = TFont::New("Arial", 0, height, true);
        HGDIOBJ old = SelectObject(hdc, HGDIOBJ(font->hFont));
        const int need = GetTextExtent(hdc, text).cx;
        SelectObject(hdc, old);
        font->End();
        if (need + 4 <= right - left) return {RECT{std::max(left, right - need - 4), 5, right, 40}, height};
    }
    return {};
}

std::shared_ptr<controls::TBar> buildButtonBar() {
    using controls::TBar;
    using controls::TBtnBmp;
    auto& f = mainFrame();
    if (!f.oMainWin) return nullptr;
    TBar::NewArgs a;
    a.oWnd = f.oMainWin.get();
    a.nBtnWidth = 69;
    a.nBtnHeight = 65;
    a.l3D = true;
    a.l2007 = true;
    auto bar = TBar::New(a);
    bar->lNoMenu = true;   // a right click on the bar does nothing
    struct Button {
        const char *bitmap, *caption, *tip, *routine;
        bool group, company;
    };
    static const Button buttons[] = {
        {"SLZ_BAR", "Seleziona Azienda", "Seleziona Azienda", "AZI_SEL", false, false},
        {"PNOTA_BAR", " Prima   Nota ", "Prima Nota", "PNOTA_GET", true, true},
        {"CORRI_BAR", "Corrispettivi Mensili", "Corrispettivi", "CORRISPE", false, true},
        {"ELEPN_BAR", "Elenco Prima Nota", "Elenco Prima Nota", "PNOTA_BRW", true, true},
        {"PART_BAR", "Mastrino Contabile", "Mastrino Contabile", "PART_RIO", true, true},
        {"LQIVA_BAR", "Liquidazione IVA", "Liquidazione IVA", "LIQ_IVA", true, true},
        {"AGIM_BAR", "Agenda Impegni", "Agenda Impegni", "AGIM_BRW", true, false},
    };
    for (const Button& b : buttons) {
        TBtnBmp::NewBarArgs n;
        n.oBar = bar.get();
        n.cResName1 = b.bitmap;
        n.cCaption = b.caption;
        n.cToolTip = b.tip;
        n.lGroup = b.group;
        n.cAction = b.routine;
        std::string routine = b.routine;
        std::vector<Value> args;
        if (routine == "PNOTA_GET") args.push_back(Value(1));
        n.bAction = [routine, args](TBtnBmp&) { return findRoutine(routine) ? callRoutine(routine, args) : Value(); };
        bool company = b.company;
        n.bWhen = [routine, company](TBtnBmp&) {
            return findRoutine(routine) != nullptr && (!company || companyCode() > 0);
        };
        TBtnBmp::NewBar(n);
    }
    // The date caption at the right end of the bar.
    bar->bPainted = [b = bar.get()](HDC hdc, TWindow&) {
        auto& fr = mainFrame();
        if (fr.dateCaption.empty() || !b->hWnd) return Value();
        RECT client{};
        GetClientRect(b->hWnd, &client);
        const DateCaptionPlace at = dateCaptionPlace(hdc, fr.dateCaption, client.width(), barButtonsEnd(*b));
        if (at.height == 0) return Value();
        auto font = TFont::New("Arial", 0, at.height, true);
        HGDIOBJ old = SelectObject(hdc, HGDIOBJ(font->hFont));
        RECT box = at.box;
        HBRUSH back = CreateSolidBrush(RGB(219, 230, 244));
        FillRect(hdc, &box, back);
        DeleteObject(back);
        SetTextColor(hdc, RGB(0, 0, 128));
        SetBkMode(hdc, TRANSPARENT);
        DrawText(hdc, fr.dateCaption, &box, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
        SelectObject(hdc, old);
        font->End();
        return Value();
    };
    f.oMainBar = bar;
    globals().set("OMAINBAR", Value(std::shared_ptr<Object>(bar)));
    return bar;
}

void setFolderCaption(const std::string& t) {
    // a folder name is UTF-8 bytes; the bar shows Windows-1252
    if (auto& it = mainFrame().oMsgDbf) it->SetText(displayPath(t));
}

std::string dateCaption(Date d) {
    static const char* days[] = {"Domenica", "Lunedì", "Martedì", "Mercoledì", "Giovedì", "Venerdì", "Sabato"};
    const std::string month = monthName(d.month());
    char day[4];
    std::snprintf(day, sizeof day, "%2d", d.day());
    int dow = d.dow() >= 1 && d.dow() <= 7 ? d.dow() : 1;
    return utf8ToCp1252(days[dow - 1]) + ", " + day + "  " + month + "  " +
           std::to_string(d.year());
}

bool refreshDateCaption() {
    const Date d = sessionSettings().workDate;
    mainFrame().dateCaption = dateCaption(d.empty() ? ctb::today() : d);
    if (auto& bar = mainFrame().oMainBar; bar && bar->hWnd) InvalidateRect(bar->hWnd, nullptr, true);
    return true;
}

bool paintBackground(HDC hdc) {
    auto& f = mainFrame();
    if (!hdc || !f.oMainWin) return true;
    if (f.oMainBmp) {
        RECT r{};
        if (f.oMainWin->oWndClient && f.oMainWin->oWndClient->hWnd)
            GetClientRect(f.oMainWin->oWndClient->hWnd, &r);
        else
            r = f.oMainWin->GetCliRect();
        DrawBitmap(hdc, f.oMainBmp, 0, 0, r.width(), r.height());
    }
    const std::string& ges = company::current().archive();
    if (!ges.empty()) {
        HGDIOBJ old = f.oMainFnt && f.oMainFnt->hFont ? SelectObject(hdc, HGDIOBJ(f.oMainFnt->hFont)) : nullptr;
        SetTextColor(hdc, RGB(0, 0, 128));
        SetBkMode(hdc, TRANSPARENT);
        TextOut(hdc, 50, 50, ges);
        if (old) SelectObject(hdc, old);
    }
    return true;
}

bool confirmEndWork() { return msgYesNo("Fine Lavoro ?", title()); }

bool startWork() {
    // A read-only data folder: nothing is created or rebuilt, the user was told.
    if (dataFolderReadOnly()) {
        msgAlert(mainFrame().folderNotice, title());
    } else {
        // A damaged program table is named before anything opens it.
        std::string damaged = damagedProgramTables(programSettings().folder);
        if (!damaged.empty()) msgAlert(damaged, title());
        callIfPresent("GEN_DBF");
        // A company whose damaged table was left as it is is not entered.
        if (companyCode() > 0) {
            Value entered = callIfPresent("GEN_AZIDBF");
            if (entered.isLogical() && !entered.asBool()) callIfPresent("AZI_DIR", {Value(int64_t(0)), Value("")});
        }
    }
    callIfPresent("AZI_VARCHK");
    // Start password: a refused or cancelled one ends the program at once.
    // A damaged configuration file is named, and never opens the program unasked.
    MemResult read;
    InstallConfig cfg = readConfig(&read);
    const StartRule rule = startRule(cfg, read);
    if (!rule.damage.empty()) msgStop(rule.damage, title());
    // Whether a password is asked, for the expressions; the password itself
    // stays out of the named values (the error log masks it).
    globals().set("C_PSWD", Value(rule.ask != StartRule::Ask::No));
    core::setLogSecret(cfg.password);
    if (!startPassword(cfg, rule)) programExit(0);
    callIfPresent("AGIM_IMM");
    return true;
}

std::string infoSysText() {
    std::string t;
    auto line = [&t](const std::string& s) { t += s + "\r"; };
    line("Contabilit\xE0 - gestione contabile per la piccola impresa");
    line("Runtime: C++20, valori decimali esatti");
    line("Interfaccia grafica: Qt 6");
    line("Database Engine: " + runtimeSettings().driver + "  DBF/CDX");
    line("");
    struct utsname u {};
    uname(&u);
    line(std::string("Sistema Operativo: ") + u.sysname + " " + u.release);
    line(std::string("Computer: ") + u.machine);
    SIZE s = GetScreenSize();
    line("Risoluzione Schermo: " + std::to_string(s.cx) + " x " + std::to_string(s.cy) + " pixel");
    // In place of the system's own folder, which says nothing here: the
    // user's home folder, where the desktop keeps the user's files.
    const kit::SystemInfo si = kit::GetSystemInfo();
    const char* home = std::getenv("HOME");
    line("Cartella Utente: " + displayPath(home && *home ? home : "/"));
    line("Nome Utente: " + (si.userName.empty() ? std::string("N/D") : fileNameText(si.userName)));
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    line(std::string("Nome Computer: ") + host);
    line("");
    std::error_code ec;
    line("Percorso programma: " + displayPath(fs::read_symlink("/proc/self/exe", ec).string()));
    line("Percorso degli archivi:  " + displayPath(workFolderText()));
    long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    long long kb = (long long)pages * pageSize / 1024;
    auto dots = [](long long n) {
        std::string d = std::to_string(n), out;
        int c = 0;
        for (auto it = d.rbegin(); it != d.rend(); ++it) {
            if (c && c % 3 == 0) out.push_back('.');
            out.push_back(*it);
            ++c;
        }
        return std::string(out.rbegin(), out.rend());
    };
    line("Memoria disponibile: " + dots(kb) + " KB  [" + dots(kb / 1024) + " MB]");
    struct statvfs v {};
    std::string dir = workFolderText();
    if (!dir.empty() && statvfs(dir.c_str(), &v) == 0) {
        double bytes = double(v.f_bavail) * double(v.f_frsize);
        char buf[64];
        if (bytes >= 1024.0 * 1024 * 1024)
            std::snprintf(buf, sizeof buf, "%.2f GB", bytes / (1024.0 * 1024 * 1024));
        else
            std::snprintf(buf, sizeof buf, "%.2f MB", bytes / (1024.0 * 1024));
        std::string amount = buf;
        for (auto& c : amount)
            if (c == '.') c = ',';
        line("Spazio libero su disco " + displayPath(dir) + ":  " + amount);
    }
    return t;
}

bool showSystemInfo() {
    msgInfo(infoSysText(), title());
    return true;
}

bool aboutDialog() {
    TDialog::NewArgs a;
    a.cCaption = "Informazioni sul programma";
    a.nBottom = 19.8;
    a.nRight = 56.8;
    a.oFont = TFont::New("Arial", 0, 18);
    a.oIcon = TIcon::New("XINFO_ICO");
    auto dlg = TDialog::New(a);
    HBITMAP logo = LoadBitmap("SYSLOGO");
    auto buttons =
        ButtonRow(dlg.get(), {.nRow = 3.2, .nCol = 28, .nWidth = 42, .nHeight = 15, .nGap = 10, .lVertical = true},
                  {{.cCaption = "&Sistema", .bAction = [] { return showSystemInfo(); }},
                   {.cCaption = "&OK", .nResult = IDOK, .lDefault = true}});
    dlg->bPainted = [logo](HDC hdc, TWindow&) {
        if (logo) {
            DrawBitmap(hdc, logo, 0, 0, 300, 200);
            return Value();
        }
        // Without the picture: what the program is and where its data live.
        SetBkMode(hdc, TRANSPARENT);
        const std::string lines[] = {programNameAndRelease(),
                                     cp1252("Contabilità generale per la piccola impresa"), "",
                                     "Cartella dei dati:", displayPath(programSettings().folder),
                                     cp1252("Qui anche \"Errore.log\" dopo un errore.")};
        int y = 16;
        for (const auto& l : lines) {
            TextOut(hdc, 14, y, l);
            y += 22;
        }
        return Value();
    };
    TDialog::DlgActivateArgs act;
    act.lCentered = true;
    // The box opens on "&OK", the button drawn as the default: Enter closes it.
    act.bInit = [ok = buttons.back()](TWindow&) {
        ok->SetFocus();
        return Value(false);
    };
    dlg->ActivateDialog(act);
    if (logo) DeleteObject(logo);
    a.oFont->End();
    return true;
}

std::shared_ptr<TMenu> buildMainMenu() {
    auto menu = TMenu::New(false, nullptr, true);
    auto company = [] { return Value(companyCode() > 0); };
    // An item runs its routine by name; it is enabled while the routine exists.
    auto item = [](const std::shared_ptr<TMenu>& m, const std::string& prompt, const std::string& routine,
                   const std::string& bitmap, std::vector<Value> args = {}, std::function<bool()> extra = {}) {
        m->AddItem(
            prompt, [routine, args](TMenuItem&) { return findRoutine(routine) ? callRoutine(routine, args) : Value(); },
            [routine, extra] { return Value(findRoutine(routine) != nullptr && (!extra || extra())); }, bitmap);
    };
    const MenuOptions& options = sessionSettings().menus;
    const bool ces = options.assets, rit = options.withholding, ips = options.ipsoaExport;

    // Each title has a letter of its own: Alt and that letter opens it.
    auto az = menu->AddPopup("&Aziende");
    item(az, "Archivio Aziende", "AZI_BRW", "AZI_MENU");
    az->AddSeparator();
    item(az, "Seleziona Azienda", "AZI_SEL", "SLZ_MENU");

    auto ar = menu->AddPopup("A&rchivio", company);
    item(ar, "Archivio Clienti", "CLI_BRW", "CLI_MENU");
    item(ar, "Archivio Fornitori", "FOR_BRW", "FOR_MENU");
    if (ces) item(ar, "Archivio Cespiti", "CES_BRW", "CES_MENU");
    ar->AddSeparator();
    item(ar, "Piano dei Conti", "PIA_BRW", "PIA_MENU");
    item(ar, "Causali Contabili", "CAU_BRW", "CAU_MENU");
    ar->AddSeparator();
    item(ar, "Codici IVA", "IVA_BRW", "IVA_MENU");
    item(ar, "Registri IVA", "REGIVA_BRW", "REGIVA_MENU");
    item(ar, "Progressivi IVA", "PRGIVA_BRW", "PRGIVA_MENU");

    auto co = menu->AddPopup("&" + oemToAnsi(cp850("Contabilità")), company);
    item(co, "Prima Nota", "PNOTA_GET", "PNOTA_MENU", {Value(1)});
    item(co, "Corrispettivi Mensili", "CORRISPE", "CORRI_MENU");
    item(co, "Elenco Prima Nota", "PNOTA_BRW", "ELEPN_MENU");
    co->AddSeparator();
    item(co, "Mastrino Contabile", "PART_RIO", "PART_MENU");
    item(co, "Partite Aperte", "PAPE_CLFR", "PAPE_MENU");
    co->AddSeparator();
    item(co, "Liquidazione IVA", "LIQ_IVA", "LQIVA_MENU");
    co->AddSeparator();
    item(co, "Bilancio Contabile", "BILA_BRW", "BILCON_MENU");

    auto st = menu->AddPopup("&Stampe", company);
    item(st, "Stampa Registri IVA", "STA_RGIVA", "SRGIVA_MENU");
    item(st, "Stampa Libro Giornale", "STA_LBGIO", "LBGIO_MENU");
    item(st, "Elenco Movimenti con IVA Sospesa", "ELE_IVASOSP", "COSRI_MENU");
    st->AddSeparator();
    item(st, "Stampa Prima Nota", "STA_PNT", "STPNT_MENU");
    st->AddSeparator();
    item(st, "Allegato Clienti/Fornitori", "STA_ALLCF", "ALLCF_MENU");
    st->AddSeparator();
    item(st, "Riepilogo IRPEF", "RIE_IRPEF", "IRPEF_MENU");
    item(st, "Riepilogo IRAP", "RIE_IRAP", "IRPEF_MENU");
    if (rit) {
        st->AddSeparator();
        item(st, "Certificazione Ritenuta d'Acconto", "CERT_RAC", "CERT_MENU");
    }
    // The costs and revenues listing (the journal book of the rows without
    // a VAT register) has no other way in.
    st->AddSeparator();
    item(st, "Stampa Costi e Ricavi", "STA_COSRI", "COSRI_MENU");

    auto ag = menu->AddPopup("A&genda");
    item(ag, "Agenda Impegni", "AGIM_BRW", "AGIM_MEN");

    if (ips) {
        auto ex = menu->AddPopup("&Export", company);
        item(ex, "Export dati IPSOA", "EXP_IPS", "IPS_MENU");
    }

    auto ut = menu->AddPopup("&Utility");
    item(ut, "Verifica Archivi", "IND_DBF", "XINDX_MEN");
    ut->AddSeparator();
    item(ut, "Configurazione", "CFG_PRG", "XCNFG_MEN");
    ut->AddSeparator();
    item(ut, "Selezione Gestione", "SEL_GES", "SLG_MENU");
    item(ut, "Chiusura Gestione", "CMB_GES", "CGE_MENU", {}, [] {
        const std::string& g = company::current().archive();
        return g.find_first_not_of(' ') == std::string::npos;
    });

    menu->AddMdi();
    menu->AddInfo();
    return menu;
}

bool runProgram() {
    auto& f = mainFrame();
    // The data folder first: one that cannot be made ends the program with
    // the reason; a read-only one is explained once the frame is up.
    DataFolderCheck folder = checkDataFolder(programDir());
    if (!folder.usable) {
        msgStop(folder.message, "Contabilit\xE0");
        return false;
    }
    f.folderNotice = folder.message;
    // 1-3: engine settings, program and layout values.
    if (!initProgram()) {
        msgStop(settingsError(), "Contabilit\xE0");
        return false;
    }
    SIZE screen = GetScreenSize();
    setScreenSize(screen.cx, screen.cy);
    // Tables opened by bare name live in the data folder: the program's
    // until a company is opened.
    setDataFolder(programDir());
    f.oMainFnt = TFont::New("Arial", 0, 60, true);
    // 4: help file, balloon tooltips, background picture.
    SETBALLOON(true);
    std::string dir = programSettings().folder;
    if (fileExists(dir + "SFONDO.BMP")) f.oMainBmp = LoadBitmapFile(resolvePath(std::string_view(dir + "SFONDO.BMP")).string());
    // 5: picture masks, program name and title, company and menu values.
    declareGlobals();
    // 6: menu options from the installation configuration.
    loadMenuOptions();
    // 7: the frame.
    TWindow::NewArgs a;
    a.lPixel = true;
    // Restored, the frame is nine tenths of the screen and inside it.
    a.nTop = int(screen.cy * 0.05);
    a.nLeft = int(screen.cx * 0.05);
    a.nBottom = a.nTop + int(screen.cy * 0.9);
    a.nRight = a.nLeft + int(screen.cx * 0.9);
    a.cTitle = title();
    a.nClrFore = Value(0);
    a.nClrBack = Value(int64_t(RGB(255, 255, 255)));
    a.oIcon = TIcon::New("AAA_ICO");
    f.oMainWin = TMdiFrame::New(a);
    setInfoRoutine([] { aboutDialog(); });
    f.oMainWin->SetMenu(buildMainMenu());
    core::setMainFrame(f.oMainWin);
    // 8: program-folder tables and the last company.
    callIfPresent("AZI_CHK");
    // 9-10: the button bar and its date caption.
    buildButtonBar();
    refreshDateCaption();
    // 11: the status bar.
    f.oMainMsg = TMsgBar::New(f.oMainWin.get(), "", true);
    int width = sessionSettings().screenWidth - 566;
    f.oMsgAzi = f.oMainMsg->AddItem(companyCaption(), width > 100 ? width : 100);
    f.oMsgDbf = f.oMainMsg->AddItem(displayPath(companyFolderText()), 300);
    // "INS" shows the edit fields' insert mode, which the Insert key flips.
    kit::SetInsertModeQuery([] { return Get::InsertMode; });
    f.oMainMsg->KeybOn();
    f.oMainMsg->DateOn();
    f.oMainMsg->ClockOn();
    globals().set("OMAINMSG", Value(std::shared_ptr<Object>(f.oMainMsg)));
    globals().set("OMSGAZI", Value(std::shared_ptr<Object>(f.oMsgAzi)));
    globals().set("OMSGDBF", Value(std::shared_ptr<Object>(f.oMsgDbf)));
    // 12: shown maximised with the paint handler, the start block and the close question.
    f.oMainWin->bInit = [](TWindow&) {
        startWork();
        return Value();
    };
    f.oMainWin->bValid = [](TWindow&) { return confirmEndWork(); };
    TWindow::ActivateArgs act;
    act.cShow = "MAXIMIZED";
    act.bPainted = [](HDC hdc, TWindow&) {
        paintBackground(hdc);
        return Value();
    };
    f.oMainWin->Activate(act);
    return true;
}

}  // namespace ctb::app
