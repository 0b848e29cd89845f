/*
 * Forks a child that takes user and group kNobody, runs the caller's function and sends back its
 * text over one pipe. The child then blocks on a second pipe until the parent closes it. The
 * constructor returns only once the child has answered, and Release closes that pipe and reaps the
 * child, so whatever the child holds stays open until then.
 */
#include "support/other_user.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace support {

namespace {

const uid_t kNobody = 65534;

// What the child answers: "+" and the result once it is the other user,
// "-" when it could not become one.
void Answer(int fd, const std::string &text) {
  for (size_t sent = 0; sent < text.size();) {
    ssize_t n = write(fd, text.data() + sent, text.size() - sent);
    if (n <= 0)
      return;
    sent += (size_t)n;
  }
}

} // namespace

OtherUser::OtherUser(const std::function<std::string(std::vector<int> *held)> &act) {
  int result[2], release[2];
  // Without root, or without both pipes, no child starts and Became stays false.
  if (geteuid() != 0 || pipe(result) != 0 || pipe(release) != 0)
    return;
  pid_ = fork();
  if (pid_ == 0) {
    close(result[0]);
    close(release[1]);
    std::vector<int> held;
    // Groups go first and the user last, because once setresuid gives up root the other calls
    // would be refused.
    bool became = setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
                  setresuid(kNobody, kNobody, kNobody) == 0;
    Answer(result[1], became ? "+" + act(&held) : "-");
    close(result[1]);
    char done;
    (void)!read(release[0], &done, 1);
    _exit(0);
  }
  close(result[1]);
  close(release[0]);
  release_ = release[1];
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(result[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, (size_t)n);
  close(result[0]);
  became_ = !text.empty() && text[0] == '+';
  result_ = became_ ? text.substr(1) : "";
}

OtherUser::~OtherUser() { Release(); }

void OtherUser::Release() {
  if (release_ >= 0)
    close(release_);
  release_ = -1;
  if (pid_ > 0)
    waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

} // namespace support
