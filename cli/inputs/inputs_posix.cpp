// Inputs over POSIX descriptors: a walked folder stays open while its entries
// are worked through, and its files are opened relative to it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "inputs.h"
#include "inputs_system.h"

namespace glyphwright::cli {

class FolderHandle {
 public:
  explicit FolderHandle(int descriptor) : Descriptor(descriptor) {}
  ~FolderHandle() { ::close(Descriptor); }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  const int Descriptor;
};

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// O_NONBLOCK: a FIFO or a device opens at once, and is refused after fstat.
constexpr int kFileFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Linux ignores O_NONBLOCK on a regular file (open(2)), so a small file's
// open takes one call less there; elsewhere it is cleared before the reads.
#ifdef __linux__
constexpr bool kNonBlockingIgnoredOnFiles = true;
#else
constexpr bool kNonBlockingIgnoredOnFiles = false;
#endif

int OpenAt(int folder, const char* path, int flags) {
  return RetryInterrupted([&] { return ::openat(folder, path, flags); });
}

int AccessFlags(FileAccess access) {
  return access == FileAccess::ReadWrite ? O_RDWR : O_RDONLY;
}

// Why an open failed, in the terms of OpenedInput.
OpenedInput OpenFailure(int folder, const char* path, bool noFollow, int error) {
  OpenedInput opened;
  struct stat info {};
  const int statFlags = noFollow ? AT_SYMLINK_NOFOLLOW : 0;
  const bool known = ::fstatat(folder, path, &info, statFlags) == 0;
  if (known && S_ISLNK(info.st_mode)) {
    opened.IsSymlink = true;
  } else if (known && !S_ISREG(info.st_mode)) {
    // A folder (EISDIR) or a socket (ENXIO): not a file, whatever the errno.
    opened.NotRegular = true;
    opened.IsFolder = S_ISDIR(info.st_mode);
  } else {
    opened.Error = static_cast<SystemError>(error);
  }
  return opened;
}

OpenedInput OpenChecked(int folder, const char* path, int flags, PlatformFile& file) {
  file.Close();
  const int descriptor = OpenAt(folder, path, flags | kFileFlags);
  if (descriptor < 0) return OpenFailure(folder, path, (flags & O_NOFOLLOW) != 0, errno);
  file.Adopt(descriptor);
  OpenedInput opened;
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) {
    opened.Error = LastSystemError();
  } else if (!S_ISREG(info.st_mode)) {
    opened.NotRegular = true;
    opened.IsFolder = S_ISDIR(info.st_mode);
  } else if (!kNonBlockingIgnoredOnFiles && ::fcntl(descriptor, F_SETFL, 0) != 0) {
    // Opened with no other status flag that F_SETFL changes: 0 clears O_NONBLOCK alone.
    opened.Error = LastSystemError();
  } else {
    opened.Size = static_cast<std::uint64_t>(info.st_size);
    opened.HasSize = true;
  }
  if (opened.Error != 0 || opened.NotRegular) file.Close();
  return opened;
}

EntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  return EntryKind::Other;
}

EntryKind KindOf(int folder, const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG:
      return EntryKind::File;
    case DT_DIR:
      return EntryKind::Folder;
    case DT_UNKNOWN:
      break;
    default:
      return EntryKind::Other;
  }
  // Some file systems do not say: ask, without following a symlink.
  struct stat info {};
  if (::fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Other;
  return KindOf(info.st_mode);
}

class FolderStream {
 public:
  explicit FolderStream(DIR* stream) : Stream(stream) {}
  ~FolderStream() {
    if (Stream != nullptr) ::closedir(Stream);
  }
  FolderStream(const FolderStream&) = delete;
  FolderStream& operator=(const FolderStream&) = delete;

  DIR* const Stream;
};

}  // namespace

std::vector<PendingPath> ExpandOperands(const std::vector<const Argument*>& operands, bool) {
  std::vector<PendingPath> paths;
  paths.reserve(operands.size());
  for (const Argument* operand : operands) {
    PendingPath& path = paths.emplace_back();
    path.Text = operand->Text;
    path.Native = operand->Raw;
    path.IsStandardInput = operand->Text == "-";
  }
  return paths;
}

NativePath NativeFromText(std::string_view text) {
  return NativePath(text);
}

NativePath NativeFromListEntry(std::string& text) {
  return text;
}

bool ListLinesMayEndInCr() {
  return false;
}

CharFold NameFold() {
  return nullptr;
}

bool IsLinkRefusal(SystemError error) {
  return error == ELOOP;
}

bool IsFolderPath(const NativePath& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool PathNamesSomething(const NativePath& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::string_view SeparatorAfter(std::string_view folderText) {
  return !folderText.empty() && folderText.back() == '/' ? "" : "/";
}

SystemError OpenFolderPath(const NativePath& path, std::shared_ptr<const FolderHandle>& folder) {
  const int descriptor = OpenAt(AT_FDCWD, path.c_str(), kFolderFlags);
  if (descriptor < 0) return LastSystemError();
  folder = std::make_shared<const FolderHandle>(descriptor);
  return 0;
}

SystemError OpenFolderEntry(const FolderHandle& parent, const NativePath& name,
                            std::shared_ptr<const FolderHandle>& folder) {
  const int descriptor = OpenAt(parent.Descriptor, name.c_str(), kFolderFlags | O_NOFOLLOW);
  if (descriptor < 0) {
    const SystemError error = LastSystemError();
    // A link put in the folder's place since the listing: say so, not "not a directory".
    struct stat info {};
    if (::fstatat(parent.Descriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
      return ELOOP;
    return error;
  }
  folder = std::make_shared<const FolderHandle>(descriptor);
  return 0;
}

SystemError ListFolder(const FolderHandle& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  // The stream takes a descriptor of its own and the folder keeps its.
  const int descriptor = ::fcntl(folder.Descriptor, F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) return LastSystemError();
  const FolderStream listing(::fdopendir(descriptor));
  if (listing.Stream == nullptr) {
    const SystemError error = LastSystemError();
    ::close(descriptor);
    return error;
  }
  ::rewinddir(listing.Stream);
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(listing.Stream);
    if (entry == nullptr) {
      if (errno != 0) return LastSystemError();
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), std::string(name), KindOf(folder.Descriptor, *entry)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.Text < b.Text; });
  return 0;
}

SystemError AdoptStandardInput(PlatformFile& file) {
  const int descriptor = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) return LastSystemError();
  file.Adopt(descriptor);
  return 0;
}

OpenedInput OpenNamedInput(const InputFile& input, FileAccess access, PlatformFile& file) {
  if (input.Folder != nullptr)
    return OpenChecked(input.Folder->Descriptor, input.Name.c_str(), AccessFlags(access) | O_NOFOLLOW, file);
  return OpenChecked(AT_FDCWD, input.Name.c_str(), AccessFlags(access), file);
}

}  // namespace glyphwright::cli
