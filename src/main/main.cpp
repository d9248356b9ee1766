// Program entry: hands control to the application start-up.
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>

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
    std::printf("Cartella dati: %s\n", dir.c_str());
    return 0;
}
