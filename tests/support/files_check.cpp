/*
 * Builds settings-file bytes, reads the texts of the last frame log, and runs shell commands with
 * stdout and stderr caught in files of a scratch folder. RunCommand underlies the rest: the lyrnix
 * runs, ffmpeg's decode of a WAV file, and the sox, lame and mpg123 chain that makes an MP3 with
 * its reference decode. FfmpegComplaints filters ffmpeg's warnings by the lines ffmpeg gives for a
 * WAV file it encodes itself, worked out once per process.
 */
#include "support/files_check.h"

#include "platform/host/display.h"
#include "support/test_phone.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace support {

namespace {

std::string ReadText(const std::string &path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

} // namespace

std::vector<uint8_t> SettingsFile(const std::vector<std::string> &paths,
                                  const std::vector<uint8_t> &modes) {
  // The count keeps only the low byte of the path count. Each length is two bytes, low first, and
  // counts the NUL: "4:\a.mp3" (8 characters) gives 9, 0.
  std::vector<uint8_t> bytes = {(uint8_t)paths.size()};
  for (const std::string &path : paths) {
    size_t length = path.size() + 1;
    bytes.push_back((uint8_t)length);
    bytes.push_back((uint8_t)(length >> 8));
    bytes.insert(bytes.end(), path.begin(), path.end());
    bytes.push_back(0);
  }
  bytes.insert(bytes.end(), modes.begin(), modes.end());
  return bytes;
}

std::vector<std::string> ScreenTexts() {
  std::vector<std::string> texts;
  for (const host::DrawRecord &record : host::FrameLog())
    if (record.op == "text")
      texts.push_back(record.text);
  return texts;
}

bool ScreenShows(const std::string &text) {
  std::vector<std::string> texts = ScreenTexts();
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::string Quoted(const std::string &text) {
  std::string out = "'";
  // Each single quote closes the quote, adds an escaped quote and reopens it, so it's becomes
  // 'it'\''s'.
  for (char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

CommandResult RunCommand(const std::string &command) {
  TempDir scratch;
  std::string out = scratch / "out", err = scratch / "err";
  // The command runs in a subshell so the redirections catch the output of every part of a
  // compound command, such as a chain joined by &&.
  int status = std::system(("(" + command + ") >" + Quoted(out) + " 2>" + Quoted(err)).c_str());
  CommandResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadText(out);
  result.err = ReadText(err);
  return result;
}

CommandResult RunLyrnixAt(const std::string &home, const std::string &arguments, int limitSeconds) {
  return RunCommand(
      "env -u XDG_DATA_HOME -u XDG_MUSIC_DIR -u XDG_CONFIG_HOME HOME=" + Quoted(home) +
      " timeout " + std::to_string(limitSeconds) + " " + Quoted(LyrnixBinary()) + " " + arguments);
}

std::set<std::string> FolderTree(const std::string &folder) {
  std::set<std::string> paths;
  // With the error_code overload, a missing or unreadable folder gives an empty set instead of
  // throwing.
  std::error_code ignored;
  for (auto &entry : fs::recursive_directory_iterator(folder, ignored))
    paths.insert(fs::relative(entry.path(), folder).string());
  return paths;
}

CommandResult RunKeyScript(const std::string &folder, const std::string &mp3,
                           const std::string &script, const std::string &options) {
  // Both drive folders exist before the run; copy_file throws when a.mp3 is already there, so each
  // folder serves one run.
  fs::create_directories(folder + "/d0");
  fs::create_directories(folder + "/d4");
  fs::copy_file(mp3, folder + "/d4/a.mp3");
  std::ofstream(folder + "/script.txt") << script;
  // options is spliced in as given, so it starts with a space; the phone path is single-quoted so
  // the shell keeps its backslash.
  return RunCommand(Quoted(LyrnixBinary()) + " --headless --quiet --drive 0=" +
                    Quoted(folder + "/d0") + " --drive 4=" + Quoted(folder + "/d4") + options +
                    " --script " + Quoted(folder + "/script.txt") + " '4:\\a.mp3'");
}

void LockFolder(const std::string &folder) {
  // Only the write bits go; read and search stay, so the folder can still be listed, and TempDir's
  // destructor adds the owner's bits back before removing it.
  fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

namespace {

std::vector<std::string> NormalisedLines(const std::string &text) {
  std::vector<std::string> lines;
  // Hex numbers such as addresses become a bare 0x, so lines from two runs compare equal.
  std::istringstream in(std::regex_replace(text, std::regex("0x[0-9a-fA-F]+"), "0x"));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

CommandResult FfmpegDecode(const std::string &wavPath) {
  // Samples go to stdout as raw little-endian 16-bit; only warnings and worse reach stderr.
  return RunCommand("ffmpeg -nostdin -v warning -i " + Quoted(wavPath) + " -f s16le -");
}

const std::set<std::string> &FfmpegAdpcmNotes() {
  // Built on first use and kept for the process: ffmpeg encodes a one-second 440 Hz mono tone at
  // 16000 Hz as IMA ADPCM WAV, and whatever it says when decoding that file counts as what it says
  // of any such file.
  static std::set<std::string> notes = [] {
    TempDir folder;
    std::string own = folder / "own.wav";
    RunCommand("ffmpeg -nostdin -v error -f lavfi -i sine=f=440:d=1:r=16000 -ac 1 -c:a "
               "adpcm_ima_wav " +
               Quoted(own));
    std::vector<std::string> lines = NormalisedLines(FfmpegDecode(own).err);
    return std::set<std::string>(lines.begin(), lines.end());
  }();
  return notes;
}

} // namespace

std::string FfmpegComplaints(const std::string &wavPath, std::vector<int16_t> *samples) {
  CommandResult run = FfmpegDecode(wavPath);
  // Halving the byte count drops an odd trailing byte.
  samples->resize(run.out.size() / 2);
  for (size_t i = 0; i < samples->size(); i++)
    (*samples)[i] = (int16_t)((uint8_t)run.out[2 * i] | (uint8_t)run.out[2 * i + 1] << 8);
  std::string complaints =
      run.status == 0 ? "" : "exit status " + std::to_string(run.status) + "\n";
  for (const std::string &line : NormalisedLines(run.err))
    if (!FfmpegAdpcmNotes().count(line))
      complaints += line + "\n";
  return complaints;
}

std::string MakeMp3(const std::string &folder, const std::string &name, int rate, int channels,
                    double seconds, const std::string &synth, const std::string &lameOptions) {
  std::string mp3 = folder + "/" + name, wav = mp3 + ".source.wav";
  std::ostringstream script;
  // Each step runs only if the one before it succeeded: mpg123 writes the decode as signed 16-bit
  // into .ref.pcm, and the source WAV is removed last.
  script << "sox -n -b 16 -r " << rate << " -c " << channels << " " << Quoted(wav) << " synth "
         << seconds << " " << synth << " && lame --quiet " << lameOptions << " " << Quoted(wav)
         << " " << Quoted(mp3) << " && mpg123 --no-gapless --no-infoframe -q -e s16 -s "
         << Quoted(mp3) << " >" << Quoted(mp3 + ".ref.pcm") << " && rm " << Quoted(wav);
  CommandResult made = RunCommand(script.str());
  // An empty path tells the caller that one of the tools failed or is missing.
  if (made.status != 0)
    return "";
  // The .ref.txt line holds rate, channels and the PCM size in bytes, the first two of which
  // ReferenceStream reads.
  std::ofstream(mp3 + ".ref.txt") << rate << " " << channels << " "
                                  << ReadFile(mp3 + ".ref.pcm").size() << "\n";
  return mp3;
}

} // namespace support
