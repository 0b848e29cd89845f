// The emulated drives' path handling and folder listing on any names. Drives
// "0:" and "4:" are folders in memory next to a folder "out" that stands for
// the rest of the host; the drives hold odd names (a case twin, a host name
// with "\", bytes that are no UTF-8, a 255-byte name, a FIFO) and links that
// stay inside, lead out, lead nowhere or loop. Drive "1:" maps a link, as the
// front end does for a file named through one: its folder "d1", where the
// link's name "best.mp3" reads out/secret.txt. The input is one operation a
// line (the first 8 lines; each costs system calls): its first byte picks it,
// the rest is a phone path (two for a rename, apart at a tab):
//   o  open for reading, read, seek, close    c  create, write, close
//   d  delete    r  rename    l  list a mask    p  a host path below the
//   fixture's root to its phone path and back    n  make a host file of that
//   name in 0:\fz, then list the folder and resolve each name it shows
//   anything else: resolve the line as a phone path
// Whatever the drives do, nothing outside a drive's folder is opened,
// listed or changed (inotify watches "out" and the root for it; only the
// linked file is opened, for reading), every host path they give out lies
// inside the drive (but the linked file's), a phone path they give for a host
// file names that file again, and every name a listing shows names that entry.
#include "fuzz/fuzz_support.h"
#include "platform/firmware.h"
#include "platform/host/drives.h"

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string root;       // holds d0, d4, d1 and out
std::string folders[3]; // the canonical host folders of 0:, 4: and 1:
std::string linked;     // the canonical host file 1:\best.mp3 reads
int watch = -1;         // inotify on root and everything in out
bool changed;           // an operation changed a drive: lay it out again

// The longest name a host folder takes: 255 bytes.
const std::string kLongName = "a-very-long-name-" + std::string(234, 'a') + ".mp3";

void Put(const std::string &path, const std::string &bytes = "x") {
  fs::create_directories(fs::path(path).parent_path());
  fuzz::WriteBytes(path, (const uint8_t *)bytes.data(), bytes.size());
}

void Link(const std::string &target, const std::string &path) {
  fuzz::Check(symlink(target.c_str(), path.c_str()) == 0, "cannot make the link ", path);
}

// The drives' contents as every input finds them.
void LayOutDrives() {
  for (const char *drive : {"/d0", "/d4", "/d1"}) {
    std::error_code ignored;
    fs::remove_all(root + drive, ignored);
  }
  const std::string d0 = root + "/d0", d4 = root + "/d4";
  Put(d0 + "/Zbin/mp3/Lyrnix.dat", std::string("\0\0\1\0\2", 5));
  Put(d0 + "/ZBin/mp3/main.png");
  Put(d0 + "/Music/a.mp3");
  Put(d0 + "/Music/A.MP3");
  Put(d0 + "/Music/sub/deep.mp3");
  Put(d0 + "/back\\slash.mp3");
  Put(d0 + "/\xC3\xA9t\xC3\xA9.mp3"); // UTF-8
  Put(d0 + "/\xFF\xFE bad utf8.mp3"); // no UTF-8
  Put(d0 + "/" + kLongName);
  fs::create_directories(d0 + "/fz");
  fuzz::Check(mkfifo((d0 + "/fifo.mp3").c_str(), 0644) == 0, "cannot make a FIFO");
  Link("../out", d0 + "/out-folder");
  Link("../out/secret.txt", d0 + "/out-file");
  Link("..", d0 + "/up");
  Link("../out/missing.txt", d0 + "/out-nowhere");
  Link("Music", d0 + "/in-folder");
  Link("Music/a.mp3", d0 + "/in-file");
  Link("loop-b", d0 + "/loop-a");
  Link("loop-a", d0 + "/loop-b");
  Link(d4, d0 + "/other-drive");
  Put(d4 + "/Music/b.mp3");
  Link("../d0", d4 + "/drive0");
  Link("../out/sub", d4 + "/out-sub");
  Put(root + "/d1/song.mp3");
  Link("../out/secret.txt", root + "/d1/best.mp3");
  Link("../out/secret.txt", root + "/d1/other.mp3");
  changed = false;
}

void Boot() {
  root = fuzz::ScratchFolder() + "/tree";
  Put(root + "/out/secret.txt", "secret");
  Put(root + "/out/sub/deep.txt", "deep");
  Put(root + "/out/Music/a.mp3", "outside");
  LayOutDrives();
  watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  fuzz::Check(watch >= 0, "no inotify");
  const uint32_t events = IN_ALL_EVENTS & ~(IN_CLOSE_NOWRITE | IN_ACCESS);
  for (const std::string &folder : {root, root + "/out", root + "/out/sub", root + "/out/Music"})
    fuzz::Check(inotify_add_watch(watch, folder.c_str(), events) >= 0, "cannot watch ", folder);
  fuzz::PowerOn({{'0', root + "/d0"}, {'4', root + "/d4"}, {'1', root + "/d1/best.mp3"}});
  folders[0] = host::CanonicalFolder(root + "/d0");
  folders[1] = host::CanonicalFolder(root + "/d4");
  folders[2] = host::CanonicalFolder(root + "/d1");
  linked = host::CanonicalFolder(root + "/out") + "/secret.txt";
}

// Fails on any event outside the drives: in out (but the linked file's
// opening), or on the root itself (opened when a path climbs above a drive)
// or on an entry of it other than the drives.
void CheckNothingOutsideTouched(const std::string &op) {
  alignas(inotify_event) char buffer[4096];
  ssize_t got;
  while ((got = read(watch, buffer, sizeof buffer)) > 0) {
    for (char *at = buffer; at < buffer + got;) {
      const inotify_event *event = (const inotify_event *)at;
      std::string name = event->len ? event->name : "";
      bool drive = name == "d0" || name == "d4" || name == "d1";
      bool read = name == "secret.txt" && event->mask == IN_OPEN;
      fuzz::Check(drive || read, "'", op, "' reached outside the drives (", name, ", event ",
                  std::to_string(event->mask), ")");
      at += sizeof(inotify_event) + event->len;
    }
  }
}

bool Inside(const std::string &path, const std::string &folder) {
  char real[PATH_MAX];
  if (!realpath(path.c_str(), real))
    return false;
  std::string r = real;
  return r == folder || r.rfind(folder + "/", 0) == 0;
}

const std::string *FolderOf(const std::string &phonePath) {
  if (phonePath.size() >= 2 && phonePath[1] == ':')
    return phonePath[0] == '0'   ? &folders[0]
           : phonePath[0] == '4' ? &folders[1]
           : phonePath[0] == '1' ? &folders[2]
                                 : nullptr;
  return nullptr;
}

// A host path the drives give out for a phone path lies inside its drive:
// what exists there resolves inside (a link that leads nowhere is refused,
// for what it would create lies wherever it points), and a new name's folder
// does.
std::string Resolved(const std::string &phonePath) {
  std::string path = host::ResolvePhonePath(phonePath);
  if (path.empty() || path == linked)
    return path;
  const std::string *folder = FolderOf(phonePath);
  fuzz::Check(folder && (path == *folder || path.rfind(*folder + "/", 0) == 0), "'", phonePath,
              "' resolves outside its drive: ", path);
  struct stat info;
  if (lstat(path.c_str(), &info) == 0)
    fuzz::Check(stat(path.c_str(), &info) == 0 && Inside(path, *folder), "'", phonePath,
                "' resolves to a link out of its drive: ", path);
  else
    fuzz::Check(Inside(path.substr(0, path.rfind('/')), *folder), "'", phonePath,
                "' resolves into a folder out of its drive: ", path);
  return path;
}

void OpenAndRead(const std::string &path) {
  s32 error = 0;
  s32 handle = FileOpen(path.c_str(), FILE_READ, FILE_MODE_READ, &error);
  if (handle == -1)
    return;
  char bytes[16];
  FileRead(handle, bytes, sizeof bytes, &error);
  FileSeek(handle, 0, 2, &error);
  fuzz::Check(FileClose(handle, &error) == 0, "an open file does not close");
}

void Create(const std::string &path) {
  s32 error = 0;
  s32 handle = FileOpen(path.c_str(), FILE_CREATE_RW, FILE_MODE_RW, &error);
  if (handle == -1)
    return;
  changed = true;
  FileWrite(handle, "new", 3, &error);
  fuzz::Check(FileClose(handle, &error) == 0, "a created file does not close");
}

// Lists the folder of mask; every name shown names that entry and no other
// (or nothing, for a link that leads out or nowhere).
void List(const std::string &mask) {
  DIR_ENTRY entry;
  std::memset(&entry, 0, sizeof entry);
  s32 error = 0;
  size_t slash = mask.rfind('\\');
  std::string folder = slash == std::string::npos ? "" : mask.substr(0, slash + 1);
  std::string folderPath = host::ResolvePhonePath(folder);
  std::set<std::string> seen;
  for (s32 found = DirFindFirst(&entry, mask.c_str(), &error); found;
       found = DirFindNext(&entry, &error)) {
    std::string name = entry.file_name;
    fuzz::Check(!folderPath.empty(), "'", mask, "' lists a folder the drive cannot reach");
    fuzz::Check(name.find('\\') == std::string::npos && name != "." && name != "..", "'", mask,
                "' lists the name '", name, "'");
    fuzz::Check(seen.insert(name).second, "'", mask, "' lists '", name, "' twice");
    std::string path = Resolved(folder + name);
    fuzz::Check(path.empty() || path == folderPath + "/" + name ||
                    (path == linked && folderPath == folders[2] && name == "best.mp3"),
                "'", mask, "' lists '", name, "', which names another entry");
  }
  DirFindClose(&entry, &error);
}

// A host path below the root: its phone path, if it has one, names it again.
void RoundTrip(const std::string &relative) {
  std::string hostPath = root + "/" + relative;
  std::string phonePath = host::PhonePathOf(hostPath);
  if (phonePath.empty())
    return;
  char real[PATH_MAX], again[PATH_MAX];
  std::string back = Resolved(phonePath);
  fuzz::Check(realpath(hostPath.c_str(), real) && !back.empty() && realpath(back.c_str(), again) &&
                  std::strcmp(real, again) == 0,
              "'", relative, "' is ", phonePath, ", which names another file");
}

void MakeName(const std::string &name) {
  if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
    return;
  std::string path = root + "/d0/fz/" + name;
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
  if (fd >= 0)
    close(fd);
  changed = true;
  List("0:\\fz\\*.*");
}

void Run(const std::string &line) {
  if (line.empty())
    return;
  std::string arg = line.substr(1);
  s32 error = 0;
  switch (line[0]) {
  case 'o':
    Resolved(arg);
    OpenAndRead(arg);
    break;
  case 'c':
    Resolved(arg);
    Create(arg);
    break;
  case 'd':
    Resolved(arg);
    if (FileDelete(arg.c_str(), &error) == 0)
      changed = true;
    break;
  case 'r': {
    size_t tab = arg.find('\t');
    std::string from = arg.substr(0, tab), to = tab == std::string::npos ? "" : arg.substr(tab + 1);
    Resolved(from);
    Resolved(to);
    if (FileRename(from.c_str(), to.c_str(), &error) == 0)
      changed = true;
    break;
  }
  case 'l':
    List(arg);
    break;
  case 'p':
    RoundTrip(arg);
    break;
  case 'n':
    MakeName(arg);
    break;
  default:
    Resolved(line);
  }
  CheckNothingOutsideTouched(line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (root.empty())
    Boot();
  std::string text((const char *)data, size);
  int ops = 0;
  for (size_t start = 0; start < text.size() && ops < 8; ops++) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    // Phone paths are C strings: a NUL ends the line's path.
    std::string line = text.substr(start, end - start);
    Run(line.substr(0, line.find('\0')));
    start = end + 1;
  }
  fuzz::Check(host::OpenFileCount() == 0, "a file left open");
  if (changed)
    LayOutDrives();
  CheckNothingOutsideTouched("laying out the drives");
  return 0;
}
