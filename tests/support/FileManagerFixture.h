#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

// What plays the desktop's file manager for the folder-opener tests: a
// session bus of their own, a stand-in file manager on it, and a handler for
// folders for when there is none.

// A fresh folder under /tmp, removed with its contents at the end.
class TempFolder {
public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder's path, without a trailing separator.
  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

// A child process whose first line of output is awaited; ended with the object.
class ChildProcess {
public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The first line the child wrote, without its newline; empty when it wrote
  // none within ten seconds.
  const std::string& FirstLine() const { return firstLine_; }

private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string firstLine_;
};

// A dbus-daemon of the test's own, configured by tests/support/session-bus.conf
// as every test bus is (no service starts on demand); the process's
// DBUS_SESSION_BUS_ADDRESS points at it from construction on.
class PrivateBus {
public:
  PrivateBus();

  const std::string& Address() const { return daemon_.FirstLine(); }

private:
  ChildProcess daemon_;
};

struct ShowItemsCall {
  std::string sender;  // the caller's unique name on the bus
  std::vector<std::string> uris;
};

// The python stand-in for org.freedesktop.FileManager1 on the session bus;
// `mode` is "accept", "refuse", "slow" (accepts after half a second) or
// "silent" (never answers).
class FakeFileManager {
public:
  explicit FakeFileManager(const std::string& mode);

  // True once the service owns its name.
  bool Ready() const { return service_.FirstLine() == "ready"; }

  // Every ShowItems call received so far, in order.
  std::vector<ShowItemsCall> Calls() const;

private:
  TempFolder folder_;
  ChildProcess service_;
};

// Makes a recording program the desktop's default handler for folders,
// through this process's XDG data and config folders: must be made before
// the first GIO call, which fixes those folders for the process.
class FolderHandler {
public:
  FolderHandler();

  // The arguments of every launch so far, one launch each.
  std::vector<std::string> Launches() const;

  // Waits up to five seconds for `count` launches, then returns them all.
  std::vector<std::string> WaitForLaunches(std::size_t count) const;

private:
  TempFolder folder_;
  std::string record_;
};

// The lines of a file; none when it does not exist.
std::vector<std::string> ReadLines(const std::string& path);
