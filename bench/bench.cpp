// The benchmark: how close headless playback and the conversion come to the
// decoder's own speed. For each of the bench's 10-minute files it measures,
// in this one process and run after run:
//   - the floor: a decode-only pass over the file with the same decoder kit;
//   - headless playback through the whole emulated phone, from launch until
//     the app has unloaded;
//   - the conversion path: a 127-second conversion, from the start key until
//     the file is written;
// and, as outside references run as child processes when installed,
// `mpg123 -t` and ffmpeg's IMA ADPCM conversion of the whole file, and
// `lyrnix convert --seconds 127` against the same ffmpeg command on the same
// 127 seconds. Speeds are seconds of audio per CPU second (all threads, and
// a child's user and system time); ratios are CPU per second of audio over
// the floor's, taken within each run, so that the noise of a shared machine
// hits both sides alike. The table gives the range over the runs.
//
//   lyrnix_bench [RUNS]     (default 5)
#include "app/state.h"
#include "platform/firmware.h"
#include "platform/host/phone.h"
#include "runtime/probe.h"
#include "runtime/session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

extern char **environ;

namespace {

struct BenchFile {
  const char *name;
  const char *label;
};

const BenchFile kFiles[] = {
    {"bench-10min.mp3", "44.1 kHz stereo 128 kbit/s"},
    {"bench-10min-22k-mono.mp3", "22.05 kHz mono 48 kbit/s"},
    {"bench-10min-8k-mono.mp3", "8 kHz mono 16 kbit/s"},
};

const int kConvertSeconds = 127;
// One second of conversion: 32 blocks of 505 samples at 16000 Hz.
const double kChunkSeconds = 32 * 505 / 16000.0;

double CpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

// One measured job: audio seconds and the CPU seconds they took.
struct Sample {
  double audio = 0, cpu = 0;
  size_t peakHeap = 0;
  bool ok = false;
  double Speed() const { return cpu > 0 ? audio / cpu : 0; }
};

// ---------------------------------------------------------------- jobs

std::vector<u8> ReadWhole(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

// The floor: every frame of the file through the decoder kit, nothing else.
Sample DecodeOnly(const std::vector<u8> &mp3) {
  static s16 output[2304];
  std::vector<u8> bytes = mp3; // the kit may read its input only
  Sample sample;
  host::Phone phone; // the kit is a part of it
  std::string error;
  if (!phone.PowerOn(host::PhoneConfig(), &error))
    return sample;
  double start = CpuSeconds();
  HMP3Decoder decoder = xmp3_AllocateBuffers();
  u8 *at = bytes.data();
  s32 left = (s32)bytes.size();
  double samples = 0;
  for (;;) {
    s32 offset = MP3FindSyncWord(at, left);
    if (offset < 0)
      break;
    at += offset, left -= offset;
    u8 *frame = at;
    if (MP3Decode(decoder, &at, &left, output, 0) == 0) {
      MP3FrameInfo info;
      MP3GetLastFrameInfo(decoder, &info);
      samples += (double)info.frameSamples / info.frameChannels / info.frameSampleRate;
    }
    if (at == frame)
      at++, left--;
  }
  sample.cpu = CpuSeconds() - start;
  sample.audio = samples;
  sample.ok = samples > 0;
  return sample;
}

runtime::SessionConfig Drives(const fs::path &root) {
  runtime::SessionConfig config;
  config.drives = {{'0', (root / "drive0").string()}, {'4', (root / "drive4").string()}};
  return config;
}

// Headless playback from launch until the app has unloaded, as
// `lyrnix --headless FILE` plays it (no recording, nothing on screen).
Sample Playback(const fs::path &root, const BenchFile &file, double audio) {
  runtime::Session session;
  std::string error;
  Sample sample;
  if (!session.Boot(Drives(root), &error))
    return sample;
  double start = CpuSeconds();
  session.Launch((std::string("4:\\") + file.name).c_str());
  session.WaitUntilStopped(audio + 60);
  bool quit = session.Quit();
  runtime::SessionReport report = session.Finish();
  sample.cpu = CpuSeconds() - start;
  sample.audio = audio;
  sample.peakHeap = report.peakHeapBytes;
  sample.ok = quit && report.Clean();
  return sample;
}

// The app's conversion of the file's first 127 seconds, from the start key
// until the file is written, set up with the keys as a user does.
Sample Conversion(const fs::path &root, const BenchFile &file) {
  runtime::Session session;
  std::string error;
  Sample sample;
  if (!session.Boot(Drives(root), &error))
    return sample;
  session.Launch((std::string("4:\\") + file.name).c_str());
  session.Press(runtime::KeyCode("right-soft"));
  session.Press(runtime::KeyCode("down"));
  session.Press(runtime::KeyCode("down"));
  session.Press(runtime::KeyCode("ok"));
  while (runtime::probe::ConversionLength() < kConvertSeconds)
    session.Press(runtime::KeyCode("right"));
  runtime::probe::ForgetConversionOutcome();
  // A first conversion: no older file to replace.
  std::error_code ignored;
  fs::remove(root / "drive4" / (std::string(file.name) + ".wav"), ignored);
  double start = CpuSeconds();
  session.Press(runtime::KeyCode("right-soft"));
  session.WaitUntil(3600, [] { return !runtime::probe::ConversionState().underWay; });
  sample.cpu = CpuSeconds() - start;
  sample.audio = kConvertSeconds * kChunkSeconds;
  bool complete = runtime::probe::ConversionComplete();
  bool quit = session.Quit();
  runtime::SessionReport report = session.Finish();
  sample.peakHeap = report.peakHeapBytes;
  sample.ok = complete && quit && report.Clean();
  return sample;
}

// ---------------------------------------------------------------- children

std::string Which(const std::string &tool) {
  const char *path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos)
      end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + tool;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return "";
}

// Runs a program with its output thrown away; its CPU seconds (user and
// system), or -1 when it could not run or failed.
double ChildCpu(const std::vector<std::string> &command) {
  std::vector<char *> argv;
  for (const std::string &word : command)
    argv.push_back(const_cast<char *>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  auto seconds = [](const timeval &t) { return (double)t.tv_sec + (double)t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Sample Child(const std::vector<std::string> &command, double audio) {
  Sample sample;
  sample.cpu = ChildCpu(command);
  sample.audio = audio;
  sample.ok = sample.cpu > 0;
  return sample;
}

std::vector<std::string> Ffmpeg(const std::string &ffmpeg, const std::string &input,
                                const std::string &output, int seconds) {
  std::vector<std::string> command = {ffmpeg, "-nostdin", "-v", "error", "-y"};
  if (seconds > 0)
    command.insert(command.end(), {"-t", std::to_string(seconds)});
  command.insert(command.end(), {"-i", input, "-ac", "1", "-ar", "16000", "-c:a", "adpcm_ima_wav",
                                 "-block_size", "256", output});
  return command;
}

// ---------------------------------------------------------------- report

struct Range {
  double low = 0, high = 0;
  bool any = false;
  void Add(double value) {
    low = any ? std::min(low, value) : value;
    high = any ? std::max(high, value) : value;
    any = true;
  }
};

std::string Format(const Range &range, const char *format) {
  if (!range.any)
    return "failed";
  char low[32], high[32];
  std::snprintf(low, sizeof low, format, range.low);
  std::snprintf(high, sizeof high, format, range.high);
  return std::string(low) + "–" + high;
}

struct Row {
  explicit Row(const std::string &name) : job(name) {}
  std::string job;
  Range speed, ratio;
  size_t peakHeap = 0;
  int failed = 0;
};

} // namespace

int main(int argc, char **argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (runs < 1 || runs > 100) {
    std::fprintf(stderr, "usage: lyrnix_bench [RUNS 1-100]\n");
    return 2;
  }
  // The files are copied into drives of the bench's own, where conversions
  // write beside them.
  fs::path root = fs::temp_directory_path() / ("lyrnix-bench-" + std::to_string(getpid()));
  fs::create_directories(root / "drive0");
  fs::create_directories(root / "drive4");
  std::string mpg123 = Which("mpg123"), ffmpeg = Which("ffmpeg");
  std::map<std::string, std::vector<Row>> rows;
  bool ok = true;
  for (const BenchFile &file : kFiles) {
    fs::path source = fs::path(LYRNIX_FIXTURES) / file.name;
    if (!fs::exists(source)) {
      std::fprintf(stderr, "lyrnix_bench: %s is missing (make bench makes it)\n", source.c_str());
      return 1;
    }
    fs::copy_file(source, root / "drive4" / file.name, fs::copy_options::overwrite_existing);
  }
  for (int run = 0; run < runs; run++) {
    std::fprintf(stderr, "run %d of %d\n", run + 1, runs);
    for (const BenchFile &file : kFiles) {
      std::string mp3 = (root / "drive4" / file.name).string();
      std::vector<Row> &table = rows[file.name];
      Sample floor = DecodeOnly(ReadWhole(mp3));
      std::vector<std::pair<std::string, std::function<Sample()>>> jobs = {
          {"headless playback", [&] { return Playback(root, file, floor.audio); }},
          {"conversion path, 127 s", [&] { return Conversion(root, file); }},
      };
      if (!mpg123.empty())
        jobs.push_back({"mpg123 -t", [&] {
                          return Child({mpg123, "-q", "-t", mp3}, floor.audio);
                        }});
      if (!ffmpeg.empty())
        jobs.push_back({"ffmpeg to IMA ADPCM", [&] {
                          return Child(Ffmpeg(ffmpeg, mp3, (root / "ffmpeg.wav").string(), 0),
                                       floor.audio);
                        }});
      if (table.empty()) {
        table.push_back(Row("decode only (the floor)"));
        for (auto &job : jobs)
          table.push_back(Row(job.first));
      }
      auto record = [&](Row &row, const Sample &sample) {
        if (!sample.ok || !floor.ok) {
          row.failed++;
          ok = false;
          return;
        }
        row.speed.Add(sample.Speed());
        row.ratio.Add(floor.Speed() / sample.Speed());
        row.peakHeap = std::max(row.peakHeap, sample.peakHeap);
      };
      record(table[0], floor);
      for (size_t i = 0; i < jobs.size(); i++)
        record(table[i + 1], jobs[i].second());
    }
  }
  // The command line's conversion against ffmpeg on the same 127 seconds.
  std::vector<Range> convertRatio(sizeof kFiles / sizeof kFiles[0]);
  std::vector<Range> convertCpu(convertRatio.size()), ffmpegCpu(convertRatio.size());
  if (!ffmpeg.empty()) {
    for (int run = 0; run < runs; run++) {
      for (size_t f = 0; f < convertRatio.size(); f++) {
        std::string mp3 = (root / "drive4" / kFiles[f].name).string();
        double lyrnix = ChildCpu({LYRNIX_BIN, "convert", "--quiet", "--seconds",
                                  std::to_string(kConvertSeconds), "--drive",
                                  "0=" + (root / "drive0").string(), mp3});
        double reference =
            ChildCpu(Ffmpeg(ffmpeg, mp3, (root / "ffmpeg.wav").string(), kConvertSeconds));
        if (lyrnix > 0 && reference > 0) {
          convertRatio[f].Add(lyrnix / reference);
          convertCpu[f].Add(lyrnix);
          ffmpegCpu[f].Add(reference);
        } else {
          ok = false;
        }
      }
    }
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);

  std::printf("\n%d runs. Speed: seconds of audio per CPU second, lowest–highest. × floor: CPU "
              "per second of audio over the decode-only pass's, of the fastest runs of each, then "
              "lowest–highest of the runs one by one.\n\n",
              runs);
  std::printf("| file | job | speed | × floor | peak heap |\n|---|---|---|---|---|\n");
  for (size_t f = 0; f < sizeof kFiles / sizeof kFiles[0]; f++) {
    const BenchFile &file = kFiles[f];
    const std::vector<Row> &table = rows[file.name];
    for (const Row &row : table) {
      std::string heap = row.peakHeap ? std::to_string(row.peakHeap) + " B" : "";
      std::string speed = Format(row.speed, "%.0f");
      if (row.failed)
        speed += " (" + std::to_string(row.failed) + " failed)";
      std::string ratio = "failed";
      if (row.speed.any && table[0].speed.any) {
        char best[32];
        std::snprintf(best, sizeof best, "%.2f", table[0].speed.high / row.speed.high);
        ratio = std::string(best) + " (" + Format(row.ratio, "%.2f") + ")";
      }
      std::printf("| %s | %s | %s | %s | %s |\n", &row == &table[0] ? file.label : "",
                  row.job.c_str(), speed.c_str(), ratio.c_str(), heap.c_str());
    }
    if (!ffmpeg.empty()) {
      const Range &ratio = convertRatio[f];
      char best[32] = "failed";
      if (ratio.any)
        std::snprintf(best, sizeof best, "%.2f", convertCpu[f].low / ffmpegCpu[f].low);
      std::printf("| | `lyrnix convert --seconds %d` × ffmpeg on the same %d s | | %s (%s) | |\n",
                  kConvertSeconds, kConvertSeconds, best, Format(ratio, "%.2f").c_str());
    }
  }
  return ok ? 0 : 1;
}
