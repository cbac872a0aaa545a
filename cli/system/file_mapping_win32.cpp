// No mappings on Windows: the slice reader reads every file there.
#include <windows.h>

#include "file_mapping.h"

namespace glyphwright::cli {

bool MayMap(const PlatformFile&) {
  return false;
}

bool FileMapping::Map(const PlatformFile&, std::uint64_t, std::size_t) {
  return false;
}

void FileMapping::Unmap() {
  Start = nullptr;
  Length = 0;
}

std::uint64_t FileMapping::Alignment() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwAllocationGranularity;
}

}  // namespace glyphwright::cli
