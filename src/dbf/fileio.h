#pragma once
// Plain positioned writes shared by the table, memo and index files, and the
// steps that make a replaced file durable.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace ctb::dbf {

// Writes len bytes at offset at, retrying short writes and interruptions.
// A failure throws DbfError "Errore di scrittura <where> <path>: <reason>",
// where is e.g. "sull'archivio" or "sul file memo".
void writeAll(int fd, const void* data, size_t len, off_t at, const std::string& path, const char* where);

// fsync of a file; a failure throws DbfError naming the file.
void syncFile(int fd, const std::string& path);
// fsync of several files at once: the syncs are handed to the kernel
// together and run side by side (on a network share each is a round trip
// to the server's disk), one after the other where the kernel cannot.
// Returns, per file in the order given, 0 or the errno of its failure; every
// sync has ended when it returns.
std::vector<int> syncFiles(const std::vector<int>& fds);
// fsync of the folder holding `path`, so that a rename or a new name in it
// survives a power cut.  Failures are ignored where a file system cannot
// sync a folder.
void syncFolder(const std::string& path);
// Moves `from` over `to` in one step (rename): a reader sees the old file or
// the new one, never a mixture.  Throws DbfError on failure.
void replaceFile(const std::string& from, const std::string& to);

// Runs the calls side by side and returns once all have ended: on a network
// share each is a round trip to the server, and calls whose order does not
// matter need not wait for one another.  The first runs on this thread, the
// others on helper threads the process keeps for them; they must not wait
// for a lock or ask the user.
// One after the other, in the order given, while a test hook below counts or
// keeps the writes (their order is then the test's), or where no helper can
// be started.  The first failure thrown is thrown again once all have ended.
void together(const std::vector<std::function<void()>>& calls);

// Test hook: the n-th call of writeAll from now (1 = the next one) fails
// with EIO, or, with `shortWrite`, writes only part of its bytes and then
// fails with ENOSPC.  0 switches it off.  Only tests set it.
void setWriteFault(long nth, bool shortWrite = false);
// Test hook: the n-th call of writeAll from now (1 = the next one) kills
// the process (SIGKILL) before any of its bytes reach the file or, with
// `torn`, after the bytes of its first 4 KB block of the file (a kill stops a
// write only between pages of the page cache).  0 switches it off.
void setWriteKill(long nth, bool torn = false);
// Calls of writeAll since the hook was last set (what a test needs to pick
// the write to break).
long writeCalls();
// Test hook: the n-th call of syncFile from now (1 = the next one) fails
// with EIO, the file's bytes written as they are.  0 switches it off.
void setSyncFault(long nth);
// Calls of syncFile since that hook was last set.
long syncCalls();

// Test hook: a file server that loses power.  While kept, every writeAll
// of this process remembers what it overwrote (the bytes, and the file's
// size before) until the file is synced with syncFile; powerCut() puts
// back everything not synced, newest first, as the server would hold the
// files after losing its unsynced writes, and forgets it.  Only tests set it.
void keepUnsynced(bool on);
void powerCut();

}  // namespace ctb::dbf
