// The settings file: the playlist and four modes, kept between runs.
#ifndef LYRNIX_APP_SETTINGS_H
#define LYRNIX_APP_SETTINGS_H

#include "platform/firmware.h"

namespace lyrnix {

// Where the settings are kept: "0:\Zbin\mp3\Lyrnix.dat".
extern const char SettingsPath[];

// Reads the playlist and the modes; what the file lacks keeps its default.
// 1 when the settings are known (the file read to its end, or no file); 0
// when a file is there that could not be read whole, which a save would lose.
s8 LoadParams(void);
// Writes the playlist and the modes; the old file stays if the new one cannot
// be written whole.
void SaveParams(void);

} // namespace lyrnix

#endif
