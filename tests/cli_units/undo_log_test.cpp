// The undo log: durable before the bytes change, read back by undo, which
// restores the files byte for byte where the logged file still holds each
// record, and leaves (and reports) whatever someone changed since.
#include "undo_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>

#include "change_writer.h"
#include "cli_units_support.h"
#include "commands.h"
#include "font_records.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace glyphwright::cli {
namespace {

using testing::Native;
using testing::Operands;

const std::string kSignature(test::kRecordSignature);

std::string Head(char charset) {
  return charset + kSignature;
}

class UndoTest : public testing::ScratchFolder {
 protected:
  std::string Lines;  // the log's text for a batch, as a rewrite's worker keeps it
  // What a rewrite does: record a batch, then store it.
  void Rewrite(UndoLog& log, const std::string& path, const std::vector<ByteChange>& changes) {
    InputFile input;
    input.ShownPath = Native(path);
    PlatformFile file;
    ASSERT_EQ(file.Open(testing::NativeFromUtf8(Native(path)).c_str(), FileAccess::ReadWrite), 0u);
    ASSERT_EQ(log.Record(input, file, changes, Lines), 0u);
    ChangeWriter writer(file);
    ASSERT_EQ(writer.Store(changes).Stored, changes.size());
    ASSERT_EQ(writer.Finish(), 0u);
  }

  void LogOf(const std::string& path, const std::vector<ByteChange>& changes) {
    UndoLog log;
    ASSERT_EQ(log.Create(*Names.Add("log")), 0u);
    Rewrite(log, path, changes);
    ASSERT_EQ(log.Close(), 0u);
  }

  int Undo(const std::string& logPath, bool dryRun = false) { return RunUndo(*Names.Add(logPath), dryRun); }

  Operands Names;
};

TEST_F(UndoTest, UndoAfterARewriteLeavesEveryFileAsBeforeAndTwiceChangesNothing) {
  const std::string a = Head('0') + Head('5') + "x" + Head('9');
#ifdef _WIN32
  const std::string oddName = "sub/odd name \xC3\xA9 [x]";
#else
  const std::string oddName = "sub/odd\tname \xC3\xA9\xFF\\x\n";
#endif
  std::string b(3u << 20, 'b');
  b.replace(0, 5, Head('b'));
  b.replace((2u << 20) + 1, 5, Head('b'));
  Make({"d:sub"});
  WriteBytes("a", a);
  WriteBytes(oddName, b);
  {
    UndoLog log;
    ASSERT_EQ(log.Create(*Names.Add("log")), 0u);
    Rewrite(log, "a", {{0, '0', 'X'}, {5, '5', 'Y'}});
    Rewrite(log, oddName, {{0, 'b', 'Z'}, {(2u << 20) + 1, 'b', 'Z'}});
    Rewrite(log, "a", {{0, 'X', 'W'}, {11, '9', 'V'}});  // a byte changed twice
    ASSERT_EQ(log.Close(), 0u);
  }
  ASSERT_EQ(ReadBytes("a"), Head('W') + Head('Y') + "x" + Head('V'));
  EXPECT_EQ(Undo("log", true), kExitOk);
  EXPECT_EQ(ReadBytes("a"), Head('W') + Head('Y') + "x" + Head('V'));
  EXPECT_EQ(Undo("log"), kExitOk);
  EXPECT_EQ(ReadBytes("a"), a);
  EXPECT_TRUE(ReadBytes(oddName) == b);
  // Every byte holds its old value already: restored, nothing written.
  EXPECT_EQ(Undo("log"), kExitOk);
  EXPECT_EQ(ReadBytes("a"), a);
}

// A run killed between a batch's log lines and its store: the bytes that
// were never written hold their old value, which counts as restored.
TEST_F(UndoTest, BytesLoggedButNeverStoredCountAsRestored) {
  const std::string original = Head('a') + Head('b') + Head('c');
  WriteBytes("a", original);
  {
    UndoLog log;
    ASSERT_EQ(log.Create(*Names.Add("log")), 0u);
    Rewrite(log, "a", {{0, 'a', 'A'}});
    InputFile input;
    input.ShownPath = "a";
    PlatformFile file;
    ASSERT_EQ(file.Open(testing::NativeFromUtf8("a").c_str(), FileAccess::Read), 0u);
    const std::vector<ByteChange> never = {{5, 'b', 'B'}, {10, 'c', 'C'}};
    ASSERT_EQ(log.Record(input, file, never, Lines), 0u);
    // No Close: the run ended here.
  }
  EXPECT_EQ(Undo("log"), kExitOk);
  EXPECT_EQ(ReadBytes("a"), original);
}

// A byte someone changed since, a signature someone broke: both left, the
// rest restored, exit 1.
TEST_F(UndoTest, ARecordChangedSinceIsLeftAndReported) {
  WriteBytes("a", Head('a') + Head('c') + Head('e'));
  LogOf("a", {{0, 'a', 'A'}, {5, 'c', 'C'}, {10, 'e', 'E'}});
  const std::string broken("E\x03\x02\x00\x22", kRecordHeadSize);
  WriteBytes("a", Head('A') + Head('Q') + broken);
  EXPECT_EQ(Undo("log"), kExitFileFailed);
  EXPECT_EQ(ReadBytes("a"), Head('a') + Head('Q') + broken);
}

TEST_F(UndoTest, TheLogIsPlainTextInItsDocumentedForm) {
  WriteBytes("a b", "xy" + Head('z'));
  LogOf("a b", {{2, 'z', 0xCC}});
  const std::string text = ReadBytes("log");
  const std::regex form(
      "glyphwright-cli undo log 2\nfolder [^\n]+\nfile a\\\\x20b\nid ([0-9]+) ([0-9]+) 7\n2 7A CC\nend\n");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(text, parts, form)) << text;
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(::stat("a b", &info), 0);
  EXPECT_EQ(parts[1].str(), std::to_string(info.st_dev));
  EXPECT_EQ(parts[2].str(), std::to_string(info.st_ino));
#endif
}

TEST_F(UndoTest, AnExistingFileIsNeverOverwritten) {
  WriteBytes("log", "precious");
  UndoLog log;
  EXPECT_NE(log.Create(*Names.Add("log")), 0u);
  EXPECT_EQ(ReadBytes("log"), "precious");
}

// A log of 1.0.0 has no identities: the signature alone tells where a record
// still stands. A line that cannot be read leaves its whole file alone; a
// last line cut short was never acted on and is left out.
TEST_F(UndoTest, ALogOfTheFirstVersionIsCheckedBySignature) {
  const std::string rewritten = Head('A') + Head('B');
  for (const char* name : {"a", "b", "c"}) WriteBytes(name, rewritten);
  WriteBytes("text", "A plain text, no record\n");
  WriteBytes(
      "log",
      "glyphwright-cli undo log 1\nfolder .\nfile a\n0 61 41\n5 6Z 42\nfile b\n0 61 41\nfile text\n0 61 "
      "41\nfile c\n5 62 42\n0 61");
  EXPECT_EQ(Undo("log"), kExitFileFailed);
  EXPECT_EQ(ReadBytes("a"), rewritten);
  EXPECT_EQ(ReadBytes("b"), Head('a') + Head('B'));
  EXPECT_EQ(ReadBytes("c"), Head('A') + Head('b'));
  EXPECT_EQ(ReadBytes("text"), "A plain text, no record\n");
}

// Anything that is not a whole log changes nothing and says why.
TEST_F(UndoTest, NotAnUndoLogChangesNothing) {
  WriteBytes("a", Head('A'));
  const std::string notLogs[] = {"", "file a\n0 61 41\n",
                                 "glyphwright-cli undo log 3\nfolder .\nfile a\n0 61 41\n"};
  for (const std::string& text : notLogs) {
    WriteBytes("log", text);
    EXPECT_EQ(Undo("log"), kExitFileFailed) << text;
    EXPECT_EQ(ReadBytes("a"), Head('A'));
  }
  EXPECT_EQ(Undo("no-such-log"), kExitFileFailed);
  Make({"d:folder"});
  EXPECT_EQ(Undo("folder"), kExitFileFailed);
#ifndef _WIN32
  EXPECT_EQ(Undo("/dev/zero"), kExitFileFailed);
#endif
}

// Relative paths are below the folder the rewrite ran in, wherever undo runs.
TEST_F(UndoTest, RelativePathsAreBelowTheRunsFolder) {
  Make({"d:work", "d:elsewhere"});
  WriteBytes("work/a", "a" + Head('b'));
  std::filesystem::current_path("work");
  LogOf("a", {{1, 'b', 'B'}});
  std::filesystem::current_path("../elsewhere");
  EXPECT_EQ(Undo(Native("../work/log")), kExitOk);
  EXPECT_EQ(ReadBytes("../work/a"), "a" + Head('b'));
}

// Another file under the logged name, the same bytes in it: left alone.
TEST_F(UndoTest, AFileReplacedSinceIsLeftAlone) {
  WriteBytes("a", Head('a'));
  LogOf("a", {{0, 'a', 'A'}});
  WriteBytes("b", Head('A'));
  std::filesystem::remove("a");
  std::filesystem::rename("b", "a");
  EXPECT_EQ(Undo("log"), kExitFileFailed);
  EXPECT_EQ(ReadBytes("a"), Head('A'));
}

// NAME followed by the number (apart: GCC 12 warns falsely on "x" + std::to_string).
std::string Numbered(const char* name, int number) {
  std::string text = name;
  text += std::to_string(number);
  return text;
}

// One file under many names (spellings of its path, and hard links where
// there are), each batch changing the byte the one before set, among many
// other files: undone one batch after the other, the last first, on however
// many threads, and every byte is back.
TEST_F(UndoTest, OneFileUnderManyNamesIsUndoneOneBatchAfterTheOther) {
  constexpr int kOthers = 64;
  constexpr char kSteps = 24;
  WriteBytes("a", Head('A'));
  for (int i = 0; i < kOthers; ++i) WriteBytes(Numbered("o", i), Head('o'));
  std::vector<std::string> names;
  for (int step = 0; step < kSteps; ++step) {
    std::string name;
    for (int dots = 0; dots < step; ++dots) name += "./";
    name += 'a';
#ifndef _WIN32
    if (step % 3 == 2) {
      name = Numbered("link", step);
      std::filesystem::create_hard_link("a", name);
    }
#endif
    names.push_back(name);
  }
  {
    UndoLog log;
    ASSERT_EQ(log.Create(*Names.Add("log")), 0u);
    for (int step = 0; step < kSteps; ++step) {
      Rewrite(log, names[step],
              {{0, static_cast<std::uint8_t>('A' + step), static_cast<std::uint8_t>('B' + step)}});
      if (step < kOthers) Rewrite(log, Numbered("o", step), {{0, 'o', 'O'}});
    }
    for (int i = kSteps; i < kOthers; ++i) Rewrite(log, Numbered("o", i), {{0, 'o', 'O'}});
    ASSERT_EQ(log.Close(), 0u);
  }
  ASSERT_EQ(ReadBytes("a"), Head('A' + kSteps));
  EXPECT_EQ(Undo("log"), kExitOk);
  EXPECT_EQ(ReadBytes("a"), Head('A'));
  for (int i = 0; i < kOthers; ++i) EXPECT_EQ(ReadBytes(Numbered("o", i)), Head('o')) << i;
}

// A request to stop, asked before each file is begun: the files begun are
// finished, no other is begun (the first in undo's order: the last logged),
// and the run does not say success.
std::atomic<int> gStopAsked{0};
int gFilesAllowed = 0;

bool StopAfterAllowedFiles() {
  return gStopAsked.fetch_add(1) >= gFilesAllowed;
}

TEST_F(UndoTest, AStopRequestEndsTheRunAfterTheFilesBegun) {
  constexpr int kFiles = 6;
  for (const int allowed : {0, 2, kFiles}) {
    for (int i = 0; i < kFiles; ++i) WriteBytes(Numbered("f", i), Head('a') + Head('b'));
    std::filesystem::remove("log");
    {
      UndoLog log;
      ASSERT_EQ(log.Create(*Names.Add("log")), 0u);
      for (int i = 0; i < kFiles; ++i) Rewrite(log, Numbered("f", i), {{0, 'a', 'A'}, {5, 'b', 'B'}});
      ASSERT_EQ(log.Close(), 0u);
    }
    gStopAsked = 0;
    gFilesAllowed = allowed;
    EXPECT_EQ(RunUndo(*Names.Add("log"), false, StopAfterAllowedFiles),
              allowed == kFiles ? kExitOk : kExitFileFailed)
        << allowed;
    for (int i = 0; i < kFiles; ++i) {
      const bool begun = i >= kFiles - allowed;
      EXPECT_EQ(ReadBytes(Numbered("f", i)), begun ? Head('a') + Head('b') : Head('A') + Head('B'))
          << allowed << " allowed, file " << i;
    }
  }
}

#ifndef _WIN32
std::string Symlinked(const std::string& target, const std::string& link) {
  return ::symlink(target.c_str(), link.c_str()) == 0 ? "" : "symlink failed";
}

TEST_F(UndoTest, NoLinkInAnyPartOfThePathIsFollowed) {
  Make({"d:home", "d:home/sub", "d:victim"});
  WriteBytes("home/sub/a", Head('a'));
  WriteBytes("home/b", Head('b'));
  {
    UndoLog log;
    ASSERT_EQ(log.Create(*Names.Add("log")), 0u);
    Rewrite(log, "home/sub/a", {{0, 'a', 'A'}});
    Rewrite(log, "home/b", {{0, 'b', 'B'}});
    ASSERT_EQ(log.Close(), 0u);
  }
  WriteBytes("victim/a", Head('A'));
  WriteBytes("victim/b", Head('B'));
  std::filesystem::rename("home/sub", "home/old");
  ASSERT_EQ(Symlinked(Native((Root / "victim").string()), "home/sub"), "");
  std::filesystem::remove("home/b");
  ASSERT_EQ(Symlinked("../victim/b", "home/b"), "");
  EXPECT_EQ(Undo("log"), kExitFileFailed);
  EXPECT_EQ(ReadBytes("victim/a"), Head('A'));
  EXPECT_EQ(ReadBytes("victim/b"), Head('B'));
}

TEST_F(UndoTest, AFileOfAnotherSizeSinceIsLeftAlone) {
  WriteBytes("a", Head('b') + Head('e'));
  LogOf("a", {{0, 'b', 'B'}, {5, 'e', 'E'}});
  ASSERT_EQ(::truncate("a", 5), 0);
  EXPECT_EQ(Undo("log"), kExitFileFailed);
  EXPECT_EQ(ReadBytes("a"), Head('B'));
}

// A log that meets a full disk (here: the file size limit) keeps whole lines
// only and takes no batch after; undo restores what they hold.
TEST_F(UndoTest, ALogThatCannotBeWrittenKeepsWholeLines) {
  std::string data;
  for (int i = 0; i < 40; ++i) data += Head('a');
  WriteBytes("a", data);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    UndoLog log;
    if (log.Create(*Names.Add("log")) != 0) std::_Exit(3);
    // Room for the first two batches and part of the third.
    struct stat info {};
    ::stat("log", &info);
    const auto room = static_cast<rlim_t>(info.st_size) + 130;
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{room, room};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    PlatformFile file;
    if (file.Open("a", FileAccess::ReadWrite) != 0) std::_Exit(4);
    InputFile input;
    input.ShownPath = "a";
    ChangeWriter writer(file);
    int recorded = 0;
    for (std::uint64_t at = 0; at < data.size(); at += 5 * 4) {
      const std::vector<ByteChange> batch = {{at, 'a', 'Z'}, {at + 5, 'a', 'Z'}};
      if (log.Record(input, file, batch, Lines) != 0) break;
      writer.Store(batch);
      ++recorded;
    }
    const std::vector<ByteChange> late = {{195, 'a', 'Z'}};
    const bool laterFail = log.Record(input, file, late, Lines) != 0 && log.Close() != 0;
    writer.Finish();
    std::_Exit(recorded > 0 && laterFail ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string text = ReadBytes("log");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find("end\n"), std::string::npos);
  EXPECT_NE(ReadBytes("a"), data);
  EXPECT_EQ(Undo("log"), kExitOk);
  EXPECT_EQ(ReadBytes("a"), data);
}
#endif

}  // namespace
}  // namespace glyphwright::cli
