// Hand-offs to the desktop: opening a file or address with its default
// program, a mail with attachments, the help file, other programs.  Every
// program starts from an argument vector, never through a shell, so no
// text given here can change what runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ctb::kit {

enum class ShellResult {
    Ok,
    Missing,   // the program is not installed
    Failed,    // it could not be started
};

// Starts a program detached (or waits for it and gives its exit code).
// Argument texts are passed as they are (file names: the file system's bytes).
ShellResult RunProgram(const std::vector<std::string>& argv, bool wait = false, int* exitCode = nullptr);
// The full path of a program found on PATH, empty when none.
std::string FindProgram(const std::string& name);

// xdg-open on a file or an address.
ShellResult ShellOpen(const std::string& target);

// The desktop's program for a file's kind (by its extension): the name of
// its desktop entry, empty when the desktop has none that opens a window
// (none at all, or one that needs a terminal).
std::string DesktopHandler(const std::string& path);

// The user's documents folder (the desktop's, else the home folder): where
// a file the user asks for is proposed (file-system bytes).
std::string DocumentsFolder();

// "è nel file <name> nella cartella <folder>" (program's code page), for
// the boxes that tell the user where a written file is.
std::string FilePlaceText(const std::string& path);

// A file the program wrote, handed to the desktop for the user: a box
// tells the file's name and folder (`what` says what it is: "Il foglio di
// calcolo", in the program's code page), then the desktop's program opens
// it; when the desktop has none, or it cannot start, the box says so with
// the path instead.  `program` names a program to use in place of the
// desktop's (LibreOffice for a spreadsheet): empty for the desktop's.
// Answers whether a program was started.
bool HandToDesktop(const std::string& path, const std::string& what, const std::string& caption,
                   const std::vector<std::string>& program = {});
// The help file (or its index) with the default viewer.
ShellResult OpenHelp(const std::string& helpFile);

struct MailMessage {
    std::vector<std::string> to;          // addresses
    std::string subject;                  // cp1252 text
    std::string body;                     // cp1252 text
    std::vector<std::string> attachments; // file paths
};
// xdg-email with the fields as separate arguments.
ShellResult SendMail(const MailMessage& mail);

// For tests: every program start goes to `runner` instead (it answers the
// exit code; -1 plays a missing program).
using ProgramRunner = std::function<int(const std::vector<std::string>& argv)>;
void setProgramRunner(ProgramRunner runner);

struct SystemInfo {
    std::string osName;       // "Debian GNU/Linux 12 (bookworm)"
    std::string kernel;       // "Linux 6.1.0"
    std::string hostName;
    std::string userName;
    int cpuCount = 0;
    std::string qtVersion;
    int screenWidth = 0, screenHeight = 0;
};
SystemInfo GetSystemInfo();

}  // namespace ctb::kit
