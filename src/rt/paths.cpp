/*
 * Keeps the process-wide data folder and maps the program's file names onto a case-sensitive file
 * system. setDataFolder stores a normalised absolute folder, and absolutePath and resolvePath put
 * it in front of relative names. resolvePath then matches each missing component against the
 * entries of its directory, ignoring ASCII case.
 */
#include "rt/paths.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace ctb {

namespace {
// Only ASCII letters are compared without regard to case; every other byte must be equal.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// A function-local static, so the slot exists before any caller uses it; it starts empty, which
// means unset.
std::filesystem::path& dataFolderSlot() {
    static std::filesystem::path folder;
    return folder;
}
}  // namespace

void setDataFolder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path abs = folder.empty() ? fs::path() : fs::absolute(folder, ec).lexically_normal();
    // When absolute fails, the folder is kept as given rather than left empty.
    if (ec) abs = folder;
    // "/x/y/" and "/x/y" name one folder: kept without the trailing separator.
    if (abs.has_relative_path() && abs.filename().empty()) abs = abs.parent_path();
    dataFolderSlot() = abs;
}

const std::filesystem::path& dataFolder() { return dataFolderSlot(); }

std::filesystem::path absolutePath(const std::filesystem::path& p) {
    namespace fs = std::filesystem;
    if (p.is_absolute()) return p;
    if (!dataFolder().empty()) return (dataFolder() / p).lexically_normal();
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    return ec ? p : abs.lexically_normal();
}

std::filesystem::path resolvePath(std::string_view name) {
    namespace fs = std::filesystem;
    std::string s(name);
    for (char& c : s)
        if (c == '\\') c = '/';
    fs::path given(s);
    if (!s.empty() && given.is_relative() && !dataFolder().empty()) given = dataFolder() / given;
    std::error_code ec;
    // A path that exists with the name as typed needs no search.
    if (s.empty() || fs::exists(given, ec)) return given;
    fs::path out = given.has_root_path() ? given.root_path() : fs::path();
    bool searching = true;
    for (const auto& part : given.relative_path()) {
        std::string comp = part.string();
        if (comp.empty()) continue;
        fs::path exact = out / comp;
        // Once a component is missing under every casing, nothing below it can exist, so the
        // search stops and the rest is appended as given. Example: with only "az1/" present,
        // "AZ1/NEW.DBF" resolves to "az1/NEW.DBF".
        if (searching && !fs::exists(exact, ec)) {
            fs::path dir = out.empty() ? fs::path(".") : out;
            fs::path found;
            for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
                if (sameIgnoringCase(it->path().filename().string(), comp)) {
                    found = it->path().filename();
                    break;
                }
            }
            if (!found.empty()) {
                out /= found;
                continue;
            }
            searching = false;
        }
        out = exact;
    }
    return out;
}

std::filesystem::path stateDir() {
    namespace fs = std::filesystem;
    fs::path p;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) p = fs::path(xdg) / "contabilita";
    else {
        const char* home = std::getenv("HOME");
        p = fs::path(home && *home ? home : ".") / ".local" / "state" / "contabilita";
    }
    std::string s = p.string();
    // This guarantees the trailing "/" that callers rely on, whatever the environment variable
    // ended with.
    if (s.empty() || s.back() != '/') s.push_back('/');
    return s;
}

}  // namespace ctb
