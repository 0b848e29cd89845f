// The phone's kernel, emulated: a tick clock with one-shot timers, one CPU
// shared by the firmware's thread and the helper process, tasks and screens
// with their messages, and redraws.
//
// One CPU: either the firmware (timers, task and screen callbacks, keys,
// redraws) or the helper process runs (platform/host/helper_process.h). The
// firmware hands the CPU to the helper only between its events, when nothing
// is due; the helper hands it back inside firmware calls (files, RedrawNow,
// SchedUnlock) when the firmware has something due, never while it holds
// SchedLock.
//
// Clock: real time in window mode. Headless, a virtual clock jumps to the
// next due event, so everything happens in the phone's order at the phone's
// times, only faster. Work in the helper process is charged one tick per
// firmware call, so a conversion takes clock time as it does on the phone.
#include "platform/host/kernel.h"

#include "platform/host/helper_process.h"
#include "platform/host/phone.h"
#include "platform/host/text.h"

#include <chrono>
#include <queue>
#include <set>
#include <thread>

namespace {

struct Event {
  int64_t at;
  uint64_t seq;
  std::function<void()> run;
  bool operator>(const Event &other) const {
    return at != other.at ? at > other.at : seq > other.seq;
  }
};

struct Task {
  s32 id;
  const TaskDescriptor *descriptor;
  TaskData *data;
};

struct Screen {
  s32 id;
  ScreenRecord *record;
};

} // namespace

namespace host {

struct Kernel {
  ClockMode mode = ClockMode::Virtual;
  int64_t clock = 0;
  int64_t limit = 0;        // the clock time the current run ends at
  bool ending = false;      // the current run ends early (EndRun)
  int64_t turnStarted = -1; // the clock time the turn under way began (-1: none)
  std::chrono::steady_clock::time_point started;
  std::priority_queue<Event, std::vector<Event>, std::greater<Event>> events;
  uint64_t seq = 0;
  std::set<u32> timers; // ids of the timers still pending
  u32 nextTimer = 1;
  s32 nextId = 1;
  std::vector<Task> tasks;
  std::vector<Screen> screens;
  std::vector<std::string> faults;
  bool unloaded = false;
  bool failTask = false, failScreen = false;
  int schedDepth = 0;

  // The helper process: its work, whether it is parked inside a firmware
  // call, whether it runs its work to the end without giving the CPU back.
  std::unique_ptr<host::HelperFlow> helper;
  std::queue<void (*)(void)> helperQueue;
  bool helperParked = false;
  bool draining = false;

  std::function<void()> redrawBefore, redrawAfter;
  std::function<void(int64_t)> clockListener;
};

} // namespace host

namespace {

using host::Kernel;

// The kernel of the phone that is on.
Kernel *kernel() { return host::thePhone->kernel.get(); }

int64_t RealNow() {
  auto elapsed = std::chrono::steady_clock::now() - kernel()->started;
  return std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * host::kClockRate /
         1000000;
}

void MoveClock(int64_t to) {
  if (kernel()->mode == host::ClockMode::Virtual && to > kernel()->clock)
    kernel()->clock = to;
  if (kernel()->clockListener)
    kernel()->clockListener(host::Now());
}

void Post(int64_t at, std::function<void()> run) {
  kernel()->events.push(Event{at, kernel()->seq++, std::move(run)});
}

// A turn on the real-time clock ends at least this often, also while the
// helper works or events run late: a face that drew nothing and took no key
// for the length of a conversion would look hung.
constexpr int64_t kTurnLength = host::Seconds(0.02);

bool TurnOver(int64_t now) {
  return kernel()->turnStarted >= 0 && now - kernel()->turnStarted >= kTurnLength;
}

bool FirmwareDue() {
  int64_t now = host::Now();
  return kernel()->ending || now >= kernel()->limit ||
         (!kernel()->events.empty() && kernel()->events.top().at <= now) || TurnOver(now);
}

bool HelperRunnable() { return kernel()->helperParked || !kernel()->helperQueue.empty(); }

// The helper process of `k` runs its queued work; it gives the CPU back
// when the queue is empty, or after a piece of work when the firmware has
// something due.
void HelperMain(Kernel *k) {
  do {
    while (!k->helperQueue.empty()) {
      void (*work)(void) = k->helperQueue.front();
      k->helperQueue.pop();
      work(); // no firmware code runs meanwhile, but inside its firmware calls
      if (!k->draining && FirmwareDue())
        break;
    }
  } while (k->helper->Yield());
}

bool InHelper() { return kernel()->helper && kernel()->helper->InHelper(); }

Screen *FindScreen(s32 id) {
  for (auto &screen : kernel()->screens)
    if (screen.id == id)
      return &screen;
  return nullptr;
}

void CloseTask(s32 id) {
  for (size_t i = 0; i < kernel()->tasks.size(); i++) {
    if (kernel()->tasks[i].id != id)
      continue;
    Task task = kernel()->tasks[i];
    kernel()->tasks.erase(kernel()->tasks.begin() + (long)i);
    task.descriptor->onClose(task.data);
    MemFree(task.data);
    return;
  }
}

// Hands a message to every task; a task that answers by setting its state
// word to -3 is closed.
void Broadcast(Message message) {
  std::vector<Task> tasks = kernel()->tasks;
  for (auto &task : tasks) {
    task.descriptor->onMessage(task.data, &message);
    if (task.data->state == -3)
      CloseTask(task.id);
  }
}

void CloseScreen(s32 id) {
  Screen *screen = FindScreen(id);
  if (!screen)
    return;
  ScreenRecord *record = screen->record;
  kernel()->screens.erase(kernel()->screens.begin() + (screen - kernel()->screens.data()));
  record->methods->onClose(record);
  record->methods->killData(record, record->release);
  Post(host::Now(), [id] { Broadcast(Message{0, MSG_SCREEN_CLOSED, 0, id, 0}); });
}

void RunNextEvent() {
  Event event = kernel()->events.top();
  kernel()->events.pop();
  MoveClock(event.at);
  event.run();
}

} // namespace

namespace host {

Part<Kernel> MakeKernel(ClockMode mode) {
  Part<Kernel> k(new Kernel);
  k->mode = mode;
  k->started = std::chrono::steady_clock::now();
  Kernel *own = k.get();
  k->helper = StartHelperFlow([own] { HelperMain(own); });
  return k;
}

void PartEnd::operator()(Kernel *part) const {
  part->helper.reset();
  delete part;
}

void KernelShutdown() {
  kernel()->draining = true;
  while (HelperRunnable())
    kernel()->helper->Resume();
  kernel()->helper.reset();
}

int64_t Now() { return kernel()->mode == ClockMode::Virtual ? kernel()->clock : RealNow(); }

bool Unloaded() { return kernel()->unloaded; }

void UnloadProgram() { kernel()->unloaded = true; }

void LoadProgramAgain() { kernel()->unloaded = false; }

bool Idle() { return kernel()->events.empty() && !HelperRunnable(); }

bool RunUntil(int64_t until, bool stopAtUnload) {
  if (kernel()->mode == ClockMode::RealTime) {
    int64_t due;
    while (RunTurn(until, stopAtUnload, &due)) // between the phone's events nothing wakes it
      std::this_thread::sleep_for(
          std::chrono::microseconds((due - Now()) * 1000000 / host::kClockRate));
    return kernel()->unloaded;
  }
  kernel()->limit = until;
  kernel()->ending = false;
  for (;;) {
    if (kernel()->ending)
      return kernel()->unloaded;
    if (stopAtUnload && kernel()->unloaded && !HelperRunnable())
      break;
    if (HelperRunnable() && !FirmwareDue()) {
      kernel()->helper->Resume();
      continue;
    }
    if (kernel()->events.empty() || kernel()->events.top().at > until)
      break;
    RunNextEvent();
  }
  MoveClock(until);
  return kernel()->unloaded;
}

bool RunTurn(int64_t until, bool stopAtUnload, int64_t *due) {
  if (kernel()->mode == ClockMode::Virtual) {
    RunUntil(until, stopAtUnload);
    return false;
  }
  kernel()->limit = until;
  kernel()->ending = false;
  kernel()->turnStarted = Now();
  for (;;) {
    if (kernel()->ending)
      break;
    if (stopAtUnload && kernel()->unloaded && !HelperRunnable())
      break;
    if (HelperRunnable() && !FirmwareDue()) {
      kernel()->helper->Resume();
      continue;
    }
    int64_t next = kernel()->events.empty() ? INT64_MAX : kernel()->events.top().at;
    int64_t now = Now();
    if (now >= until)
      break;
    if (next <= now && !TurnOver(now)) {
      RunNextEvent();
      continue;
    }
    MoveClock(now);
    if (kernel()->ending) // a clock listener has seen what it waits for
      break;
    // With helper work waiting or events late, the face only looks in.
    *due = next > now && !HelperRunnable() ? std::min(next, until) : now;
    kernel()->turnStarted = -1;
    return true;
  }
  kernel()->turnStarted = -1;
  if (!kernel()->ending)
    MoveClock(until);
  return false;
}

void EndRun() { kernel()->ending = true; }

void At(int64_t at, std::function<void()> fn) { Post(at, std::move(fn)); }

void SendKey(int code, int message) {
  ScreenRecord *record = FrontScreen();
  if (!record || record->state != 2)
    return;
  Message body{0, (s16)message, code, 0, 0};
  KeyMessage key{0, &body};
  s32 id = kernel()->screens.back().id;
  if (record->methods->onKey(record, &key) == 1)
    CloseScreen(id);
}

std::vector<std::string> TaskNames() {
  std::vector<std::string> names;
  for (auto &task : kernel()->tasks)
    names.push_back(WsToUtf8(&task.descriptor->name));
  return names;
}

ScreenRecord *FrontScreen() {
  return kernel()->screens.empty() ? nullptr : kernel()->screens.back().record;
}

std::vector<std::string> Faults() { return kernel()->faults; }

void FailNextTaskCreate() { kernel()->failTask = true; }
void FailNextScreenCreate() { kernel()->failScreen = true; }

void SetRedrawHooks(std::function<void()> before, std::function<void()> after) {
  kernel()->redrawBefore = std::move(before);
  kernel()->redrawAfter = std::move(after);
}

void SetClockListener(std::function<void(int64_t)> listener) {
  kernel()->clockListener = std::move(listener);
}

void HelperYield() {
  if (!InHelper() || kernel()->schedDepth > 0)
    return;
  if (kernel()->mode == ClockMode::Virtual)
    kernel()->clock += kTick;
  if (kernel()->clockListener)
    kernel()->clockListener(Now());
  if (kernel()->draining || !FirmwareDue())
    return;
  kernel()->helperParked = true;
  kernel()->helper->Yield();
  kernel()->helperParked = false;
}

bool InHelperProcess() { return InHelper(); }

} // namespace host

void TimerStart(TIMER *timer, u32 ticks, TimerProc proc) {
  TimerStop(timer);
  u32 id = kernel()->nextTimer++;
  timer->firmware[0] = id;
  kernel()->timers.insert(id);
  Post(host::Now() + (int64_t)ticks * host::kTick, [id, proc] {
    if (!kernel()->timers.erase(id))
      return;
    if (kernel()->unloaded) {
      kernel()->faults.push_back("a timer of the program fell due after it had unloaded");
      return;
    }
    proc();
  });
}

void TimerStop(TIMER *timer) { kernel()->timers.erase(timer->firmware[0]); }

void SchedLock(void) { kernel()->schedDepth++; }

void SchedUnlock(void) {
  if (kernel()->schedDepth > 0)
    kernel()->schedDepth--;
  host::HelperYield();
}

s32 TaskCreate(const TaskDescriptor *descriptor, void *dataTemplate, s32 parent) {
  (void)dataTemplate, (void)parent;
  if (kernel()->failTask) {
    kernel()->failTask = false;
    return 0;
  }
  TaskData *data = (TaskData *)MemAlloc((u32)descriptor->dataSize);
  if (!data)
    return 0;
  MemZero(data, (u32)descriptor->dataSize);
  s32 id = kernel()->nextId++;
  kernel()->tasks.push_back(Task{id, descriptor, data});
  descriptor->onCreate(data);
  if (data->state == -3)
    Post(host::Now(), [id] { CloseTask(id); });
  return id;
}

s32 ScreenCreate(ScreenRecord *record) {
  if (kernel()->failScreen) {
    kernel()->failScreen = false;
    return 0;
  }
  s32 id = kernel()->nextId++;
  if (ScreenRecord *front = host::FrontScreen())
    front->methods->onUnfocus(front);
  kernel()->screens.push_back(Screen{id, record});
  record->methods->onCreate(record);
  record->methods->onFocus(record);
  Post(host::Now(), [] { RedrawNow(); });
  return id;
}

void ScreenClose(s32 id) {
  Post(host::Now(), [id] { CloseScreen(id); });
}

void RunInHelperProcess(void (*function)(void)) { kernel()->helperQueue.push(function); }

void RedrawNow(void) {
  ScreenRecord *record = host::FrontScreen();
  if (record && record->state == 2) {
    if (kernel()->redrawBefore)
      kernel()->redrawBefore();
    record->methods->onRedraw(record);
    if (kernel()->redrawAfter)
      kernel()->redrawAfter();
  }
  host::HelperYield();
}

void IdleTimerDisable(void) {}
