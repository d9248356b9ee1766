#pragma once
// Which tables are read the network way: their folder's file system (NFS,
// SMB/CIFS, 9p, network FUSE file systems ...) or the setting that forces
// the mode on or off.  See "A data folder on a network share" in README.md.
#include <string>

namespace ctb::dbf {

enum class NetworkMode {
    Auto,   // from the folder's file system (the default)
    On,     // every table read the network way (tests, a station on the server itself)
    Off,    // never
};

/// The mode of tables opened from now on.  The first call of networkMode()
/// takes it from the environment variable CTB_NETWORK_MODE ("1"/"on"/"si",
/// "0"/"off"/"no", anything else: automatic) unless it was set before.
void setNetworkMode(NetworkMode m);
NetworkMode networkMode();

/// The file-system type of the folder holding `path` when it is a network
/// file system ("nfs", "cifs", "smb2", "9p", "fuse.sshfs" ...), "" when it
/// is local (or cannot be told).
std::string networkFileSystem(const std::string& path);

/// Whether a table at `path` is read the network way: the setting, or, in
/// automatic mode, networkFileSystem(); never a file of a folder this
/// process works alone (OwnedFolder).
bool readsOverNetwork(const std::string& path);

/// While one lives, the files directly inside `folder` are read and
/// written by this process alone, as on a local disk, wherever the folder
/// is: a folder the process made and fills itself and that nobody else
/// opens (the year-end closing's work folders, which it builds while it
/// holds the company alone).  Their tables are mapped, their intent log
/// read through the client's cache: what the client caches of files this
/// process wrote is current.  Scopes nest; one thread uses them.
class OwnedFolder {
public:
    explicit OwnedFolder(const std::string& folder);
    ~OwnedFolder();
    OwnedFolder(const OwnedFolder&) = delete;
    OwnedFolder& operator=(const OwnedFolder&) = delete;

private:
    std::string folder_;
};

/// `path` (relative to the current folder or absolute) lies directly in a
/// folder of a live OwnedFolder.
bool inOwnedFolder(const std::string& path);

}  // namespace ctb::dbf
