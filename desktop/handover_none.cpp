// One phone per drive-0 folder where the system offers neither a lock that
// goes with the process nor a local socket (the WebAssembly build, whose
// page is one phone by itself): the folder is always free, and no later copy
// can hand anything over.
#include "desktop/handover.h"

namespace desktop {

Drive0Lock::~Drive0Lock() {}

bool Drive0Lock::Take(const std::string &) {
  fd_ = -1; // nothing is held
  return true;
}

HandOverPoint::~HandOverPoint() {}

bool HandOverPoint::Open(const std::string &, std::string *error) {
  *error = "this system has no local sockets";
  return false;
}

bool HandOverPoint::Poll() { return false; }

void HandOverPoint::Answer(
    const std::function<HandOverAnswer(const std::vector<std::string> &)> &) {}

HandOverResult HandOver(const std::string &, const std::vector<std::string> &, long long,
                        HandOverAnswer *) {
  return HandOverResult::NoAnswer;
}

} // namespace desktop
