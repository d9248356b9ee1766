#include "dbf/netfs.h"

#include <sys/statfs.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "rt/paths.h"
#include "rt/text.h"

namespace ctb::dbf {

namespace {

// File systems whose clients keep their caches coherent with other machines
// only around locks, by the magic number statfs reports.
struct Kind {
    uint32_t magic;
    const char* name;
};
constexpr Kind kNetworkKinds[] = {
    {0x6969, "nfs"},          {0x517B, "smb"},        {0xFF534D42, "cifs"},   {0xFE534D42, "smb2"},
    {0x01021997, "9p"},       {0x564C, "ncp"},        {0x5346414F, "afs"},    {0x6B414653, "afs"},
    {0x73757245, "coda"},     {0x00C36400, "ceph"},   {0x0BD00BD0, "lustre"}, {0x01161970, "gfs2"},
    {0x7461636F, "ocfs2"},    {0x47504653, "gpfs"},
};
constexpr uint32_t kFuseMagic = 0x65735546;

// FUSE file systems that reach another machine, by the subtype of the mount
// ("fuse.sshfs"): statfs cannot tell them from local ones.
constexpr const char* kNetworkFuse[] = {"sshfs", "rclone", "s3fs", "glusterfs", "gvfsd-fuse", "davfs", "curlftpfs",
                                        "smbnetfs", "afpfs", "cephfs", "ceph-fuse", "moosefs", "lizardfs", "juicefs"};

std::optional<NetworkMode>& chosen() {
    static std::optional<NetworkMode> m;
    return m;
}

NetworkMode fromEnvironment() {
    const char* s = std::getenv("CTB_NETWORK_MODE");
    if (!s) return NetworkMode::Auto;
    std::string v = upper(trimSpaces(s));
    if (v == "1" || v == "ON" || v == "SI" || v == "YES" || v == "TRUE") return NetworkMode::On;
    if (v == "0" || v == "OFF" || v == "NO" || v == "FALSE") return NetworkMode::Off;
    return NetworkMode::Auto;
}

// The type of the mount holding `folder`, from the mount table (the longest
// mount point that contains it).
std::string mountType(const std::string& folder) {
    std::ifstream in("/proc/self/mounts");
    std::string dev, mnt, type, rest, best, bestType;
    while (in >> dev >> mnt >> type && std::getline(in, rest)) {
        if (folder.compare(0, mnt.size(), mnt) != 0) continue;
        if (mnt.size() > 1 && folder.size() > mnt.size() && folder[mnt.size()] != '/') continue;
        if (mnt.size() >= best.size()) {
            best = mnt;
            bestType = type;
        }
    }
    return bestType;
}

std::string lookUpFileSystem(const std::filesystem::path& p, bool& sure);

}  // namespace

void setNetworkMode(NetworkMode m) { chosen() = m; }

NetworkMode networkMode() {
    if (!chosen()) chosen() = fromEnvironment();
    return *chosen();
}

std::string networkFileSystem(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    // Asked at every open of a table: on a share statfs is a round trip to
    // the server, and a folder does not change its file system while the
    // program runs (every file of a folder is asked about once for all).
    static std::mutex m;
    // Never destroyed: tables still open at exit close after it.
    static auto& known = *new std::map<std::string, std::string>;
    {
        std::lock_guard<std::mutex> g(m);
        auto it = known.find(p.string());
        if (it != known.end()) return it->second;
    }
    fs::path folder = p.has_filename() && !fs::is_directory(p, ec) ? p.parent_path() : p;
    if (folder.empty()) folder = ".";
    {
        std::lock_guard<std::mutex> g(m);
        auto it = known.find(folder.string());
        if (it != known.end()) return known[p.string()] = it->second;
    }
    bool sure = true;
    std::string type = lookUpFileSystem(p, sure);
    if (!sure) return type;   // not there yet: asked again next time
    std::lock_guard<std::mutex> g(m);
    if (known.size() > 4096) known.clear();
    known[p.string()] = type;
    known[folder.string()] = type;
    return type;
}

namespace {
std::string lookUpFileSystem(const std::filesystem::path& p, bool& sure) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path folder = p.has_filename() && !fs::is_directory(p, ec) ? p.parent_path() : p;
    if (folder.empty()) folder = ".";
    struct statfs st {};
    if (statfs(folder.c_str(), &st) != 0) {
        sure = false;
        return {};
    }
    const uint32_t magic = uint32_t(st.f_type);
    for (const Kind& k : kNetworkKinds)
        if (k.magic == magic) return k.name;
    if (magic == kFuseMagic) {
        fs::path real = fs::canonical(folder, ec);
        std::string type = mountType(ec ? folder.string() : real.string());
        const std::string sub = type.rfind("fuse.", 0) == 0 ? type.substr(5) : type;
        for (const char* n : kNetworkFuse)
            if (sub == n) return type;
    }
    return {};
}
}  // namespace

namespace {
std::vector<std::string>& ownedFolders() {
    static auto* v = new std::vector<std::string>;   // never destroyed: tables still open at exit close after it
    return *v;
}

std::string folderOf(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path p = fs::path(path).lexically_normal();
    if (p.is_relative()) p = absolutePath(p).lexically_normal();
    std::string f = p.parent_path().string();
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    return f;
}
}  // namespace

OwnedFolder::OwnedFolder(const std::string& folder) : folder_(folderOf((std::filesystem::path(folder) / "x").string())) {
    ownedFolders().push_back(folder_);
}

OwnedFolder::~OwnedFolder() {
    auto& v = ownedFolders();
    for (auto it = v.end(); it != v.begin();)
        if (*--it == folder_) {
            v.erase(it);
            break;
        }
}

bool inOwnedFolder(const std::string& path) {
    const auto& v = ownedFolders();
    if (v.empty()) return false;
    const std::string f = folderOf(path);
    for (const std::string& o : v)
        if (o == f) return true;
    return false;
}

bool readsOverNetwork(const std::string& path) {
    if (inOwnedFolder(path)) return false;
    switch (networkMode()) {
    case NetworkMode::On: return true;
    case NetworkMode::Off: return false;
    case NetworkMode::Auto: break;
    }
    return !networkFileSystem(path).empty();
}

}  // namespace ctb::dbf
