#include "tables/stations.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "tables/locking.h"
#include "dbf/locks.h"
#include "rt/paths.h"

namespace ctb::tables {

namespace {

// Slot i of the station file: its text at i * kSlot, its lock on the byte
// kSlotLock + i (beyond any text, so that a server enforcing byte-range
// locks never refuses a reader the text).
constexpr size_t kSlot = 192;
constexpr off_t kSlotLock = 0x40000000;
constexpr int kMaxSlots = 4096;
constexpr const char* kMark = "CTBS";

struct Held {
    int fd = -1;
    int slot = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    pid_t pid = 0;   // the process that took it (a forked child has not)
};
Held g_held;

std::string hostName() {
    char h[256] = {};
    if (::gethostname(h, sizeof h - 1) != 0) return "?";
    return h;
}

std::string userName() {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[1024];
    if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found) return found->pw_name;
    const char* u = ::getenv("USER");
    return u ? u : std::to_string(::geteuid());
}

std::string programName() {
    std::string n;
    if (FILE* f = std::fopen("/proc/self/comm", "r")) {
        char b[64] = {};
        if (std::fgets(b, sizeof b, f)) n = b;
        std::fclose(f);
    }
    while (!n.empty() && (n.back() == '\n' || n.back() == ' ')) n.pop_back();
    return n.empty() ? "contabilita" : n;
}

// A field of the slot's text: no separator, no control byte.
std::string clean(std::string s) {
    for (char& c : s)
        if (c == '|' || static_cast<unsigned char>(c) < 0x20) c = '_';
    return s.substr(0, 40);
}

std::string stationPath(const std::string& folder) {
    return (resolvePath(std::string_view(folder.empty() ? std::string(".") : folder)) / kStationFile).string();
}

bool heldBySomeone(int fd, int slot) {
    try {
        return dbf::locks::heldElsewhere(fd, kSlotLock + slot, 1, dbf::locks::Kind::Write);
    } catch (...) {
        return false;   // a file system without locks: nobody can be told apart
    }
}

bool mine(const struct stat& st, int slot) {
    return g_held.fd >= 0 && g_held.pid == ::getpid() && g_held.dev == st.st_dev && g_held.ino == st.st_ino &&
           g_held.slot == slot;
}

}  // namespace

void leaveStation() {
    if (g_held.fd >= 0) {
        if (g_held.pid == ::getpid()) {
            const std::string blank(kSlot, ' ');
            (void)!::pwrite(g_held.fd, blank.data(), blank.size(), static_cast<off_t>(g_held.slot) * kSlot);
        }
        ::close(g_held.fd);   // a forked child's copy: the parent keeps its slot
    }
    g_held = Held{};
}

void enterStation(const std::string& folder) {
    const std::string path = stationPath(folder);
    if (g_held.fd >= 0 && g_held.pid == ::getpid()) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && st.st_dev == g_held.dev && st.st_ino == g_held.ino) return;
    }
    leaveStation();
    const int fd = openSideFile(path);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return;
    }
    for (int i = 0; i < kMaxSlots; ++i) {
        bool got = false;
        try {
            got = dbf::locks::tryLock(fd, kSlotLock + i, 1, dbf::locks::Kind::Write);
        } catch (...) {
            break;   // no locks here: nobody could tell a live slot from a dead one
        }
        if (!got) continue;
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        char since[32];
        std::strftime(since, sizeof since, "%d/%m/%Y %H:%M", &tm);
        std::string text = std::string(kMark) + "|" + clean(userName()) + "|" + clean(hostName()) + "|" +
                           clean(programName()) + "|" + std::to_string(::getpid()) + "|" + since + "|";
        text.resize(kSlot - 1, ' ');
        text += '\n';
        if (::pwrite(fd, text.data(), text.size(), static_cast<off_t>(i) * kSlot) != static_cast<ssize_t>(text.size()))
            break;
        // Not synced: the text only describes the station.  Whether a slot is
        // live is told by its lock alone, a held slot whose text is not seen
        // yet counts as a station all the same, and after a power cut no lock
        // survives, so a lost text is never read.  A sync here was a round
        // trip of the share at every entry into a company.
        g_held = Held{fd, i, st.st_dev, st.st_ino, ::getpid()};
        return;
    }
    ::close(fd);
}

std::vector<Station> stationsInside(const std::string& folder) {
    std::vector<Station> out;
    const std::string path = stationPath(folder);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return out;
    }
    const std::string here = hostName();
    const int slots = static_cast<int>(std::min<off_t>(st.st_size / static_cast<off_t>(kSlot), kMaxSlots));
    std::string buf(kSlot, '\0');
    for (int i = 0; i < slots; ++i) {
        if (mine(st, i) || !heldBySomeone(fd, i)) continue;
        if (::pread(fd, buf.data(), kSlot, static_cast<off_t>(i) * kSlot) != static_cast<ssize_t>(kSlot)) continue;
        std::vector<std::string> parts;
        size_t from = 0;
        for (size_t bar; parts.size() < 7 && (bar = buf.find('|', from)) != std::string::npos; from = bar + 1)
            parts.push_back(buf.substr(from, bar - from));
        if (parts.size() < 6 || parts[0] != kMark) {
            out.push_back(Station{});   // held, its text not written yet: somebody all the same
            continue;
        }
        Station s;
        s.user = parts[1];
        s.host = parts[2];
        s.program = parts[3];
        s.pid = std::strtol(parts[4].c_str(), nullptr, 10);
        s.since = parts[5];
        s.thisComputer = s.host == here;
        out.push_back(std::move(s));
    }
    ::close(fd);
    return out;
}

std::string stationText(const Station& s) {
    if (s.user.empty() && s.host.empty()) return "un'altra postazione";
    std::string t = s.user + " su " + (s.thisComputer ? std::string("questo computer") : s.host);
    t += " (" + s.program + ", pid " + std::to_string(s.pid);
    if (s.since.size() == 16) t += ", dalle " + s.since.substr(11) + " del " + s.since.substr(0, 10);
    return t + ")";
}

std::string othersInside(const std::string& folder) {
    std::string s;
    for (const Station& st : stationsInside(folder)) s += (s.empty() ? "" : ", ") + stationText(st);
    return s;
}

}  // namespace ctb::tables
