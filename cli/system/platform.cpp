// The companion's system layer: what is the same on every system; each
// system's own calls are in platform_posix.cpp and platform_win32.cpp.
#include "platform.h"

namespace glyphwright::cli {

SystemError WriteAll(StandardStream stream, std::string_view bytes) {
  std::size_t written = 0;
  return WriteAll(stream, bytes, written);
}

}  // namespace glyphwright::cli
