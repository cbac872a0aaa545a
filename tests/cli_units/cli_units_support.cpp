/*
 * Gives tests a private working folder and builds, writes and reads the files in it. SetUp makes
 * the folder current, so the relative paths given to Make, WriteBytes and ReadBytes land inside it
 * until TearDown returns to the folder saved in Previous. Paths come in as UTF-8 with '/' and pass
 * through Native and NativeFromUtf8 before most file calls. Operands keeps argument strings alive
 * at fixed addresses for code that holds pointers to them.
 */
#include "cli_units_support.h"

#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace glyphwright::cli::testing {

std::string Native(std::string path) {
#ifdef _WIN32
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  return path;
}

NativePath NativeFromUtf8(const std::string& text) {
#ifdef _WIN32
  // MultiByteToWideChar fails on a length of zero, so empty text never reaches it.
  if (text.empty()) return {};
  // The first call only measures. With an explicit length the count has no terminator, so it is
  // exactly the size of the string.
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
#else
  return text;
#endif
}

bool RunningAsRoot() {
#ifdef _WIN32
  return false;
#else
  return ::geteuid() == 0;
#endif
}

#ifndef _WIN32
bool BusErrorKills(int status) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr bool kSanitizerHandlesIt = true;
#elif defined(__has_feature)
  constexpr bool kSanitizerHandlesIt = __has_feature(address_sanitizer);
#else
  constexpr bool kSanitizerHandlesIt = false;
#endif
  // AddressSanitizer catches SIGBUS itself, so the wait status shows its exit code 1, or SIGABRT
  // where it is set to abort.
  if (kSanitizerHandlesIt)
    return (WIFEXITED(status) && WEXITSTATUS(status) == 1) ||
           (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
}
#endif

namespace {

std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(NativeFromUtf8(Native(utf8)));
}

#ifndef _WIN32
void MakeSocket(const std::string& path) {
  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(descriptor, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less: copy() writes no terminator, so one of the zeroed bytes must remain after the
  // path.
  ASSERT_LT(path.size(), sizeof(address.sun_path));
  path.copy(address.sun_path, path.size());
  // It is bind that creates the socket's entry in the folder, and the entry outlives the closed
  // descriptor.
  ASSERT_EQ(::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ::close(descriptor);
}
#endif

}  // namespace

void ScratchFolder::SetUp() {
  Previous = std::filesystem::current_path();
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
#ifdef _WIN32
  const auto processId = static_cast<unsigned long>(GetCurrentProcessId());
#else
  const auto processId = static_cast<unsigned long>(::getpid());
#endif
  // The process in the name too: another tree's run of the same case may be at work at once.
  std::string name = std::string("glyphwright-") + test->test_suite_name() + "-" + test->name() + "-" +
                     std::to_string(processId);
  // Parameterised tests have '/' in their names, as in "Cases/CommandLineTable", which would
  // otherwise make nested folders.
  for (char& c : name) {
    if (c == '/') c = '-';
  }
  Root = std::filesystem::temp_directory_path() / name;
  // Process ids are reused, so an earlier run may have left a folder of this name.
  std::filesystem::remove_all(Root);
  std::filesystem::create_directories(Root);
  std::filesystem::current_path(Root);
}

void ScratchFolder::TearDown() {
  // Windows does not remove a folder that is some process's current one, so step out first.
  std::filesystem::current_path(Previous);
  std::error_code ignored;
  // A folder a test locked would keep its entries from going.
  for (auto it = std::filesystem::recursive_directory_iterator(Root, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Changing permissions follows symlinks and could reach outside Root. A folder is unlocked
    // when the iterator stands on it, before the increment that opens it.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(Root, ignored);
}

void ScratchFolder::Make(const std::vector<std::string>& descriptions) {
  for (const std::string& description : descriptions) {
    ASSERT_GE(description.size(), 3u) << description;
    const char kind = description[0];
    const std::string rest = description.substr(2);
    // Cut at the first '=' or '>' so that slashes in the text or target make no folders:
    // "l:a/link>b/c" gives "a/link", whose parent is "a".
    const std::filesystem::path parent = PathOf(rest.substr(0, rest.find_first_of("=>"))).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    switch (kind) {
      case 'd':
        std::filesystem::create_directories(PathOf(rest));
        break;
      case 'f': {
        const std::size_t equals = rest.find('=');
        // Only the first '=' divides: "f:x=k=v" writes "k=v" to x.
        WriteBytes(rest.substr(0, equals), equals == std::string::npos ? "" : rest.substr(equals + 1));
        break;
      }
#ifndef _WIN32
      case 'l': {
        const std::size_t arrow = rest.find('>');
        // The target is stored as written and need not exist; a relative one is resolved from the
        // link's own folder.
        ASSERT_EQ(::symlink(rest.substr(arrow + 1).c_str(), rest.substr(0, arrow).c_str()), 0) << rest;
        break;
      }
      case 'p':
        ASSERT_EQ(::mkfifo(rest.c_str(), 0600), 0) << rest;
        break;
      case 's':
        MakeSocket(rest);
        break;
#endif
      default:
        FAIL() << "no such kind here: " << description;
    }
  }
}

void ScratchFolder::WriteBytes(const std::string& path, const std::string& bytes) {
  // Binary mode keeps Windows from writing each '\n' as "\r\n".
  std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

std::string ScratchFolder::ReadBytes(const std::string& path) {
  PlatformFile file;
  // A failed open comes back as text, so a comparison with the expected bytes shows which path was
  // missing.
  if (file.Open(NativeFromUtf8(Native(path)).c_str(), FileAccess::Read) != 0)
    return "(cannot open " + path + ")";
  std::uint64_t size = 0;
  file.GetSize(size);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  const IoResult read = file.Read({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
  bytes.resize(read.Count);
  return bytes;
}

const Argument* Operands::Add(const std::string& utf8) {
  // A deque's push_back leaves its elements in place, so the c_str() pointers and the addresses
  // handed out earlier stay valid. In a vector, growth would move short strings along with their
  // characters.
  Raw.push_back(NativeFromUtf8(utf8));
  Arguments.push_back({Raw.back().c_str(), utf8});
  return &Arguments.back();
}

std::vector<const Argument*> Operands::All() const {
  std::vector<const Argument*> all;
  for (const Argument& argument : Arguments) all.push_back(&argument);
  return all;
}

}  // namespace glyphwright::cli::testing
