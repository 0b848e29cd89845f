// Host-side control of the emulated firmware kernel of the phone that is on:
// the clock, timers, the helper process, tasks, screens and keys.
#pragma once

#include "platform/firmware.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

// The clock counts units of 1/13000 s, so that a firmware tick (60/13 ms) is
// a whole number of units.
constexpr int64_t kClockRate = 13000;
constexpr int64_t kTick = 60;
constexpr int64_t Seconds(double s) { return (int64_t)(s * kClockRate + 0.5); }

enum class ClockMode { Virtual, RealTime };

// Finishes queued helper work and stops the helper process (the phone's
// first step as it powers off; see platform/host/phone.h).
void KernelShutdown();
int64_t Now();

// Runs the firmware until the clock reaches `until`, or, with stopAtUnload,
// until the program has unloaded itself. Returns whether it has. The
// real-time clock sleeps between the phone's events.
bool RunUntil(int64_t until, bool stopAtUnload = true);
// One turn of such a run on the real-time clock, for a face that waits on
// input of its own between the phone's events: runs what is due now, and
// gives the helper process the CPU while nothing is due, for about 20 ms at
// the most. True with `due`, the clock time the firmware next needs the CPU
// (now while the helper has work or events run late): the face waits until
// then, and calls again. False when the run is over, as RunUntil ends. On
// the virtual clock: the whole RunUntil, false.
bool RunTurn(int64_t until, bool stopAtUnload, int64_t *due);
// Ends the run under way as soon as the CPU is back with the firmware (the
// helper process gives it back at its next firmware call); the clock stays
// where it is. For a clock listener that has seen what it waits for.
void EndRun();
// Whether nothing at all is left to happen (no event, no helper work).
bool Idle();
bool Unloaded();
// Called by the release routine when it is given the program's image.
void UnloadProgram();
// A program is loaded again after the last one unloaded itself, as the phone
// loads one whenever the user opens a file.
void LoadProgramAgain();

// Runs fn on the firmware's own thread at clock time `at`.
void At(int64_t at, std::function<void()> fn);
// Delivers a key message (KEY_DOWN, LONG_PRESS or KEY_UP) to the screen in front.
void SendKey(int code, int message);

// What the phone's task list shows for each open task.
std::vector<std::string> TaskNames();
// The screen in front, or null.
ScreenRecord *FrontScreen();
// Problems the firmware caught in the program (a timer due after unloading).
std::vector<std::string> Faults();
// Makes the next TaskCreate or ScreenCreate fail.
void FailNextTaskCreate();
void FailNextScreenCreate();

// The kernel calls no face: a face runs the phone (RunUntil, RunTurn) and
// sets these hooks, which only note what happened; it acts on that on its
// own thread once the run or the turn has returned.
//
// Called around every redraw of the screen in front, on the thread that
// redraws: the firmware's, or the helper's when it calls RedrawNow. A hook
// only notes what happened.
void SetRedrawHooks(std::function<void()> before, std::function<void()> after);
// Called whenever the clock moves, before any event at the new time runs
// (the phone wires its melody player here; others watch through the phone):
// on the firmware's thread, and on the helper's inside HelperYield.
void SetClockListener(std::function<void(int64_t)> listener);

// A firmware call made by the helper process may hand the CPU to the
// firmware's thread; the virtual clock charges the helper one tick for it.
void HelperYield();
// Whether the caller runs in the helper process (a clock listener may).
bool InHelperProcess();

} // namespace host
