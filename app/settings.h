// The settings file: the playlist and four modes, kept between runs.
#ifndef LYRNIX_APP_SETTINGS_H
#define LYRNIX_APP_SETTINGS_H

namespace lyrnix {

// Reads the playlist and the modes; what the file lacks keeps its default.
void LoadParams(void);
// Writes the playlist and the modes; the old file stays if the new one cannot
// be written whole.
void SaveParams(void);

} // namespace lyrnix

#endif
