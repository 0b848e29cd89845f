// Pictures and screenshots of the emulated screen, as PNG through libpng.
// Unlike the phone, decoded pictures are cached by file and time, and a
// picture larger than any screen could use is refused.
#include "platform/host/display_parts.h"
#include "platform/host/drives.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

using host::Picture;

// Larger pictures than this cannot be meant for a 132 x 176 screen; refusing
// them keeps a damaged file from asking for gigabytes.
constexpr png_uint_32 kMaxPictureSide = 4096;

void DecodePngFrom(FILE *file, Picture &picture) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_stdio(&image, file) == 0) {
    return;
  }
  if (image.width > kMaxPictureSide || image.height > kMaxPictureSide) {
    png_image_free(&image);
    return;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return;
  }
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.opaque = true;
  for (size_t alpha = 3; alpha < rgba.size(); alpha += 4)
    picture.opaque = picture.opaque && rgba[alpha] == 255;
  picture.rgba = std::move(rgba);
}

// A picture that is not a regular file (a FIFO put in its place) is never
// opened in a way that could wait.
void DecodePng(const std::string &path, Picture &picture) {
  int fd = host::OpenRegularFile(path, O_RDONLY);
  FILE *file = fd < 0 ? nullptr : fdopen(fd, "rb");
  if (!file) {
    if (fd >= 0)
      close(fd);
    return;
  }
  DecodePngFrom(file, picture);
  std::fclose(file);
}

} // namespace

namespace host {

std::shared_ptr<const Picture> PictureAt(PictureCache &cache, const std::string &path) {
  struct stat status;
  if (path.empty() || stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    cache.erase(path);
    return nullptr;
  }
  auto found = cache.find(path);
  if (found != cache.end() && found->second->size == status.st_size &&
      found->second->mtime.tv_sec == status.st_mtim.tv_sec &&
      found->second->mtime.tv_nsec == status.st_mtim.tv_nsec) {
    return found->second;
  }
  auto picture = std::make_shared<Picture>();
  picture->mtime = status.st_mtim;
  picture->size = status.st_size;
  DecodePng(path, *picture);
  cache[path] = picture;
  return picture;
}

bool SaveScreenshot(const std::string &pngPath) {
  std::vector<uint8_t> pixels = FramebufferCopy();
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kScreenWidth;
  image.height = kScreenHeight;
  image.format = PNG_FORMAT_RGB;
  const bool written =
      png_image_write_to_file(&image, pngPath.c_str(), 0, pixels.data(), kScreenStride, nullptr);
  png_image_free(&image);
  return written;
}

} // namespace host
