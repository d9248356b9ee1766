// Outside programs, started with argument vectors through QProcess (no shell).
#include "kit/shell.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QSysInfo>

#include <cstdlib>
#include <unistd.h>

#include "kit/window.h"
#include "rt/codepage.h"

namespace ctb::kit {

namespace {
ProgramRunner g_runner;

QString fsArg(const std::string& s) {
    return QString::fromLocal8Bit(s.data(), qsizetype(s.size()));
}
}  // namespace

std::string FindProgram(const std::string& name) {
    return QStandardPaths::findExecutable(QString::fromStdString(name)).toStdString();
}

ShellResult RunProgram(const std::vector<std::string>& argv, bool wait, int* exitCode) {
    if (argv.empty()) return ShellResult::Failed;
    if (g_runner) {
        int rc = g_runner(argv);
        if (exitCode) *exitCode = rc;
        return rc == -1 ? ShellResult::Missing : ShellResult::Ok;
    }
    std::string path = argv[0].find('/') != std::string::npos ? argv[0] : FindProgram(argv[0]);
    if (path.empty() || access(path.c_str(), X_OK) != 0) return ShellResult::Missing;
    QStringList args;
    for (size_t i = 1; i < argv.size(); ++i) args << fsArg(argv[i]);
    if (!wait) return QProcess::startDetached(fsArg(path), args) ? ShellResult::Ok : ShellResult::Failed;
    QProcess p;
    p.start(fsArg(path), args);
    if (!p.waitForStarted()) return ShellResult::Failed;
    p.waitForFinished(-1);
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return ShellResult::Ok;
}

ShellResult ShellOpen(const std::string& target) {
    return RunProgram({"xdg-open", target});
}

ShellResult OpenHelp(const std::string& helpFile) {
    return RunProgram({"xdg-open", helpFile});
}

ShellResult SendMail(const MailMessage& mail) {
    std::vector<std::string> argv{"xdg-email", "--utf8"};
    if (!mail.subject.empty()) {
        argv.push_back("--subject");
        argv.push_back(cp1252ToUtf8(mail.subject));
    }
    if (!mail.body.empty()) {
        argv.push_back("--body");
        argv.push_back(cp1252ToUtf8(mail.body));
    }
    for (const auto& a : mail.attachments) {
        argv.push_back("--attach");
        argv.push_back(a);
    }
    for (const auto& t : mail.to) {
        // an address never passes for an option
        if (!t.empty() && t[0] == '-') continue;
        argv.push_back(t);
    }
    return RunProgram(argv);
}

void setProgramRunner(ProgramRunner runner) {
    g_runner = std::move(runner);
}

SystemInfo GetSystemInfo() {
    SystemInfo si;
    si.osName = QSysInfo::prettyProductName().toStdString();
    si.kernel = (QSysInfo::kernelType() + " " + QSysInfo::kernelVersion()).toStdString();
    si.hostName = QSysInfo::machineHostName().toStdString();
    if (const char* u = std::getenv("USER")) si.userName = u;
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    si.cpuCount = n > 0 ? int(n) : 1;
    si.qtVersion = qVersion();
    SIZE s = GetScreenSize();
    si.screenWidth = s.cx;
    si.screenHeight = s.cy;
    return si;
}

}  // namespace ctb::kit
