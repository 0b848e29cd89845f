// The helper process on a thread of its own, for the PC: a baton that the
// firmware's thread and the helper's hand each other under a mutex, so that
// one of them runs at a time and each sees what the other wrote.
#include "platform/host/helper_process.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace host {

namespace {

thread_local bool onHelperThread = false;

class ThreadFlow : public HelperFlow {
public:
  explicit ThreadFlow(std::function<void()> body) {
    thread_ = std::thread([this, body = std::move(body)] {
      onHelperThread = true;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return helperTurn_ || stopping_; });
        if (stopping_)
          return;
      }
      body();
      std::lock_guard<std::mutex> lock(mutex_);
      helperTurn_ = false;
      changed_.notify_all();
    });
  }

  ~ThreadFlow() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      changed_.notify_all();
    }
    thread_.join();
  }

  void Resume() override {
    std::unique_lock<std::mutex> lock(mutex_);
    helperTurn_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !helperTurn_; });
  }

  bool Yield() override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_)
      return false;
    helperTurn_ = false;
    changed_.notify_all();
    changed_.wait(lock, [this] { return helperTurn_ || stopping_; });
    return !stopping_;
  }

  bool InHelper() const override { return onHelperThread; }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool helperTurn_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

} // namespace

std::unique_ptr<HelperFlow> StartHelperFlow(std::function<void()> body) {
  return std::make_unique<ThreadFlow>(std::move(body));
}

} // namespace host
