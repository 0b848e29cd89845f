// What the settings file and the conversion both do with files.
#ifndef LYRNIX_APP_FILES_H
#define LYRNIX_APP_FILES_H

#include "platform/firmware.h"

namespace lyrnix {

// Writes all bytes of data to the open file; 0 when the drive took fewer.
s8 WriteAll(s32 handle, const void *data, u32 bytes);

} // namespace lyrnix

#endif
