// Test support: another local user of the machine, as the suite (run as
// root, here and in CI) meets one: a child process of the test that takes
// the user and group nobody has and does what the test asks as that user.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace support {

class OtherUser {
public:
  // Runs `act` as the other user; what it opens it leaves in `held`, which
  // stays open until Release(). Its result comes back as text.
  explicit OtherUser(const std::function<std::string(std::vector<int> *held)> &act);
  OtherUser(const OtherUser &) = delete;
  OtherUser &operator=(const OtherUser &) = delete;
  ~OtherUser();
  // False when the test could not become another user (it does not run as
  // root): the caller skips then.
  bool Became() const { return became_; }
  const std::string &Result() const { return result_; }
  // Lets go of what the other user holds, and waits for it to end.
  void Release();

private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool became_ = false;
  std::string result_;
};

} // namespace support
