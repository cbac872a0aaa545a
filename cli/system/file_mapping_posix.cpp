// Mappings with mmap(2).
#include <sys/mman.h>
#include <unistd.h>

#include "file_mapping.h"

#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace glyphwright::cli {

bool MayMap(const PlatformFile& file) {
#ifdef __linux__
  struct statfs info {};
  // A file whose file system cannot be told counts as one that may not be mapped.
  if (::fstatfs(static_cast<int>(file.NativeHandle()), &info) != 0) return false;
  // The type of f_type differs between architectures; unsigned, a magic number with its top bit
  // set still equals its case label.
  switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case EFIVARFS_MAGIC:
    case BPF_FS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case PSTOREFS_MAGIC:
      return false;
    default:
      return true;
  }
#else
  (void)file;
  return true;
#endif
}

bool FileMapping::Map(const PlatformFile& file, std::uint64_t offset, std::size_t length) {
  // The old mapping goes first, and the fields are set only on success, so a failed call leaves
  // the object empty and its destructor with nothing to unmap.
  Unmap();
  void* bytes = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, static_cast<int>(file.NativeHandle()),
                       static_cast<off_t>(offset));
  if (bytes == MAP_FAILED) return false;
  Start = static_cast<std::uint8_t*>(bytes);
  Length = length;
  return true;
}

void FileMapping::Unmap() {
  // Makes a repeated call harmless: Map, move assignment and the destructor all call this without
  // checking.
  if (Start == nullptr) return;
  ::munmap(Start, Length);
  Start = nullptr;
  Length = 0;
}

std::uint64_t FileMapping::Alignment() {
  static const auto size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace glyphwright::cli
