// The hand-over's request reader on any bytes, as a later copy of the
// program (or anything else of this user's) may send them. What it takes
// is a request it can act on (at most the files a hand-over holds, each path
// within bounds and free of NULs) and that reads back the same once written
// out again; what it refuses leaves nothing half read behind.
#include "desktop/handover.h"
#include "fuzz/fuzz_support.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text((const char *)data, size);
  desktop::HandOverRequest request;
  if (!desktop::ParseHandOverRequest(text, &request))
    return 0;
  fuzz::Check(request.until >= 0, "a deadline before the clock's start");
  fuzz::Check(request.files.size() <= desktop::kMostHandedFiles,
              "more files than a hand-over holds");
  for (const std::string &file : request.files)
    fuzz::Check(file.size() <= desktop::kLongestHandedPath && file.find('\0') == std::string::npos,
                "a path too long or holding a NUL");
  std::string again = desktop::FormatHandOverRequest(request);
  fuzz::Check(again == text, "a request that does not read back as it was sent");
  desktop::HandOverRequest back;
  fuzz::Check(desktop::ParseHandOverRequest(again, &back) && back.until == request.until &&
                  back.files == request.files,
              "a request written out that is not read back");
  return 0;
}
