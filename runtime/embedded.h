// Files built into the program (see cmake/embed_files.cmake): the default
// skin and the icon, so that an installed or moved program needs no folder
// of its own.
#pragma once

#include <cstddef>

namespace runtime {

struct EmbeddedFile {
  const char *name; // without a folder: "main.png"
  const unsigned char *data;
  size_t size;
};

// The default skin pictures of assets/skin/.
extern const EmbeddedFile kDefaultSkin[];
extern const size_t kDefaultSkinCount;
// The program's icon (64 x 64) of assets/icons/, for the window.
extern const EmbeddedFile kProgramIcon[];
extern const size_t kProgramIconCount;
// The fonts, in a build that cannot read the system's (the web page).
extern const EmbeddedFile kFonts[];
extern const size_t kFontsCount;

} // namespace runtime
