// What the settings file and the conversion both do with files.
#include "app/files.h"

#include "app/state.h"

namespace lyrnix {

s8 WriteAll(s32 handle, const void *data, u32 bytes) {
  return FileWrite(handle, data, (s32)bytes, &err) == (s32)bytes;
}

} // namespace lyrnix
