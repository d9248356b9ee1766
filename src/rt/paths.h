// File names as the program writes them ("CONFIG.MEM", "AZ1\PRINOTA.DBF")
// resolved on a case-sensitive file system: "\" is a separator and each
// component matches an existing entry regardless of case.
#pragma once

#include <filesystem>
#include <string_view>

namespace ctb {

// The existing file or folder the name denotes; when some component does
// not exist, the rest is kept as given (so a new file gets the name given).
// A relative name denotes a file of the data folder (below), when one is set.
std::filesystem::path resolvePath(std::string_view name);
inline std::filesystem::path resolvePath(const std::filesystem::path& p) { return resolvePath(std::string_view(p.native())); }

// The folder the tables and files named without a folder live in: the open
// company's (or the archived year's being worked), else the program's.  The
// window layer points it at the folder the company selection or the archive
// switch hands it; domain code names its company's folder instead.  Nothing
// changes the process's own current folder.  Until it is set, relative
// names are the process's.
void setDataFolder(const std::filesystem::path& folder);
const std::filesystem::path& dataFolder();
// `p` made absolute: a relative path below the data folder.
std::filesystem::path absolutePath(const std::filesystem::path& p);

// The program's folder for what it writes about its own running (the error
// log when the data folder cannot take it): $XDG_STATE_HOME/contabilita/,
// else ~/.local/state/contabilita/, with a trailing "/".  Not created here.
std::filesystem::path stateDir();

}  // namespace ctb
