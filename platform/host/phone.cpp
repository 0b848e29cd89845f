// The emulated phone: powers its parts on in the order they depend on each
// other and wires them as the phone's hardware is wired (the clock drives
// the melody player, a redraw starts a new draw log, pictures are found on
// the drives). Unlike the phone, it powers off with a report of what the
// program left behind, and one process can power phones on one after another.
#include "platform/host/phone.h"

#include "platform/host/display.h"
#include "platform/host/drives.h"
#include "platform/host/melody.h"
#include "platform/host/memory.h"

#include <sstream>

namespace host {

Phone *thePhone;

std::string PhoneReport::Describe() const {
  std::ostringstream text;
  if (!unloaded)
    text << "the app did not unload itself; ";
  if (heapBlocksLeft)
    text << heapBlocksLeft << " heap blocks left allocated; ";
  if (heapFaults)
    text << heapFaults << " bad frees; ";
  if (openFiles)
    text << openFiles << " files left open; ";
  for (auto &fault : faults)
    text << fault << "; ";
  std::string out = text.str();
  return out.empty() ? "clean" : out.substr(0, out.size() - 2);
}

Phone::~Phone() {
  if (On())
    PowerOff();
}

bool Phone::PowerOn(const PhoneConfig &config, std::string *error) {
  if (thePhone) {
    *error = "a phone is on already";
    return false;
  }
  thePhone = this;
  heap = MakeHeap();
  drives = MakeDrives();
  decoder = MakeDecoderKit();
  display = MakeDisplay();
  melody = MakeMelodyPlayer();
  kernel = MakeKernel(config.clock);
  for (auto &drive : config.drives) {
    bool readOnly = config.readOnly.count(drive.first) && config.readOnly.at(drive.first);
    if (!MapDrive(drive.first, drive.second, readOnly)) {
      *error = "cannot use folder " + drive.second + " as drive " + drive.first + ":";
      PowerOff();
      return false;
    }
  }
  CaptureSound(config.captureSound);
  std::string why;
  if (!config.record.empty() && !RecordTo(config.record, &why)) {
    *error = "cannot write the recording " + config.record + ": " + why;
    PowerOff();
    return false;
  }
  SetPictureResolver([](const char *path) { return ResolvePhonePath(path); });
  SetRedrawHooks([] { BeginFrameLog(); }, nullptr);
  SetClockListener([this](int64_t now) {
    MelodyAdvanceTo(now);
    if (watch_)
      watch_(now);
  });
  return true;
}

void Phone::WatchClock(std::function<void(int64_t)> watch) { watch_ = std::move(watch); }

PhoneReport Phone::PowerOff() {
  PhoneReport report;
  if (!On())
    return report;
  report.unloaded = Unloaded();
  report.faults = Faults();
  KernelShutdown(); // the helper process finishes its work on the parts first
  kernel.reset();
  StopRecording();
  report.recordingError = RecordingError();
  report.recordedSeconds = RecordedSeconds();
  HeapStats stats = Heap();
  report.heapBlocksLeft = stats.liveBlocks;
  report.heapFaults = stats.faults;
  report.peakHeapBytes = stats.peakBytes;
  report.openFiles = OpenFileCount();
  watch_ = nullptr;
  melody.reset();
  display.reset();
  decoder.reset();
  drives.reset();
  heap.reset();
  thePhone = nullptr;
  return report;
}

} // namespace host
