// Files built into the program (see cmake/embed_files.cmake): the default
// skin, so that an installed or moved program needs no folder of its own.
#pragma once

#include <cstddef>

namespace frontend {

struct EmbeddedFile {
  const char *name; // without a folder: "main.png"
  const unsigned char *data;
  size_t size;
};

// The default skin pictures of assets/skin/.
extern const EmbeddedFile kDefaultSkin[];
extern const size_t kDefaultSkinCount;
// The fonts, in a build that cannot read the system's (the web page).
extern const EmbeddedFile kFonts[];
extern const size_t kFontsCount;

} // namespace frontend
