// The emulated phone as one object: its kernel, drives, heap, melody player,
// decoder kit and display, powered on together from a configuration and off
// together with a report of how the program left them. The firmware
// operations of platform/firmware.h, and the host-side controls of each
// part's header, act on the phone that is on, reached through one pointer.
#pragma once

#include "platform/host/kernel.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace host {

// The parts, each defined by its emulation file.
struct Kernel;
struct Drives;
struct FirmwareHeap;
struct MelodyPlayer;
struct DecoderKit;
struct Display;

// Ends a part where its type is known (each emulation file ends its own).
struct PartEnd {
  void operator()(Kernel *part) const;
  void operator()(Drives *part) const;
  void operator()(FirmwareHeap *part) const;
  void operator()(MelodyPlayer *part) const;
  void operator()(DecoderKit *part) const;
  void operator()(Display *part) const;
};
template <class T> using Part = std::unique_ptr<T, PartEnd>;

// A fresh part as at power-on; each emulation file makes its own.
Part<Kernel> MakeKernel(ClockMode mode);
Part<Drives> MakeDrives();
Part<FirmwareHeap> MakeHeap();
Part<MelodyPlayer> MakeMelodyPlayer();
Part<DecoderKit> MakeDecoderKit();
Part<Display> MakeDisplay();

struct PhoneConfig {
  ClockMode clock = ClockMode::Virtual;
  std::map<char, std::string> drives; // drive -> existing host folder
  std::map<char, bool> readOnly;
  std::string record;        // WAV file of what is played, or ""
  bool captureSound = false; // keep what is played in memory
};

struct PhoneReport {
  bool unloaded = false;
  size_t heapBlocksLeft = 0;
  size_t heapFaults = 0;
  size_t peakHeapBytes = 0;
  int openFiles = 0;
  std::vector<std::string> faults;
  // Why the recording of the sound stopped early, or ""; and what it holds.
  std::string recordingError;
  double recordedSeconds = 0;
  // Whether the run ended as a phone program must: unloaded, nothing left.
  bool Clean() const {
    return unloaded && heapBlocksLeft == 0 && heapFaults == 0 && openFiles == 0 && faults.empty();
  }
  std::string Describe() const;
};

class Phone {
public:
  Phone() = default;
  Phone(const Phone &) = delete;
  Phone &operator=(const Phone &) = delete;
  ~Phone();

  // Powers on: fresh parts, drives mapped, the sound's recording opened,
  // clock at 0, and this phone the one the firmware acts on. False with a
  // message when a drive's folder or the recording cannot be used, when
  // this phone is on already, or when another one is.
  bool PowerOn(const PhoneConfig &config, std::string *error);
  // Powers off: helper work finished, recording closed, then the report of
  // what the program left behind; every part is gone afterwards.
  PhoneReport PowerOff();
  bool On() const { return kernel != nullptr; }
  // Calls `watch` with the time whenever the clock moves, after the melody
  // player has caught up, before anything due at the new time runs.
  void WatchClock(std::function<void(int64_t)> watch);

  Part<Kernel> kernel;
  Part<Drives> drives;
  Part<FirmwareHeap> heap;
  Part<MelodyPlayer> melody;
  Part<DecoderKit> decoder;
  Part<Display> display;

private:
  std::function<void(int64_t)> watch_;
};

// The phone that is on, or null.
extern Phone *thePhone;

} // namespace host
