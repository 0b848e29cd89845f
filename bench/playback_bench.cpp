// Benchmarks on a 10-minute 44.1 kHz stereo 128 kbit/s file: headless
// playback through the whole emulated phone, and a straight pass of the
// source and the encoder. Each reports seconds of audio per CPU second and
// the peak heap the firmware's accounting saw.
#include "app/state.h"
#include "audio/audio.h"
#include "frontend/session.h"
#include "platform/host/drives.h"
#include "platform/host/memory.h"

#include <benchmark/benchmark.h>
#include <filesystem>

namespace {

const char kFile[] = LYRNIX_FIXTURES "/bench-10min.mp3";

// Boots the phone with the benchmark file's folder as drive "4:".
bool Boot(frontend::Session &session, benchmark::State &state) {
  frontend::SessionConfig config;
  config.drives = {{'0', (std::filesystem::temp_directory_path() / "lyrnix-bench-0").string()},
                   {'4', std::filesystem::path(kFile).parent_path().string()}};
  std::error_code ignored;
  std::filesystem::create_directories(config.drives['0'], ignored);
  std::string error;
  if (!session.Boot(config, &error))
    state.SkipWithError(error.c_str());
  return error.empty();
}

void Report(benchmark::State &state, double audioSeconds, size_t peakHeap) {
  state.counters["audio_s_per_cpu_s"] =
      benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
  state.counters["peak_heap_bytes"] = (double)peakHeap;
}

void HeadlessPlayback(benchmark::State &state) {
  double audio = 0;
  size_t peak = 0;
  for (auto _ : state) {
    frontend::Session session;
    if (!Boot(session, state))
      return;
    session.Launch("4:\\bench-10min.mp3");
    session.WaitUntilStopped(3600);
    audio += session.Seconds();
    session.Quit();
    peak = session.Finish().peakHeapBytes;
  }
  Report(state, audio, peak);
}

void SourceAndEncoder(benchmark::State &state) {
  double audio = 0;
  size_t peak = 0;
  for (auto _ : state) {
    frontend::Session session;
    if (!Boot(session, state))
      return;
    static char path[] = "4:\\bench-10min.mp3";
    lyrnix::filename = path;
    lyrnix::Mp3Init();
    static s16 samples[lyrnix::BLOCK_SAMPLES];
    static u8 block[lyrnix::BLOCK_BYTES];
    long blocks = 0;
    while (lyrnix::PlayMp3) {
      for (auto &sample : samples)
        sample = lyrnix::GetSound();
      lyrnix::ImaCodeBlock(samples, block);
      blocks++;
    }
    benchmark::DoNotOptimize(block);
    lyrnix::FreeMp3();
    lyrnix::filename = nullptr;
    audio += blocks * lyrnix::BLOCK_SAMPLES / 16000.0;
    peak = host::Heap().peakBytes;
    session.Finish();
  }
  Report(state, audio, peak);
}

} // namespace

BENCHMARK(HeadlessPlayback)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(2);
BENCHMARK(SourceAndEncoder)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(2);
BENCHMARK_MAIN();
