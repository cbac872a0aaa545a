// The undo log: written before the bytes change, read back by undo, which
// restores the files byte for byte and leaves what someone changed since.
#include "undo_log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "change_writer.h"
#include "cli_units_support.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace glyphwright::cli {
namespace {

using testing::Native;
using testing::Operands;

// Takes the undo log through its cycle on real files: a change is recorded, stored in the file,
// then undone, and the bytes are compared. Rewrite keeps the order of the first two steps, and
// Undo runs on a log that was closed before or written by hand. File names are mostly relative, so
// the current folder matters to both.
class UndoTest : public testing::ScratchFolder {
 protected:
  // What a rewrite does: record a batch, then store it.
  void Rewrite(UndoLog& log, const std::string& path, const std::vector<ByteChange>& changes) {
    InputFile input;
    input.ShownPath = Native(path);
    // Recording comes before the file is even opened, so a failure here leaves its bytes alone. A
    // failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(log.Record(input, changes), 0u);
    PlatformFile file;
    ASSERT_EQ(file.Open(testing::NativeFromUtf8(Native(path)).c_str(), FileAccess::ReadWrite), 0u);
    ChangeWriter writer(file);
    ASSERT_EQ(writer.Store(changes).Stored, changes.size());
    ASSERT_EQ(writer.Finish(), 0u);
  }

  int Undo(const std::string& logPath) { return RunUndo(*Names.Add(logPath)); }

  Operands Names;
};

TEST_F(UndoTest, UndoAfterARewriteLeavesEveryFileAsBefore) {
  const std::string a = "0123456789";
#ifdef _WIN32
  const std::string oddName = "sub/odd name \xC3\xA9 [x]";
#else
  // All of this must survive a log that keeps one file name to a line: a tab, a newline, a byte
  // that is not UTF-8, and a backslash before x that looks like the start of an escape.
  const std::string oddName = "sub/odd\tname \xC3\xA9\xFF\\x\n";
#endif
  const std::string b(3u << 20, 'b');
  Make({"d:sub"});
  WriteBytes("a", a);
  WriteBytes(oddName, b);
  {
    UndoLog log;
    ASSERT_EQ(log.Create(*Names.Add("log")), 0u);
    Rewrite(log, "a", {{1, '1', 'X'}, {5, '5', 'Y'}});
    Rewrite(log, oddName, {{0, 'b', 'Z'}, {(2u << 20) + 1, 'b', 'Z'}});
    // Undo must take W back to X before X back to 1. In the log's own order the first entry would
    // look for X at offset 1 and find W.
    Rewrite(log, "a", {{1, 'X', 'W'}, {9, '9', 'V'}});  // a byte changed twice
    ASSERT_EQ(log.Close(), 0u);
  }
  // Proves the changes reached the file; otherwise the comparison after undo would pass with
  // nothing done.
  ASSERT_EQ(ReadBytes("a"), "0W234Y678V");
  EXPECT_EQ(Undo("log"), kExitOk);
  EXPECT_EQ(ReadBytes("a"), a);
  // Compared as a bool so that a failure does not print two strings of 3 MiB.
  EXPECT_TRUE(ReadBytes(oddName) == b);
}

TEST_F(UndoTest, ByteChangedSinceIsLeftAndReported) {
  WriteBytes("a", "abcdef");
  {
    UndoLog log;
    ASSERT_EQ(log.Create(*Names.Add("log")), 0u);
    Rewrite(log, "a", {{0, 'a', 'A'}, {2, 'c', 'C'}, {4, 'e', 'E'}});
    ASSERT_EQ(log.Close(), 0u);
  }
  WriteBytes("a", "AbQdEf");  // someone else changed offset 2 since
  // Offsets 0 and 4 still hold the logged new bytes A and E and go back to a and e. Offset 2 holds
  // Q instead of C and stays, and that one byte is enough for the failing exit code.
  EXPECT_EQ(Undo("log"), kExitFileFailed);
  EXPECT_EQ(ReadBytes("a"), "abQdef");
}

TEST_F(UndoTest, TheLogIsPlainTextInItsDocumentedForm) {
  WriteBytes("a b", "xyz");
  {
    UndoLog log;
    ASSERT_EQ(log.Create(*Names.Add("log")), 0u);
    Rewrite(log, "a b", {{2, 'z', 0xCC}});
    ASSERT_EQ(log.Close(), 0u);
  }
  const std::string text = ReadBytes("log");
  // Start of the third line, just past the second newline. The folder line between is checked only
  // by its first seven characters, since the scratch path differs from run to run.
  const std::size_t folderEnd = text.find('\n', text.find('\n') + 1) + 1;
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "glyphwright-cli undo log 1\n");
  EXPECT_EQ(text.substr(0, 7 + text.find('\n') + 1).substr(text.find('\n') + 1), "folder ");
  // A change line is the offset, the old byte, then the new one: z is 7A and became CC. The space
  // in the name is escaped as \x20.
  EXPECT_EQ(text.substr(folderEnd), "file a\\x20b\n2 7A CC\nend\n");
}

TEST_F(UndoTest, AnExistingFileIsNeverOverwritten) {
  WriteBytes("log", "precious");
  UndoLog log;
  EXPECT_NE(log.Create(*Names.Add("log")), 0u);
  EXPECT_EQ(ReadBytes("log"), "precious");
}

// A line that cannot be read leaves its whole file alone; the other files
// are restored. A last line cut short was never acted on: it is left out.
TEST_F(UndoTest, AnUnreadableLineLeavesItsFileAlone) {
  WriteBytes("a", "AB");
  WriteBytes("b", "AB");
  WriteBytes("c", "AB");
  // For file a the digit Z spoils the second line, so even its good first line is not applied.
  // File b goes from A to a at offset 0, file c from B to b at offset 1, and the cut-off last line
  // does c no harm.
  WriteBytes("log",
             "glyphwright-cli undo log 1\nfolder .\nfile a\n0 61 41\n1 6Z 42\nfile b\n0 61 41\nfile c\n1 62 "
             "42\n0 61");
  EXPECT_EQ(Undo("log"), kExitFileFailed);
  EXPECT_EQ(ReadBytes("a"), "AB");
  EXPECT_EQ(ReadBytes("b"), "aB");
  EXPECT_EQ(ReadBytes("c"), "Ab");
}

TEST_F(UndoTest, NotAnUndoLogChangesNothing) {
  WriteBytes("a", "AB");
  // The change line would fit file a, so only the missing header keeps undo from applying it.
  WriteBytes("log", "file a\n0 61 41\n");
  EXPECT_EQ(Undo("log"), kExitFileFailed);
  EXPECT_EQ(ReadBytes("a"), "AB");
  EXPECT_EQ(Undo("no-such-log"), kExitFileFailed);
}

// Relative paths are below the folder the rewrite ran in, wherever undo runs.
TEST_F(UndoTest, RelativePathsAreBelowTheRunsFolder) {
  Make({"d:work", "d:elsewhere"});
  WriteBytes("work/a", "abc");
  std::filesystem::current_path("work");
  {
    UndoLog log;
    ASSERT_EQ(log.Create(*Names.Add("log")), 0u);
    Rewrite(log, "a", {{1, 'b', 'B'}});
    ASSERT_EQ(log.Close(), 0u);
  }
  // Taken from the current folder, the logged name would now mean elsewhere/a, which does not
  // exist.
  std::filesystem::current_path("../elsewhere");
  EXPECT_EQ(Undo(Native("../work/log")), kExitOk);
  EXPECT_EQ(ReadBytes("../work/a"), "abc");
}

#ifndef _WIN32
TEST_F(UndoTest, AFileReplacedByASymlinkIsNotFollowed) {
  WriteBytes("a", "abc");
  // The target holds just what the rewritten file held, so the check of the current byte would
  // pass through the link. Only refusing the link keeps B from turning into b.
  WriteBytes("target", "aBc");
  {
    UndoLog log;
    ASSERT_EQ(log.Create(*Names.Add("log")), 0u);
    Rewrite(log, "a", {{1, 'b', 'B'}});
    ASSERT_EQ(log.Close(), 0u);
  }
  ASSERT_EQ(::unlink("a"), 0);
  ASSERT_EQ(::symlink("target", "a"), 0);
  EXPECT_EQ(Undo("log"), kExitFileFailed);
  EXPECT_EQ(ReadBytes("target"), "aBc");
}

TEST_F(UndoTest, AFileShortenedSinceKeepsItsLength) {
  WriteBytes("a", "abcdef");
  {
    UndoLog log;
    ASSERT_EQ(log.Create(*Names.Add("log")), 0u);
    Rewrite(log, "a", {{1, 'b', 'B'}, {4, 'e', 'E'}});
    ASSERT_EQ(log.Close(), 0u);
  }
  // Offset 1 is still inside the three bytes left and is restored. Offset 4 is past the end, and
  // writing there would make the file grow again.
  ASSERT_EQ(::truncate("a", 3), 0);
  EXPECT_EQ(Undo("log"), kExitFileFailed);
  EXPECT_EQ(ReadBytes("a"), "abc");
}
#endif

}  // namespace
}  // namespace glyphwright::cli
