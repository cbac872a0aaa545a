// The inputs of a run: folder walks, lists of files, and how each input opens.
#include "inputs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "cli_units_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace glyphwright::cli {
namespace {

using testing::Native;
using testing::Operands;

// What the source gives, each as its shown path; a problem as "!" and its path.
std::vector<std::string> Walk(const InputOptions& options) {
  std::vector<std::string> shown;
  const std::unique_ptr<InputSource> source = MakeInputSource(options);
  // One InputFile serves all the calls, so Next has to clear the Problem of an earlier entry;
  // otherwise the files after a bad folder would be marked with "!" too.
  InputFile input;
  while (source->Next(input)) shown.push_back((input.Problem.empty() ? "" : "!") + input.ShownPath);
  return shown;
}

// One tree, the options for walking it, and the exact sequence expected. Tree uses the
// descriptions that ScratchFolder::Make reads.
struct WalkCase {
  const char* Name;
  // Set where the tree needs links, FIFOs, sockets or names that Windows cannot hold; the test is
  // then skipped there.
  bool PosixOnly;
  std::vector<std::string> Tree;
  std::vector<std::string> Operands;
  std::vector<std::string> Includes;
  std::vector<std::string> Excludes;
  std::vector<std::string> Expected;  // written with '/'
};

// The case's name, not its bytes, in test listings.
void PrintTo(const WalkCase& c, std::ostream* out) {
  *out << c.Name;
}

// Entries are sorted folder by folder, not as whole paths: "a" comes before "a.txt", so t/a/x
// precedes t/a.txt although '.' (0x2E) is below '/' (0x2F). Bytes compare as unsigned: 0xC3 comes
// after 'z', where a signed char would put it first. Patterns match case exactly, so b.DFM is
// dropped by "*.dfm". They do not keep the walk out of a folder such as s.txt, nor do they filter
// operands such as u.txt.
const WalkCase kWalkCases[] = {
    {"EntriesInByteOrderDepthFirst",
     false,
     {"d:t/a", "f:t/a/x", "f:t/b", "f:t/C", "f:t/a.txt", "f:t/_", "d:t/a/y", "f:t/a/y/z"},
     {"t"},
     {},
     {},
     {"t/C", "t/_", "t/a/x", "t/a/y/z", "t/a.txt", "t/b"}},
    {"BytesNotTextOrder",
     false,
     {"f:t/\xC3\xA9", "f:t/e", "f:t/z", "f:t/Y", "f:t/f"},
     {"t"},
     {},
     {},
     {"t/Y", "t/e", "t/f", "t/z", "t/\xC3\xA9"}},
    {"NoSeparatorAddedAfterOne", false, {"f:t/a", "d:t/s", "f:t/s/b"}, {"t/"}, {}, {}, {"t/a", "t/s/b"}},
    {"EmptyFoldersGiveNothing", false, {"d:t/e/f", "d:t/g", "f:t/z", "d:u"}, {"t", "u"}, {}, {}, {"t/z"}},
    {"FileOperandsAsGivenFoldersWalked",
     false,
     {"f:t/a", "f:t/b"},
     {"t/b", "t", "missing"},
     {},
     {},
     {"t/b", "t/a", "t/b", "missing"}},
    {"IncludeAndExcludeOnWalkedNamesOnly",
     false,
     {"f:t/a.dfm", "f:t/b.DFM", "f:t/skip.dfm", "f:t/c.txt", "d:t/s.txt", "f:t/s.txt/x.dfm", "f:u.txt"},
     {"t", "u.txt"},
     {"*.dfm", "*.pas"},
     {"skip*"},
     {"t/a.dfm", "t/s.txt/x.dfm", "u.txt"}},
    {"SymlinksInsideTheWalkNotFollowed",
     true,
     {"f:t/a", "d:u", "f:u/x", "l:t/file>a", "l:t/folder>../u", "l:t/dangling>nowhere"},
     {"t"},
     {},
     {},
     {"t/a"}},
    {"SymlinkOperandFollowed", true, {"d:u", "f:u/x", "l:link>u"}, {"link"}, {}, {}, {"link/x"}},
    {"SpecialFilesSkipped", true, {"f:t/a", "p:t/fifo", "s:t/socket"}, {"t"}, {}, {}, {"t/a"}},
    {"TabAndNotUtf8NamesKeptAsBytes",
     true,
     {"f:t/a\tb", "f:t/\xFF\xFE", "f:t/c"},
     {"t"},
     {},
     {},
     {"t/a\tb", "t/c", "t/\xFF\xFE"}},
};

// ScratchFolder is already a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class WalkTest : public testing::ScratchFolder, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(WalkTest, GivesTheFilesInOrder) {
  const WalkCase& walk = GetParam();
#ifdef _WIN32
  if (walk.PosixOnly) GTEST_SKIP() << "needs POSIX file kinds or names";
#endif
  Make(walk.Tree);
  // Declared before the options because they hold pointers into it for the whole walk.
  Operands operands;
  for (const std::string& operand : walk.Operands) operands.Add(Native(operand));
  InputOptions options;
  options.Operands = operands.All();
  options.Recursive = true;
  options.Includes = walk.Includes;
  options.Excludes = walk.Excludes;
  std::vector<std::string> expected;
  // Shown paths use the platform's separator, so the expected ones are converted the same way as
  // the operands.
  for (const std::string& path : walk.Expected) expected.push_back(Native(path));
  EXPECT_EQ(Walk(options), expected);
}

// GoogleTest uses the case's Name as part of the test's name, so names must be unique and made of
// letters and digits. ScratchFolder also builds its folder name from it.
INSTANTIATE_TEST_SUITE_P(Cases, WalkTest, ::testing::ValuesIn(kWalkCases),
                         [](const ::testing::TestParamInfo<WalkCase>& test) { return test.param.Name; });

class Inputs : public testing::ScratchFolder {};

TEST_F(Inputs, WithoutRecursionAFolderIsAnOperandThatIsNotAFile) {
  Make({"f:t/a"});
  Operands operands;
  InputOptions options;
  options.Operands = {operands.Add("t")};
  // The source hands the folder on as an ordinary entry, with no "!"; that it is not a file comes
  // out only in OpenInput.
  EXPECT_EQ(Walk(options), std::vector<std::string>{"t"});
  const std::unique_ptr<InputSource> source = MakeInputSource(options);
  InputFile input;
  ASSERT_TRUE(source->Next(input));
  // Both kinds of access are tried because the system treats them differently: on POSIX a folder
  // opens for reading but gives EISDIR for writing. Either way the answer must be NotRegular with
  // no error, and the file left closed.
  for (const FileAccess access : {FileAccess::Read, FileAccess::ReadWrite}) {
    PlatformFile file;
    const OpenedInput opened = OpenInput(input, access, file);
    EXPECT_TRUE(opened.NotRegular);
    EXPECT_EQ(opened.Error, 0u);
    EXPECT_FALSE(file.IsOpen());
  }
}

// The answer depends on what the operands are on disk as well as on their number, so the files and
// the folder must exist before the first call.
TEST_F(Inputs, PathsByDefaultForSeveralOperandsAWalkedFolderOrAList) {
  Make({"f:a", "f:b", "d:t"});
  Operands operands;
  const Argument* a = operands.Add("a");
  const Argument* b = operands.Add("b");
  const Argument* t = operands.Add("t");
  InputOptions options;
  options.Operands = {a};
  EXPECT_FALSE(PathsByDefault(options));
  options.Recursive = true;
  // Recursion alone is not enough: the single operand is a file, so there is still just one input.
  EXPECT_FALSE(PathsByDefault(options));
  options.Operands = {t};
  EXPECT_TRUE(PathsByDefault(options));
  options.Recursive = false;
  // Without recursion the folder is not walked and counts as one operand.
  EXPECT_FALSE(PathsByDefault(options));
  options.Operands = {a, b};
  EXPECT_TRUE(PathsByDefault(options));
  options.Operands = {a};
  // A list turns paths on whatever it holds: b is an empty file here, and there is only one
  // operand beside it.
  options.FilesFrom = b;
  EXPECT_TRUE(PathsByDefault(options));
}

TEST_F(Inputs, WalkedFilesOpenAndReadTheirBytes) {
  Make({"f:t/s/a=alpha", "f:t/b=beta"});
  Operands operands;
  InputOptions options;
  options.Operands = {operands.Add("t")};
  options.Recursive = true;
  const std::unique_ptr<InputSource> source = MakeInputSource(options);
  std::vector<std::string> contents;
  InputFile input;
  while (source->Next(input)) {
    PlatformFile file;
    // The walked files are opened for writing as well, the access a run that changes them needs.
    const OpenedInput opened = OpenInput(input, FileAccess::ReadWrite, file);
    ASSERT_EQ(opened.Error, 0u) << input.ShownPath;
    // The buffer is larger than either content, so the length compared comes from read.Count and
    // not from the buffer.
    std::string bytes(16, '\0');
    const IoResult read = file.Read({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
    contents.push_back(bytes.substr(0, read.Count));
  }
  // In t, "b" sorts before the folder "s", so beta comes first although its file was made last.
  EXPECT_EQ(contents, (std::vector<std::string>{"beta", "alpha"}));
}

// --files-from: the listed paths come after the operands, bytes exact.
struct ListCase {
  const char* Name;
  // A std::string rather than a char pointer, because a list may hold zero bytes.
  std::string List;
  bool NullSeparated;
  // Starts with "op", the operand that the test gives beside the list.
  std::vector<std::string> Expected;
};

void PrintTo(const ListCase& c, std::ostream* out) {
  *out << c.Name;
}

// Empty entries are dropped, a last entry without a separator counts, and a carriage return stays
// part of the path. With zero bytes as separators a newline is an ordinary byte, so "b\nc" is one
// path. That list needs an explicit length, as a plain conversion would stop at the first zero; 10
// takes in the literal's own terminator, so it ends in two zeros and again yields no empty path.
const ListCase kListCases[] = {
    {"Lines", "a\n\nb c\r\n\nd", false, {"op", "a", "b c\r", "d"}},
    {"LinesEndingInANewline", "a\nb\n", false, {"op", "a", "b"}},
    {"NulSeparated", std::string("a\0b\nc\0\0d\0", 10), true, {"op", "a", "b\nc", "d"}},
    {"Empty", "", false, {"op"}},
};

class ListTest : public testing::ScratchFolder, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListTest, ListedPathsFollowTheOperands) {
  // None of the listed files is created: without recursion the source passes on names that do not
  // exist, and finding that out is left to the open.
  WriteBytes("list", GetParam().List);
  Operands operands;
  InputOptions options;
  options.Operands = {operands.Add("op")};
  options.FilesFrom = operands.Add("list");
  options.NullSeparated = GetParam().NullSeparated;
  EXPECT_EQ(Walk(options), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListTest, ::testing::ValuesIn(kListCases),
                         [](const ::testing::TestParamInfo<ListCase>& test) { return test.param.Name; });

TEST_F(Inputs, ListedFoldersAreWalkedWithRecursion) {
  Make({"f:t/a", "f:b"});
  // The list's bytes are taken exactly, so the separator has to be the platform's in the list
  // itself.
  WriteBytes("list", Native("t") + "\nb\n");
  Operands operands;
  InputOptions options;
  options.FilesFrom = operands.Add("list");
  options.Recursive = true;
  // The folder is replaced by its contents at its place in the list, before the entry that follows
  // it. No operand is needed beside a list.
  EXPECT_EQ(Walk(options), (std::vector<std::string>{Native("t/a"), "b"}));
}

TEST_F(Inputs, AListThatCannotBeReadIsAProblemAfterTheOperands) {
  Operands operands;
  InputOptions options;
  options.Operands = {operands.Add("op")};
  options.FilesFrom = operands.Add("no-such-list");
  const std::unique_ptr<InputSource> source = MakeInputSource(options);
  InputFile input;
  // The operand is given first and without a problem, so a bad list does not cost the run the
  // inputs named directly.
  ASSERT_TRUE(source->Next(input));
  EXPECT_EQ(input.ShownPath, "op");
  ASSERT_TRUE(source->Next(input));
  // The problem entry carries the list's own path, so a message can name the file that failed.
  EXPECT_EQ(input.ShownPath, "no-such-list");
  EXPECT_EQ(input.Problem, kListProblem);
  EXPECT_NE(input.ProblemError, 0u);
  // The failed list is reported once and then the source ends, rather than giving the same problem
  // again.
  EXPECT_FALSE(source->Next(input));
}

#ifndef _WIN32
// Standard input replaced by a file for the length of a test.
class StandardInputFrom {
 public:
  // The file must exist already, so tests write it first. Saved keeps the real standard input
  // alive under another number while dup2 puts the file in its place.
  explicit StandardInputFrom(const char* path)
      : Saved(::dup(STDIN_FILENO)), Descriptor(::open(path, O_RDONLY | O_CLOEXEC)) {
    ::dup2(Descriptor, STDIN_FILENO);
  }
  ~StandardInputFrom() {
    ::dup2(Saved, STDIN_FILENO);
    ::close(Saved);
    ::close(Descriptor);
  }
  // A copy would restore standard input and close the same two descriptors a second time.
  StandardInputFrom(const StandardInputFrom&) = delete;
  StandardInputFrom& operator=(const StandardInputFrom&) = delete;

 private:
  const int Saved;
  const int Descriptor;
};

TEST_F(Inputs, ListFromStandardInput) {
  WriteBytes("list", "x\ny\n");
  // Stands before the source is made and, being declared earlier, is undone after the source is
  // gone, so all reading happens on the replaced input.
  const StandardInputFrom redirected("list");
  Operands operands;
  InputOptions options;
  options.FilesFrom = operands.Add("-");
  EXPECT_EQ(Walk(options), (std::vector<std::string>{"x", "y"}));
}

TEST_F(Inputs, DashIsStandardInputAndOpensAsIt) {
  WriteBytes("data", "from stdin");
  const StandardInputFrom redirected("data");
  Operands operands;
  InputOptions options;
  options.Operands = {operands.Add("-")};
  const std::unique_ptr<InputSource> source = MakeInputSource(options);
  InputFile input;
  ASSERT_TRUE(source->Next(input));
  // "-" is marked by the source, so OpenInput can use the descriptor that is already open instead
  // of looking for a file of that name.
  EXPECT_TRUE(input.IsStandardInput);
  PlatformFile file;
  ASSERT_EQ(OpenInput(input, FileAccess::Read, file).Error, 0u);
  std::string bytes(32, '\0');
  const IoResult read = file.Read({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
  EXPECT_EQ(bytes.substr(0, read.Count), "from stdin");
  file.Close();
  // F_GETFD gives -1 only for a descriptor that is not open, so this shows that Close did not take
  // standard input with it.
  EXPECT_NE(::fcntl(STDIN_FILENO, F_GETFD), -1) << "standard input itself stays open";
}

// Nothing here may wait: a FIFO without a writer blocks a plain open forever.
TEST_F(Inputs, SpecialOperandsAreNotRegularAndNothingWaits) {
  Make({"p:fifo", "s:socket"});
  Operands operands;
  InputOptions options;
  // Four kinds that an open or a read could hang or run on with: a FIFO, a socket, an empty device
  // and one that never ends.
  options.Operands = {operands.Add("fifo"), operands.Add("socket"), operands.Add("/dev/null"),
                      operands.Add("/dev/zero")};
  options.Recursive = true;
  const std::unique_ptr<InputSource> source = MakeInputSource(options);
  InputFile input;
  int seen = 0;
  while (source->Next(input)) {
    ++seen;
    for (const FileAccess access : {FileAccess::Read, FileAccess::ReadWrite}) {
      PlatformFile file;
      const OpenedInput opened = OpenInput(input, access, file);
      EXPECT_TRUE(opened.NotRegular) << input.ShownPath << " error " << opened.Error;
      EXPECT_FALSE(file.IsOpen());
    }
  }
  // Without the count, a source that gave nothing would pass, as the checks above would not run at
  // all.
  EXPECT_EQ(seen, 4);
}

// Between the listing and the open, someone puts a link (or a FIFO) where a
// file was: the open refuses it and the link's target stays as it was.
TEST_F(Inputs, FileSwappedForASymlinkAfterListingIsRefused) {
  Make({"f:t/a=old", "f:t/b=old", "f:target=precious"});
  Operands operands;
  InputOptions options;
  options.Operands = {operands.Add("t")};
  options.Recursive = true;
  const std::unique_ptr<InputSource> source = MakeInputSource(options);
  InputFile first;
  InputFile second;
  // Both entries are taken before anything is swapped, so the opens below work from what the
  // listing saw.
  ASSERT_TRUE(source->Next(first));
  ASSERT_TRUE(source->Next(second));
  ASSERT_EQ(::unlink("t/a"), 0);
  // The target is relative to t, so it leads to the file beside that folder, and following the
  // link would reach "precious".
  ASSERT_EQ(::symlink("../target", "t/a"), 0);
  ASSERT_EQ(::unlink("t/b"), 0);
  ASSERT_EQ(::mkfifo("t/b", 0600), 0);
  PlatformFile file;
  const OpenedInput link = OpenInput(first, FileAccess::ReadWrite, file);
  // The refusal is told by its own flag and not as a system error, so a caller has to look at
  // IsSymlink as well as Error.
  EXPECT_TRUE(link.IsSymlink);
  EXPECT_EQ(link.Error, 0u);
  EXPECT_FALSE(file.IsOpen());
  // The same PlatformFile is used again, which relies on the refused link having left it closed.
  EXPECT_TRUE(OpenInput(second, FileAccess::ReadWrite, file).NotRegular);
  EXPECT_EQ(ReadBytes("target"), "precious");
}

TEST_F(Inputs, FolderSwappedForASymlinkBeforeTheWalkReachesItIsAProblem) {
  Make({"f:t/a", "d:t/s", "f:t/s/x", "d:elsewhere", "f:elsewhere/secret"});
  Operands operands;
  InputOptions options;
  options.Operands = {operands.Add("t")};
  options.Recursive = true;
  const std::unique_ptr<InputSource> source = MakeInputSource(options);
  InputFile input;
  // The walk is lazy: after t/a it has listed t but not yet opened t/s, and the swap has to fall
  // in that gap.
  ASSERT_TRUE(source->Next(input));
  EXPECT_EQ(input.ShownPath, "t/a");
  std::filesystem::remove_all("t/s");
  ASSERT_EQ(::symlink("../elsewhere", "t/s"), 0);
  ASSERT_TRUE(source->Next(input));
  EXPECT_EQ(input.ShownPath, "t/s");
  EXPECT_EQ(input.Problem, kFolderProblem);
  // ELOOP is what an open with O_NOFOLLOW reports for a link, so the error shows that the link was
  // refused and not followed. The end right after it shows that elsewhere/secret was not given.
  EXPECT_EQ(input.ProblemError, static_cast<SystemError>(ELOOP));
  EXPECT_FALSE(source->Next(input));
}

TEST_F(Inputs, UnreadableFolderIsAProblemInItsPlace) {
  // Root passes over permission bits, so the folder would open and there would be no problem to
  // see.
  if (testing::RunningAsRoot())
    GTEST_SKIP() << "root reads any folder (run as nobody by cli_units_unprivileged.sh)";
  Make({"f:t/a", "d:t/locked", "f:t/locked/x", "f:t/z"});
  // TearDown gives the owner's rights back, or the entry inside could not be removed.
  ASSERT_EQ(::chmod("t/locked", 0), 0);
  Operands operands;
  InputOptions options;
  options.Operands = {operands.Add("t")};
  options.Recursive = true;
  // The problem stands where the folder sorts, and the walk goes on to t/z after it.
  EXPECT_EQ(Walk(options), (std::vector<std::string>{"t/a", "!t/locked", "t/z"}));
}

// A walk holds one folder open per level, not one per folder met.
TEST_F(Inputs, FolderHandlesAreReleasedAsTheWalkMovesOn) {
  std::vector<std::string> tree;
  // Counting from 100 gives names of equal length, d100 to d163, so byte order is also number
  // order.
  for (int i = 0; i < 64; ++i) tree.push_back("f:t/d" + std::to_string(100 + i) + "/x");
  Make(tree);
  Operands operands;
  InputOptions options;
  options.Operands = {operands.Add("t")};
  options.Recursive = true;
  const std::unique_ptr<InputSource> source = MakeInputSource(options);
  InputFile input;
  ASSERT_TRUE(source->Next(input));
  // POSIX gives the lowest free descriptor, so the number shows how many are in use. It is taken
  // after the first file, when the walk already holds its folders; if each of the 64 folders
  // stayed open, the later number would be higher.
  const int before = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(before);
  while (source->Next(input)) {
  }
  // The last entry is dropped before measuring, so that anything it may hold is not counted.
  input = InputFile{};
  const int after = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(after);
  EXPECT_LE(after, before);
}
#endif

#ifdef _WIN32
// No shell expands wildcards on Windows: the companion does, sorted.
TEST_F(Inputs, WildcardsInOperandsExpandSortedCaseInsensitively) {
  Make({"f:w/b.dfm", "f:w/A.DFM", "f:w/[x].dfm", "f:w/c.txt", "d:w/sub.dfm", "f:top.dfm"});
  Operands operands;
  InputOptions options;
  options.Operands = {operands.Add("w\\*.dfm"), operands.Add("W/?.TXT"), operands.Add("w\\*.none"),
                      operands.Add("*.dfm"), operands.Add("w\\[x].dfm")};
  // Matching ignores case but the order does not: 'A' (0x41), '[' (0x5B), 'b' (0x62), whereas
  // folding case would move '['. The folder part stays as typed ("W/") and the name comes from the
  // disk ("c.txt"). A pattern without a match is kept as given, brackets are plain characters, and
  // a matching folder such as sub.dfm is listed too.
  EXPECT_EQ(Walk(options), (std::vector<std::string>{"w\\A.DFM", "w\\[x].dfm", "w\\b.dfm", "w\\sub.dfm",
                                                     "W/c.txt", "w\\*.none", "top.dfm", "w\\[x].dfm"}));
  // One operand that names several files shows paths, as the shell's expansion would.
  InputOptions one;
  // Operand 3, "*.dfm", matches top.dfm alone and counts as one input; operand 0 matches four
  // names in w and so turns paths on.
  one.Operands = {operands.All()[3]};
  EXPECT_FALSE(PathsByDefault(one));
  one.Operands = {operands.All()[0]};
  EXPECT_TRUE(PathsByDefault(one));
}

TEST_F(Inputs, DevicesAreNotRegularFiles) {
  Operands operands;
  InputOptions options;
  options.Operands = {operands.Add("NUL"), operands.Add("CON")};
  const std::unique_ptr<InputSource> source = MakeInputSource(options);
  InputFile input;
  while (source->Next(input)) {
    PlatformFile file;
    const OpenedInput opened = OpenInput(input, FileAccess::Read, file);
    // Either answer will do for a device, a finding or an error, as long as the file does not end
    // up open.
    EXPECT_TRUE(opened.NotRegular || opened.Error != 0) << input.ShownPath;
    EXPECT_FALSE(file.IsOpen());
  }
}
#endif

}  // namespace
}  // namespace glyphwright::cli
