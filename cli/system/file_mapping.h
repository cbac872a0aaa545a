// Read-only shared mappings of a file's bytes, for the slice reader. POSIX
// maps with mmap(2) (file_mapping_posix.cpp); the Windows build maps no file
// and reads every one (file_mapping_win32.cpp). A file another process cuts
// short under a mapping raises SIGBUS on POSIX: see bus_guard.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "byte_file.h"

namespace glyphwright::cli {

// Whether this build maps files at all: the Windows one leaves the paths
// that would read through a mapping out of the program.
#ifdef _WIN32
inline constexpr bool kFileMappings = false;
#else
inline constexpr bool kFileMappings = true;
#endif

// Whether the file may be read through a mapping: never on Windows; on POSIX
// not a file of the kernel's own file systems (/proc, /sys, ...), whose sizes
// are made up and some of which map device memory.
bool MayMap(const PlatformFile& file);

class FileMapping {
 public:
  FileMapping() = default;
  ~FileMapping() { Unmap(); }
  FileMapping(FileMapping&& other) noexcept
      : Start(std::exchange(other.Start, nullptr)), Length(std::exchange(other.Length, 0)) {}
  FileMapping& operator=(FileMapping&& other) noexcept {
    if (this != &other) {
      Unmap();
      Start = std::exchange(other.Start, nullptr);
      Length = std::exchange(other.Length, 0);
    }
    return *this;
  }
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  // Maps length bytes of the file from offset, a multiple of Alignment();
  // false when the system makes no mapping (no address space left, a file
  // system that does not map, a build that maps none).
  [[nodiscard]] bool Map(const PlatformFile& file, std::uint64_t offset, std::size_t length);
  void Unmap();

  const std::uint8_t* Bytes() const { return Start; }

  // What a mapping's offset is a multiple of: the page size.
  static std::uint64_t Alignment();

 private:
  std::uint8_t* Start = nullptr;
  std::size_t Length = 0;
};

}  // namespace glyphwright::cli
