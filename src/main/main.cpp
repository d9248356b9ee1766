// Program entry: installs the error handler and the message boxes, then runs
// the start-up of the program frame until it closes.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/ui/frame.h"
#include "app/ui/indici.h"
#include "core/errordlg.h"
#include "core/errorsys.h"
#include "journal/pnota.h"
#include "kit/msgbox.h"
#include "kit/window.h"

namespace {
std::filesystem::path dataFolder() {
    if (const char* home = std::getenv("CONTABILITA_HOME"); home && *home) return home;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "contabilita";
    const char* user = std::getenv("HOME");
    return std::filesystem::path(user ? user : ".") / ".local/share/contabilita";
}
}  // namespace

int main() {
    std::error_code ec;
    auto dir = dataFolder();
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "Impossibile creare la cartella dati %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    ctb::kit::InitApplication();
    ctb::kit::installPrompts();
    ctb::core::ERRORSYS();
    ctb::core::installErrorDialog();
    ctb::journal::registerJournalRoutines();   // table maintenance, accounts and journal routines
    ctb::app::installMaintenanceBox();
    return ctb::app::MAIN() ? 0 : 1;
}
