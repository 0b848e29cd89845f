// The helper process as a coroutine, for the web page, whose program has one
// thread: the firmware's context and the helper's swap on it (Emscripten's
// fibers, which unwind and rewind the call stack). The helper has a stack of
// its own; each side has a buffer that keeps its call stack while the other
// runs.
#include "platform/host/helper_process.h"

#include <emscripten/fiber.h>

#include <vector>

namespace host {

namespace {

// The helper's own C stack, and what each side's suspended calls may take.
const size_t kHelperStackBytes = 1 << 20;
const size_t kSuspendedCallsBytes = 256 << 10;

class FiberFlow : public HelperFlow {
public:
  explicit FiberFlow(std::function<void()> body)
      : body_(std::move(body)), helperStack_(kHelperStackBytes), helperCalls_(kSuspendedCallsBytes),
        firmwareCalls_(kSuspendedCallsBytes) {
    emscripten_fiber_init(&helper_, Enter, this, helperStack_.data(), helperStack_.size(),
                          helperCalls_.data(), helperCalls_.size());
  }

  ~FiberFlow() override {
    stopping_ = true;
    if (started_ && !finished_)
      Resume();
  }

  void Resume() override {
    started_ = true;
    inHelper_ = true;
    emscripten_fiber_init_from_current_context(&firmware_, firmwareCalls_.data(),
                                               firmwareCalls_.size());
    emscripten_fiber_swap(&firmware_, &helper_);
    inHelper_ = false;
  }

  bool Yield() override {
    if (stopping_)
      return false;
    emscripten_fiber_swap(&helper_, &firmware_);
    return !stopping_;
  }

  bool InHelper() const override { return inHelper_; }

private:
  // A fiber's entry must never return: once the body is done, the helper
  // only hands the CPU back.
  static void Enter(void *self) {
    FiberFlow *flow = static_cast<FiberFlow *>(self);
    flow->body_();
    flow->finished_ = true;
    for (;;)
      emscripten_fiber_swap(&flow->helper_, &flow->firmware_);
  }

  std::function<void()> body_;
  std::vector<char> helperStack_, helperCalls_, firmwareCalls_;
  emscripten_fiber_t helper_{}, firmware_{};
  bool started_ = false, finished_ = false, stopping_ = false, inHelper_ = false;
};

} // namespace

std::unique_ptr<HelperFlow> StartHelperFlow(std::function<void()> body) {
  return std::make_unique<FiberFlow>(std::move(body));
}

} // namespace host
