// The helper process's own flow of control beside the firmware's. The phone
// has one CPU: the firmware and the helper take turns on it, and it changes
// hands only through these calls, so program code never runs in both at
// once. The build picks how the helper runs: on a thread of its own that
// waits for its turn (helper_thread.cpp), or as a coroutine on the one
// thread a web page has (helper_fiber.cpp).
#pragma once

#include <functional>
#include <memory>

namespace host {

class HelperFlow {
public:
  virtual ~HelperFlow() = default;
  // Firmware side: the helper runs until it gives the CPU back (Yield).
  virtual void Resume() = 0;
  // Helper side: gives the CPU back until the next Resume. False when the
  // helper is being stopped instead: it then goes on without waiting.
  virtual bool Yield() = 0;
  // Whether the caller runs in the helper.
  virtual bool InHelper() const = 0;
};

// The helper's flow; it starts `body` at the first Resume. Destroying the
// flow stops it: a body still under way is resumed, its Yields returning
// false, until it returns.
std::unique_ptr<HelperFlow> StartHelperFlow(std::function<void()> body);

} // namespace host
