// The desktop's file chooser for a window with nothing to play: the XDG
// desktop portal's where one runs, else zenity or kdialog, whichever is
// installed, as other SDL programs use them, run as a child process that the
// window's loop looks in on without waiting.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace desktop {

class FileChooser {
public:
  FileChooser() = default;
  FileChooser(const FileChooser &) = delete;
  FileChooser &operator=(const FileChooser &) = delete;
  ~FileChooser();

  // Whether this desktop has a chooser to offer.
  static bool Available();
  // Opens the chooser for MP3 files, or for a folder, over the window
  // `parent` (an X window id, or 0); false with why when it cannot start.
  bool Start(bool folder, unsigned long parent, std::string *why);
  bool Running() const { return child_ > 0 || portalOpen_; }
  // Once the chooser has closed: true, with the paths chosen (none when the
  // user cancelled). False while it is still open.
  bool Ended(std::vector<std::string> *chosen);

private:
  bool StartProgram(bool folder, unsigned long parent, std::string *why);
  bool portalOpen_ = false, portalAnswered_ = false;
  std::vector<std::string> portalChosen_;
  pid_t child_ = -1;
  int output_ = -1;
  std::string read_;
};

} // namespace desktop
