/*
 * Stands up the desktop pieces a folder-opening test talks to: child processes for the bus and the
 * file manager, and a folder handler built from files on disk. The parts meet through this
 * process's environment, which the children inherit when spawned, so the bus must exist before the
 * service that is to join it. The service and the handler script append to files in temporary
 * folders, and the tests learn what happened by reading those files back line by line.
 */
#include "tests/support/FileManagerFixture.h"

#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/Clock.h"

extern char** environ;

namespace {

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

TempFolder::TempFolder() {
  gchar* made = g_dir_make_tmp("vantoro-folder-XXXXXX", nullptr);
  // A null result leaves path_ empty, which the destructor takes to mean that there is nothing to
  // remove.
  if (made) path_ = made;
  g_free(made);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // posix_spawn does not search PATH, so argv[0] has to be a full path.
  if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copy of the write end closed, a child that exits early gives end of file
  // here instead of a wait for the full deadline.
  close(pipeEnds[1]);
  output_ = pipeEnds[0];

  const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
  std::string line;
  // Reads one byte at a time, in polls of 100 ms so that the deadline is checked even when the
  // child is silent. A line cut off by end of file or the deadline is dropped: firstLine_ is set
  // only at a newline.
  while (pid_ > 0 && SteadyClock::now() < deadline) {
    pollfd ready{output_, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char c;
    if (read(output_, &c, 1) != 1) break;
    if (c == '\n') {
      firstLine_ = line;
      break;
    }
    line += c;
  }
}

ChildProcess::~ChildProcess() {
  // The test matters beyond a failed spawn: kill with -1 would signal every process this one may
  // signal.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) close(output_);
}

PrivateBus::PrivateBus()
    : daemon_({"/usr/bin/dbus-daemon", "--config-file=" VANTORO_SESSION_BUS_CONFIG, "--nofork",
               "--print-address"}) {
  setenv("DBUS_SESSION_BUS_ADDRESS", Address().c_str(), 1);
}

FakeFileManager::FakeFileManager(const std::string& mode)
    : service_({"/usr/bin/python3", FOLDER_TEST_SOURCE_DIR "/fake_file_manager.py",
                folder_.Path() + "/calls", mode}) {}

std::vector<ShowItemsCall> FakeFileManager::Calls() const {
  std::vector<ShowItemsCall> calls;
  for (const std::string& line : ReadLines(folder_.Path() + "/calls")) {
    ShowItemsCall call;
    std::istringstream fields(line);
    std::getline(fields, call.sender, '\t');
    for (std::string uri; std::getline(fields, uri, '\t');) call.uris.push_back(uri);
    calls.push_back(call);
  }
  return calls;
}

FolderHandler::FolderHandler() : record_(folder_.Path() + "/launches") {
  const std::string dataHome = folder_.Path() + "/data";
  const std::string configHome = folder_.Path() + "/config";
  std::filesystem::create_directories(dataHome + "/applications");
  std::filesystem::create_directories(configHome);

  const std::string program = folder_.Path() + "/record-folder";
  WriteText(program, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record_ + "'\n");
  // The stream creates the script without execute permission, and the desktop entry's Exec runs it
  // directly.
  chmod(program.c_str(), 0755);
  WriteText(dataHome + "/applications/vantoro-test-folders.desktop",
            "[Desktop Entry]\nType=Application\nName=Folder recorder\nExec=" + program +
                " %u\nMimeType=inode/directory;\n");
  WriteText(configHome + "/mimeapps.list",
            "[Default Applications]\ninode/directory=vantoro-test-folders.desktop\n");

  setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
}

std::vector<std::string> FolderHandler::Launches() const { return ReadLines(record_); }

std::vector<std::string> FolderHandler::WaitForLaunches(std::size_t count) const {
  const auto deadline = SteadyClock::now() + std::chrono::seconds(5);
  while (Launches().size() < count && SteadyClock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Launches();
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}
