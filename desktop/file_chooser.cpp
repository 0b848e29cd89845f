/*
 * Runs a desktop file chooser without blocking the caller's loop. Start prefers the XDG portal,
 * whose callback fills portalChosen_ and sets portalAnswered_. Failing that, it spawns zenity or
 * kdialog with its standard output on a non-blocking pipe. Ended is polled repeatedly: for the
 * portal it hands over the callback's list once, and for a program it drains the pipe into read_
 * until the child closes it, then reaps the child and splits the output into paths. While either
 * route is open, Running is true and Start returns at once.
 */
#include "desktop/file_chooser.h"

#include "desktop/portal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The current environment is passed on to the spawned chooser.
extern char **environ;

namespace desktop {

namespace {

// A program by its name on PATH, or "".
std::string OnPath(const char *name) {
  const char *path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  // Each PATH element is tried in order, the last one included because the loop runs to at equal
  // to the size. With "/a:/b" it tries /a/name, then /b/name. Empty elements are skipped by the
  // end > at test, and only regular, executable files count.
  for (size_t at = 0; at <= folders.size();) {
    size_t end = folders.find(':', at);
    if (end == std::string::npos)
      end = folders.size();
    std::string candidate = folders.substr(at, end - at) + "/" + name;
    struct stat info;
    if (end > at && stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
    at = end + 1;
  }
  return "";
}

// Where the chooser starts: the user's music folder where it exists, else
// the home folder.
std::string StartFolder() {
  const char *home = std::getenv("HOME");
  std::string start = home && home[0] == '/' ? home : "/";
  struct stat info;
  std::string music = start + "/Music";
  return stat(music.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? music : start;
}

std::vector<std::string> ChooserCommand(bool folder, unsigned long parent) {
  std::string zenity = OnPath("zenity");
  std::string attach = std::to_string(parent);
  std::string start = StartFolder();
  // zenity is preferred over kdialog. Both are told to print one path per line, which is the form
  // Ended splits on.
  if (!zenity.empty()) {
    std::vector<std::string> command = {zenity, "--file-selection", "--separator=\n",
                                        "--filename=" + start + "/"};
    if (folder) {
      command.insert(command.end(), {"--directory", "--title=Open a folder of MP3 files"});
    } else {
      command.insert(command.end(), {"--multiple", "--title=Open MP3 files",
                                     "--file-filter=MP3 files | *.mp3 *.MP3 *.Mp3",
                                     "--file-filter=All files | *"});
    }
    // A parent of 0 means no window to attach to, so no attach option is given.
    if (parent)
      command.push_back("--attach=" + attach);
    return command;
  }
  std::string kdialog = OnPath("kdialog");
  if (kdialog.empty())
    return {};
  std::vector<std::string> command = {kdialog};
  if (parent)
    command.insert(command.end(), {"--attach", attach});
  if (folder)
    command.insert(command.end(),
                   {"--title", "Open a folder of MP3 files", "--getexistingdirectory", start});
  else
    command.insert(command.end(), {"--title", "Open MP3 files", "--multiple", "--separate-output",
                                   "--getopenfilename", start, "*.mp3 *.MP3|MP3 files"});
  return command;
}

} // namespace

FileChooser::~FileChooser() {
  if (portalOpen_)
    ForgetPortal();
  if (output_ >= 0)
    close(output_);
  if (child_ > 0) {
    kill(child_, SIGTERM);
    waitpid(child_, nullptr, 0);
  }
}

bool FileChooser::Available() {
  return PortalRuns() || !OnPath("zenity").empty() || !OnPath("kdialog").empty();
}

bool FileChooser::Start(bool folder, unsigned long parent, std::string *why) {
  if (Running())
    return true;
  // The callback stores into this object. The destructor calls ForgetPortal while a portal request
  // is still open.
  auto answered = [this](const std::vector<std::string> &chosen) {
    portalChosen_ = chosen;
    portalAnswered_ = true;
  };
  std::string portalWhy;
  // If the portal cannot be asked, its reason is dropped and the installed programs are tried
  // instead.
  if (PortalRuns() && AskPortal(folder, StartFolder(), parent, answered, &portalWhy)) {
    portalOpen_ = true;
    portalAnswered_ = false;
    return true;
  }
  return StartProgram(folder, parent, why);
}

bool FileChooser::StartProgram(bool folder, unsigned long parent, std::string *why) {
  std::vector<std::string> command = ChooserCommand(folder, parent);
  if (command.empty()) {
    *why = "neither zenity nor kdialog is installed";
    return false;
  }
  int ends[2];
  // O_CLOEXEC keeps both ends out of the child; the dup2 onto descriptor 1 gives the child its own
  // copy of the write end.
  if (pipe2(ends, O_CLOEXEC) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  // The toolkit's complaints are not the user's business.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char *> argv;
  for (auto &word : command)
    argv.push_back(const_cast<char *>(word.c_str()));
  argv.push_back(nullptr);
  pid_t child;
  // argv[0] is the full path found by OnPath, so no PATH search is needed here. posix_spawn
  // returns its error number instead of setting errno, hence strerror(status).
  int status = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end; otherwise read would never see end-of-file once the child
  // exits.
  close(ends[1]);
  if (status != 0) {
    close(ends[0]);
    *why = "cannot start " + command[0] + ": " + std::strerror(status);
    return false;
  }
  // Non-blocking, so that Ended's read reports EAGAIN instead of stalling the window's loop.
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  child_ = child;
  output_ = ends[0];
  read_.clear();
  return true;
}

bool FileChooser::Ended(std::vector<std::string> *chosen) {
  if (portalOpen_) {
    if (!portalAnswered_)
      return false;
    portalOpen_ = false;
    // Swapping hands over the list without a copy, and the clear leaves it empty for the next
    // Start.
    chosen->swap(portalChosen_);
    portalChosen_.clear();
    return true;
  }
  if (!Running())
    return false;
  char buffer[4096];
  ssize_t n;
  while ((n = read(output_, buffer, sizeof buffer)) > 0)
    read_.append(buffer, (size_t)n);
  // EAGAIN means the chooser is still open: try again later. A read of 0, or any other error, is
  // taken as the end.
  if (n < 0 && (errno == EAGAIN || errno == EINTR))
    return false;
  // The chooser has closed its end: it has ended or is about to.
  int status = 0;
  // This wait blocks, but the child has already closed its output, so it has exited or is about
  // to.
  if (waitpid(child_, &status, 0) < 0)
    status = -1;
  close(output_);
  output_ = -1;
  child_ = -1;
  chosen->clear();
  // A failed or non-zero exit, such as a cancelled dialog, yields true with an empty list.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return true; // cancelled
  for (size_t at = 0; at < read_.size();) {
    size_t end = read_.find('\n', at);
    if (end == std::string::npos)
      end = read_.size();
    // Only lines that begin with "/" are kept, which drops blank lines and any text that is not an
    // absolute path.
    if (end > at && read_[at] == '/')
      chosen->push_back(read_.substr(at, end - at));
    at = end + 1;
  }
  return true;
}

} // namespace desktop
