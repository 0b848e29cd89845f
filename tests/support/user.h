// Test support: a user of the lyrnix program with a home folder of their
// own, ~/Music in it; the default drive 0: (settings and skin) is made where
// a first run makes it.
#pragma once

#include "support/files_check.h"
#include "support/test_phone.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace support {

struct User {
  TempDir dir;
  std::string home = dir / "home";
  User() { std::filesystem::create_directories(home + "/Music"); }
  std::string Music(const std::string &name) const { return home + "/Music/" + name; }
  std::string Drive0() const { return home + "/.local/share/lyrnix/0"; }
  std::string Settings() const { return Drive0() + "/ZBin/mp3/Lyrnix.dat"; }
  void Save(const std::vector<std::string> &playlist, const std::vector<uint8_t> &modes) const {
    WriteFile(Settings(), SettingsFile(playlist, modes));
  }
  std::string Script(const std::string &text) const {
    std::string path = dir / "script.txt";
    std::ofstream(path) << text;
    return path;
  }
  // Runs lyrnix as this user; standard output and error come together in `out`.
  CommandResult Run(const std::string &arguments, int limitSeconds = 120) const {
    return RunLyrnixAt(home, arguments + " 2>&1", limitSeconds);
  }
};

} // namespace support
