// The inputs of a run: folder walks, lists of files, and how each input opens.
#include "inputs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <thread>

#include "cli_units_support.h"

#ifdef _WIN32
#include <windows.h>

#include "file_system.h"
#include "inputs_system.h"
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

namespace glyphwright::cli {
namespace {

using testing::Native;
using testing::Operands;

// Tests which paths an InputSource gives, in what order, and what OpenInput makes of them. Most
// tests build a tree in the scratch folder, fill InputOptions with pointers to arguments kept by
// Operands, and compare the list that Walk collects. Tests that read bytes, or change the file
// system between listing and opening, call Next and OpenInput themselves. One table drives the
// folder walks and another the lists of files; the remaining cases stand alone, many of them in
// blocks for one platform.
enum class Asked { Nothing, PathsFirst };

// What the source gives, each as its shown path; a problem as "!" and its
// path. A run asks first whether rows carry paths unless -H or -h decided.
std::vector<std::string> Walk(const InputOptions& options, Asked asked = Asked::Nothing) {
  std::vector<std::string> shown;
  // Each call makes its own source, so the same options can be walked again from the start.
  const std::unique_ptr<InputSource> source = MakeInputSource(options);
  if (asked == Asked::PathsFirst) source->PathsByDefault();
  // One InputFile serves the whole walk, so Next has to clear Problem for a good file; otherwise
  // the files after a problem would be marked with "!" too.
  InputFile input;
  while (source->Next(input)) shown.push_back((input.Problem.empty() ? "" : "!") + input.ShownPath);
  return shown;
}

// Asks a fresh source, so a test may change the options between two calls without an earlier
// answer being kept.
bool PathsByDefault(const InputOptions& options) {
  return MakeInputSource(options)->PathsByDefault();
}

// Any runs a row on both kinds of system; the other two values skip it where it does not apply.
enum class Only { Any, Posix, Windows };

struct WalkCase {
  const char* Name;
  Only Platform;
  // An entry is a kind, a colon and a path: f is a file, d a folder, p a FIFO, s a socket, and l a
  // link written as name>target. A file's bytes may follow an equals sign.
  std::vector<std::string> Tree;
  std::vector<std::string> Operands;
  std::vector<std::string> Includes;
  std::vector<std::string> Excludes;
  std::vector<std::string> Expected;  // written with '/'
  // Defaults let a row end at Expected. A row that sets MaxDepth has to fill this field first,
  // which is why such rows hold an empty pair of braces before the number.
  std::vector<std::string> ExcludedFolders = {};
  std::size_t MaxDepth = kUnlimitedDepth;
};

// The case's name, not its bytes, in test listings.
void PrintTo(const WalkCase& c, std::ostream* out) {
  *out << c.Name;
}

// Names are compared within one folder, as unsigned bytes, with files and folders sorted together.
// So t/a/x comes before t/a.txt, because a is a prefix of a.txt; comparing whole paths would turn
// them round, as '.' is 0x2E and '/' is 0x2F. Includes select files only: s.txt does not match
// *.dfm, yet it is walked as a folder. A file named by an operand and met again in a walk is given
// twice, and a missing operand is given without a problem.
const WalkCase kWalkCases[] = {
    {"EntriesInByteOrderDepthFirst",
     Only::Any,
     {"d:t/a", "f:t/a/x", "f:t/b", "f:t/C", "f:t/a.txt", "f:t/_", "d:t/a/y", "f:t/a/y/z"},
     {"t"},
     {},
     {},
     {"t/C", "t/_", "t/a/x", "t/a/y/z", "t/a.txt", "t/b"}},
    {"BytesNotTextOrder",
     Only::Any,
     {"f:t/\xC3\xA9", "f:t/e", "f:t/z", "f:t/Y", "f:t/f"},
     {"t"},
     {},
     {},
     {"t/Y", "t/e", "t/f", "t/z", "t/\xC3\xA9"}},
    {"NoSeparatorAddedAfterOne", Only::Any, {"f:t/a", "d:t/s", "f:t/s/b"}, {"t/"}, {}, {}, {"t/a", "t/s/b"}},
    {"EmptyFoldersGiveNothing", Only::Any, {"d:t/e/f", "d:t/g", "f:t/z", "d:u"}, {"t", "u"}, {}, {}, {"t/z"}},
    {"FileOperandsAsGivenFoldersWalked",
     Only::Any,
     {"f:t/a", "f:t/b"},
     {"t/b", "t", "missing"},
     {},
     {},
     {"t/b", "t/a", "t/b", "missing"}},
    {"IncludeAndExcludeOnWalkedNamesOnly",
     Only::Any,
     {"f:t/a.dfm", "f:t/b.dfmx", "f:t/skip.dfm", "f:t/c.txt", "d:t/s.txt", "f:t/s.txt/x.dfm", "f:u.txt"},
     {"t", "u.txt"},
     {"*.dfm", "*.pas"},
     {"skip*"},
     {"t/a.dfm", "t/s.txt/x.dfm", "u.txt"}},
    {"SymlinksInsideTheWalkNotFollowed",
     Only::Posix,
     {"f:t/a", "d:u", "f:u/x", "l:t/file>a", "l:t/folder>../u", "l:t/dangling>nowhere"},
     {"t"},
     {},
     {},
     {"t/a"}},
    {"SymlinkOperandFollowed", Only::Posix, {"d:u", "f:u/x", "l:link>u"}, {"link"}, {}, {}, {"link/x"}},
    {"SpecialFilesSkipped", Only::Posix, {"f:t/a", "p:t/fifo", "s:t/socket"}, {"t"}, {}, {}, {"t/a"}},
    {"TabAndNotUtf8NamesKeptAsBytes",
     Only::Posix,
     {"f:t/a\tb", "f:t/\xFF\xFE", "f:t/c"},
     {"t"},
     {},
     {},
     {"t/a\tb", "t/c", "t/\xFF\xFE"}},
    // Operands are never filtered; folders met in the walk are, at any depth.
    {"ExcludeDirPrunesWalkedFoldersByName",
     Only::Any,
     {"f:t/a/x", "f:t/build/y", "f:t/s/build/z", "f:t/s/keep/w", "f:t/build.txt", "f:build/q",
      "f:build/build/r"},
     {"t", "build"},
     {},
     {},
     {"t/a/x", "t/build.txt", "t/s/keep/w", "build/q"},
     {"bui?d", "none"}},
    {"MaxDepthZeroIsTheOperandsAlone",
     Only::Any,
     {"f:t/f1", "f:t/s/f2", "f:t/s/u/f3"},
     {"t", "t/s/f2"},
     {},
     {},
     {"t/s/f2"},
     {},
     0},
    {"MaxDepthOneIsAFoldersOwnFiles",
     Only::Any,
     {"f:t/f1", "f:t/s/f2", "f:t/s/u/f3"},
     {"t"},
     {},
     {},
     {"t/f1"},
     {},
     1},
    {"MaxDepthTwo",
     Only::Any,
     {"f:t/f1", "f:t/s/f2", "f:t/s/u/f3", "f:t/s/u/v/f4"},
     {"t"},
     {},
     {},
     {"t/f1", "t/s/f2"},
     {},
     2},
    // Names as the system compares them: letter case counts on POSIX, not on Windows.
    {"GlobsKeepLetterCaseOnPosix",
     Only::Posix,
     {"f:t/A.DFM", "f:t/b.dfm", "f:t/OLD.dfm", "f:t/old.dfm", "f:t/Build/x.dfm", "f:t/build/y.dfm"},
     {"t"},
     {"*.dfm"},
     {"old*"},
     {"t/Build/x.dfm", "t/OLD.dfm", "t/b.dfm"},
     {"build"}},
    {"GlobsIgnoreLetterCaseOnWindows",
     Only::Windows,
     {"f:t/A.DFM", "f:t/b.dfm", "f:t/OLD.dfm", "f:t/Build/x.dfm", "f:t/\xC3\x89.Dfm"},
     {"t"},
     {"*.dfm"},
     {"old*", "\xC3\xA9*"},
     {"t/A.DFM", "t/b.dfm"},
     {"BUILD"}},
};

class WalkTest : public testing::ScratchFolder, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(WalkTest, GivesTheFilesInOrder) {
  const WalkCase& walk = GetParam();
#ifdef _WIN32
  // The skip leaves the test at once, so it stands before Make, which would otherwise be asked for
  // links, FIFOs or names this system does not have.
  if (walk.Platform == Only::Posix) GTEST_SKIP() << "needs POSIX file kinds or names";
#else
  if (walk.Platform == Only::Windows) GTEST_SKIP() << "Windows names";
#endif
  Make(walk.Tree);
  // Owns the arguments. The options hold only pointers to them, so this has to outlive each walk.
  Operands operands;
  for (const std::string& operand : walk.Operands) operands.Add(Native(operand));
  InputOptions options;
  options.Operands = operands.All();
  // Set for each row, so file operands are shown to come through unchanged with recursion on as
  // well.
  options.Recursive = true;
  options.Includes = walk.Includes;
  options.Excludes = walk.Excludes;
  options.ExcludedFolders = walk.ExcludedFolders;
  options.MaxDepth = walk.MaxDepth;
  std::vector<std::string> expected;
  for (const std::string& path : walk.Expected) expected.push_back(Native(path));
  EXPECT_EQ(Walk(options), expected);
  // Asking about paths first must neither use up an input nor give one twice, so the same list is
  // expected.
  EXPECT_EQ(Walk(options, Asked::PathsFirst), expected);
}

// The case's Name becomes part of the test's name, so names must be unique and hold only letters,
// digits and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Cases, WalkTest, ::testing::ValuesIn(kWalkCases),
                         [](const ::testing::TestParamInfo<WalkCase>& test) { return test.param.Name; });

class Inputs : public testing::ScratchFolder {};

// The source gives the folder like any other path, with no "!" before it. Only the open tells what
// it is: NotRegular with Error 0 and no open file, so a caller has to look at NotRegular and not
// at Error alone.
TEST_F(Inputs, WithoutRecursionAFolderIsAnOperandThatIsNotAFile) {
  Make({"f:t/a"});
  Operands operands;
  InputOptions options;
  options.Operands = {operands.Add("t")};
  EXPECT_EQ(Walk(options), std::vector<std::string>{"t"});
  const std::unique_ptr<InputSource> source = MakeInputSource(options);
  InputFile input;
  ASSERT_TRUE(source->Next(input));
  // Both kinds of access are tried because the system treats them differently: POSIX opens a
  // folder for reading but refuses to open it for writing. The answer has to be the same.
  for (const FileAccess access : {FileAccess::Read, FileAccess::ReadWrite}) {
    PlatformFile file;
    const OpenedInput opened = OpenInput(input, access, file);
    EXPECT_TRUE(opened.NotRegular);
    EXPECT_EQ(opened.Error, 0u);
    EXPECT_FALSE(file.IsOpen());
  }
}

// One file operand gives false with or without recursion, a folder gives true only while recursion
// is on, and two operands, or one with a list, give true. The steps share one options object, so
// their order matters: Recursive is still on for the first question about t and off from then on.
TEST_F(Inputs, PathsByDefaultForSeveralOperandsAWalkedFolderOrAList) {
  Make({"f:a", "f:b", "d:t"});
  Operands operands;
  // Pointers from earlier calls are used after later ones, so Operands must keep its arguments
  // where they are as it grows.
  const Argument* a = operands.Add("a");
  const Argument* b = operands.Add("b");
  const Argument* t = operands.Add("t");
  InputOptions options;
  options.Operands = {a};
  EXPECT_FALSE(PathsByDefault(options));
  options.Recursive = true;
  EXPECT_FALSE(PathsByDefault(options));
  options.Operands = {t};
  EXPECT_TRUE(PathsByDefault(options));
  options.Recursive = false;
  EXPECT_FALSE(PathsByDefault(options));
  options.Operands = {a, b};
  EXPECT_TRUE(PathsByDefault(options));
  options.Operands = {a};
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
    // Opens each file while the walk is still under way, as a run does, and not after the whole
    // list has been collected.
    const OpenedInput opened = OpenInput(input, FileAccess::ReadWrite, file);
    ASSERT_EQ(opened.Error, 0u) << input.ShownPath;
    // Longer than either content, so one read takes the whole file, and read.Count cuts off the
    // zeros left over.
    std::string bytes(16, '\0');
    const IoResult read = file.Read({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
    contents.push_back(bytes.substr(0, read.Count));
  }
  // beta comes first because file b sorts before folder s, in which the other file lies.
  EXPECT_EQ(contents, (std::vector<std::string>{"beta", "alpha"}));
}

// --files-from: the listed paths come after the operands, bytes exact but
// for what a list made on Windows holds (a byte-order mark, CRLF).
struct ListCase {
  const char* Name;
  std::string List;
  bool NullSeparated;
  std::vector<std::string> Expected;        // a problem with the list as "!list"
  // Left empty, it means that Windows gives the same list as Expected; ListTest replaces the list
  // only when this one holds something.
  std::vector<std::string> OnWindows = {};  // when it differs there
};

void PrintTo(const ListCase& c, std::ostream* out) {
  *out << c.Name;
}

// The longest path the system takes, in bytes: PATH_MAX less its NUL on
// Linux; 32,766 UTF-16 units on Windows, at most 3 bytes of UTF-8 each.
#ifdef _WIN32
constexpr std::size_t kLongestPath = 32766 * 3;
#else
constexpr std::size_t kLongestPath = 4095;
#endif

// More empty entries in a row than the longest path has bytes.
constexpr std::size_t kManyEmpty = kLongestPath + 10000;

// Works for std::string and std::u16string alike, so a UTF-16 list can be built in code units and
// turned into bytes once, with a single mark.
template <typename Text>
Text Repeated(const Text& piece, std::size_t times) {
  Text text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// On POSIX a CR is the name's: each blank CRLF line is a name of its own.
std::vector<std::string> CrNamesBetween(const std::string& first, const std::string& last) {
  // Begins with op because ListTest puts that operand before the list. For a and b the result is
  // op, "a\r", then kManyEmpty names of "\r", then "b\r".
  std::vector<std::string> names = {"op", first + "\r"};
  names.insert(names.end(), kManyEmpty, "\r");
  names.push_back(last + "\r");
  return names;
}

// UTF-16 LE bytes, with the mark, of text given as code units.
std::string Utf16Le(const std::u16string& units) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : units) {
    // The low byte goes first: U+4E2D becomes 2D 4E. Units are written one by one without a look
    // at surrogates, so a pair comes out right and a lone half reaches the reader as it is.
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// "x" lines up to a surrogate pair that the list's 64 KiB block cuts in two.
std::string PairAcrossTheBlock(std::vector<std::string>& expected) {
  std::u16string units;
  // 64 KiB hold 32,768 units of two bytes.
  constexpr std::size_t kBlockUnits = 64 * 1024 / 2;
  expected = {"op"};
  // Stops at 32,766 units, which is 16,383 lines of "x". With the mark that makes 32,767 units or
  // 65,534 bytes, so the first half of the pair fills the block's last two bytes and the second
  // half opens the next block. Changing the filler line or the block size moves this point.
  while (units.size() + 1 + 2 < kBlockUnits) {  // the mark is a unit
    units += u"x\n";
    expected.push_back("x");
  }
  units += u"\U0001D11E\n";
  // The pair must become one character of four bytes. Halves converted separately would each give
  // the replacement character EF BF BD, as the row with lone surrogates shows.
  expected.push_back("\xF0\x9D\x84\x9E");
  return Utf16Le(units);
}

// Empty entries are dropped and the last entry needs no separator. A fault ends the list where it
// is found: with a NUL in the second line, a has been given, then comes "!list", and neither b nor
// d follows. A CR before the newline belongs to the name on POSIX, unless a mark at the start
// shows that the list was made on Windows. With NUL separators the mark and the CR are both kept
// as part of the name. Explicit lengths keep the NULs inside the literals.
const ListCase kListCases[] = {
    {"Lines", "a\n\nb c\r\n\nd", false, {"op", "a", "b c\r", "d"}, {"op", "a", "b c", "d"}},
    {"LinesEndingInANewline", "a\nb\n", false, {"op", "a", "b"}},
    {"NulSeparated", std::string("a\0b\nc\0\0d\0", 10), true, {"op", "a", "b\nc", "d"}},
    {"Empty", "", false, {"op"}},
    {"Utf8MarkAndCrlfAsNotepadWrites",
     "\xEF\xBB\xBF\xC3\xA9.bin\r\n\r\nb\r\n",
     false,
     {"op", "\xC3\xA9.bin", "b"}},
    {"Utf16LeAsPowerShellWrites",
     Utf16Le(u"a.bin\r\n\u00E9\u4E2D\r\n\U0001D11E\r\n\r\n"),
     false,
     {"op", "a.bin", "\xC3\xA9\xE4\xB8\xAD", "\xF0\x9D\x84\x9E"}},
    {"Utf16LoneSurrogatesAndAnOddByte",
     Utf16Le(u"\xD800x\n\xDC00\n") + "z",
     false,
     {"op", "\xEF\xBF\xBDx", "\xEF\xBF\xBD", "\xEF\xBF\xBD"}},
    {"MarkKeptInANulSeparatedList",
     std::string("\xEF\xBB\xBF"
                 "a\r\0b\0",
                 8),
     true,
     {"op",
      "\xEF\xBB\xBF"
      "a\r",
      "b"}},
    {"NulInALineListStopsIt", std::string("a\nb\0c\nd\n", 8), false, {"op", "a", "!list"}},
    {"LongestPathTaken",
     "a\n" + std::string(kLongestPath, 'x') + "\nb",
     false,
     {"op", "a", std::string(kLongestPath, 'x'), "b"}},
    {"LongerEntryStopsTheList",
     "a\n" + std::string(kLongestPath + 1, 'x') + "\nb\n",
     false,
     {"op", "a", "!list"}},
    // Empty entries cost nothing, however many come in a row, in each kind of list.
    {"ManyEmptyLines", "a\n" + std::string(kManyEmpty, '\n') + "b\n", false, {"op", "a", "b"}},
    {"ManyEmptyNulEntries", "a" + std::string(kManyEmpty, '\0') + "b", true, {"op", "a", "b"}},
    {"ManyEmptyCrlfLines",
     "a\r\n" + Repeated<std::string>("\r\n", kManyEmpty) + "b\r\n",
     false,
     CrNamesBetween("a", "b"),
     {"op", "a", "b"}},
    {"ManyEmptyCrlfLinesAfterAUtf8Mark",
     "\xEF\xBB\xBF"
     "a\r\n" +
         Repeated<std::string>("\r\n", kManyEmpty) + "b\r\n",
     false,
     {"op", "a", "b"}},
    {"ManyEmptyUtf16Lines",
     Utf16Le(u"a\r\n" + Repeated<std::u16string>(u"\r\n", kManyEmpty) + u"b\r\n"),
     false,
     {"op", "a", "b"}},
    {"ManyEmptyEntriesThenALongestPath",
     "a\n" + std::string(kManyEmpty, '\n') + std::string(kLongestPath, 'x') + "\nb",
     false,
     {"op", "a", std::string(kLongestPath, 'x'), "b"}},
};

class ListTest : public testing::ScratchFolder, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListTest, ListedPathsFollowTheOperands) {
  WriteBytes("list", GetParam().List);
  Operands operands;
  InputOptions options;
  // No file op is made; it comes through as a path and shows where the operands end and the list
  // begins.
  options.Operands = {operands.Add("op")};
  options.FilesFrom = operands.Add("list");
  options.NullSeparated = GetParam().NullSeparated;
  std::vector<std::string> expected = GetParam().Expected;
#ifdef _WIN32
  if (!GetParam().OnWindows.empty()) expected = GetParam().OnWindows;
#endif
  EXPECT_EQ(Walk(options), expected);
}

TEST_F(Inputs, AUtf16SurrogatePairCutByTheBlockReadsWhole) {
  std::vector<std::string> expected;
  // Fills expected while it builds the bytes, so it has to run before the comparison.
  WriteBytes("list", PairAcrossTheBlock(expected));
  Operands operands;
  InputOptions options;
  options.Operands = {operands.Add("op")};
  options.FilesFrom = operands.Add("list");
  EXPECT_EQ(Walk(options), expected);
}

TEST_F(Inputs, RecursionWithNoOperandWalksTheCurrentFolderWithoutDotSlash) {
  // Files at three depths: the walk without a limit must reach all of them, and a depth of 1 only
  // a.
  Make({"f:a", "f:s/b", "f:s/t/c"});
  InputOptions options;
  options.Recursive = true;
  EXPECT_EQ(Walk(options), (std::vector<std::string>{"a", Native("s/b"), Native("s/t/c")}));
  // With no operand at all, recursion still counts as walking a folder, so rows carry paths.
  EXPECT_TRUE(PathsByDefault(options));
  options.MaxDepth = 1;
  EXPECT_EQ(Walk(options), std::vector<std::string>{"a"});
  // A list given instead: the list alone.
  WriteBytes("list", "a\n");
  Operands operands;
  // MaxDepth is still 1 and the folder now holds the file list beside a, so a walk would give
  // both. Getting a alone shows that the list takes the place of the current folder.
  options.FilesFrom = operands.Add("list");
  EXPECT_EQ(Walk(options), std::vector<std::string>{"a"});
}

INSTANTIATE_TEST_SUITE_P(Cases, ListTest, ::testing::ValuesIn(kListCases),
                         [](const ::testing::TestParamInfo<ListCase>& test) { return test.param.Name; });

TEST_F(Inputs, ListedFoldersAreWalkedWithRecursion) {
  Make({"f:t/a", "f:b"});
  WriteBytes("list", Native("t") + "\nb\n");
  Operands operands;
  InputOptions options;
  // There is no operand here, only the list. The folder t is walked at its place in the list,
  // ahead of b, and the file list itself does not appear, so the current folder is not walked.
  options.FilesFrom = operands.Add("list");
  options.Recursive = true;
  EXPECT_EQ(Walk(options), (std::vector<std::string>{Native("t/a"), "b"}));
}

// The failure takes the place of the listed paths: op comes first and as usual, then one input
// that carries the list's own path with the problem and the system's error, and then the source
// ends.
TEST_F(Inputs, AListThatCannotBeReadIsAProblemAfterTheOperands) {
  Operands operands;
  InputOptions options;
  options.Operands = {operands.Add("op")};
  options.FilesFrom = operands.Add("no-such-list");
  const std::unique_ptr<InputSource> source = MakeInputSource(options);
  InputFile input;
  ASSERT_TRUE(source->Next(input));
  EXPECT_EQ(input.ShownPath, "op");
  ASSERT_TRUE(source->Next(input));
  EXPECT_EQ(input.ShownPath, "no-such-list");
  EXPECT_EQ(input.Problem, kListProblem);
  EXPECT_NE(input.ProblemError, 0u);
  EXPECT_FALSE(source->Next(input));
}

#ifndef _WIN32
// Standard input replaced by a file for the length of a test.
class StandardInputFrom {
 public:
  // Duplicates the old standard input before dup2 replaces it, so the destructor can put it back.
  // If path is a FIFO, the open waits until someone opens the other end for writing, so the writer
  // must already be on its way in another thread.
  explicit StandardInputFrom(const char* path)
      : Saved(::dup(STDIN_FILENO)), Descriptor(::open(path, O_RDONLY | O_CLOEXEC)) {
    ::dup2(Descriptor, STDIN_FILENO);
  }
  // Restoring comes first: dup2 closes the file that stood at descriptor 0 while it puts the saved
  // one back, and then the two spare descriptors can go.
  ~StandardInputFrom() {
    ::dup2(Saved, STDIN_FILENO);
    ::close(Saved);
    ::close(Descriptor);
  }
  // A copy would restore standard input and close the same descriptor numbers a second time.
  StandardInputFrom(const StandardInputFrom&) = delete;
  StandardInputFrom& operator=(const StandardInputFrom&) = delete;

 private:
  const int Saved;
  const int Descriptor;
};

// Zeros are no list of lines: an endless stream of them is refused at once.
// With -0 they are separators, which hold nothing: a path after 64 MiB of
// them, from a pipe, is read, and the run holds none of them.
TEST_F(Inputs, ListsOfZerosGrowNothing) {
  Operands operands;
  InputOptions options;
  options.FilesFrom = operands.Add("/dev/zero");
  EXPECT_EQ(Walk(options), std::vector<std::string>{"!/dev/zero"});

  // 64 MiB, which the feeder sends in 64 blocks of 1 MiB.
  constexpr std::size_t kZeros = 64u << 20;
  // The FIFO has to exist before either side opens it, so it is made before the thread starts.
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  std::thread feeder([] {
    // A reader that stops early fails the write, not the whole test by SIGPIPE.
    sigset_t pipeSignal;
    // The mask belongs to this thread alone, so the rest of the test process keeps its handling of
    // signals.
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    const int pipe = ::open("pipe", O_WRONLY | O_CLOEXEC);
    if (pipe < 0) return;
    const std::string block(1u << 20, '\0');
    bool written = true;
    // A failed write or a short one ends the sending, so the thread cannot go round for ever after
    // the reader has gone.
    for (std::size_t sent = 0; written && sent < kZeros; sent += block.size())
      written = ::write(pipe, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    // The two bytes are the x and the literal's own NUL, so the one real entry is closed by a
    // separator. They are sent only if all the zeros went through.
    if (written) (void)::write(pipe, "x", 2);
    ::close(pipe);
  });
  // ru_maxrss is the peak of the whole process, in KiB on Linux. It does not fall, so the
  // difference is what the walk added to the peak, with the feeder's block of 1 MiB counted in.
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  std::vector<std::string> listed;
  {
    // Goes out of scope before the join, which closes the reading end. A feeder still writing then
    // gets an error and ends, where otherwise the join could wait for ever.
    const StandardInputFrom redirected("pipe");
    options.FilesFrom = operands.Add("-");
    options.NullSeparated = true;
    listed = Walk(options);
  }
  feeder.join();
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_EQ(listed, std::vector<std::string>{"x"});
  // 16 MiB against the 64 MiB sent leaves room for buffers and the feeder's block, but not for
  // keeping the separators.
  constexpr long kHeldKib = 16 * 1024;  // far less than the zeros
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, kHeldKib);
}

TEST_F(Inputs, ListFromStandardInput) {
  WriteBytes("list", "x\ny\n");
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
  EXPECT_TRUE(input.IsStandardInput);
  PlatformFile file;
  ASSERT_EQ(OpenInput(input, FileAccess::Read, file).Error, 0u);
  std::string bytes(32, '\0');
  const IoResult read = file.Read({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
  EXPECT_EQ(bytes.substr(0, read.Count), "from stdin");
  // Closed by hand before the check, so that the check sees what Close does to descriptor 0: fcntl
  // would return -1 if it had been closed along with the file.
  file.Close();
  EXPECT_NE(::fcntl(STDIN_FILENO, F_GETFD), -1) << "standard input itself stays open";
}

// Nothing here may wait: a FIFO without a writer blocks a plain open forever.
TEST_F(Inputs, SpecialOperandsAreNotRegularAndNothingWaits) {
  Make({"p:fifo", "s:socket"});
  Operands operands;
  InputOptions options;
  options.Operands = {operands.Add("fifo"), operands.Add("socket"), operands.Add("/dev/null"),
                      operands.Add("/dev/zero")};
  options.Recursive = true;
  const std::unique_ptr<InputSource> source = MakeInputSource(options);
  InputFile input;
  int seen = 0;
  while (source->Next(input)) {
    ++seen;
    // The kinds fail in different ways: a FIFO can block, a socket cannot be opened, and the two
    // devices open without trouble. All of them have to end as NotRegular, for either access, with
    // the file left closed.
    for (const FileAccess access : {FileAccess::Read, FileAccess::ReadWrite}) {
      PlatformFile file;
      const OpenedInput opened = OpenInput(input, access, file);
      EXPECT_TRUE(opened.NotRegular) << input.ShownPath << " error " << opened.Error;
      EXPECT_FALSE(file.IsOpen());
    }
  }
  // Without this count, a source that gave nothing would pass, since the loop would check nothing.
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
  ASSERT_TRUE(source->Next(first));
  // Both inputs are taken before the swap, so they still describe the regular files that were
  // there at the time of the listing.
  ASSERT_TRUE(source->Next(second));
  ASSERT_EQ(::unlink("t/a"), 0);
  // The link's target is read from the folder t, so "../target" is the file target beside t.
  ASSERT_EQ(::symlink("../target", "t/a"), 0);
  ASSERT_EQ(::unlink("t/b"), 0);
  ASSERT_EQ(::mkfifo("t/b", 0600), 0);
  PlatformFile file;
  // ReadWrite is the access that could harm the target. The refusal is told by IsSymlink with
  // Error 0, not as a failed system call.
  const OpenedInput link = OpenInput(first, FileAccess::ReadWrite, file);
  EXPECT_TRUE(link.IsSymlink);
  EXPECT_EQ(link.Error, 0u);
  EXPECT_FALSE(file.IsOpen());
  // The FIFO has no writer or reader, so this also shows that the open does not wait for one.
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
  ASSERT_TRUE(source->Next(input));
  EXPECT_EQ(input.ShownPath, "t/a");
  // At this point t has been listed and t/a given, but t/s has not been entered, so the walk still
  // takes it for a folder when the link replaces it.
  std::filesystem::remove_all("t/s");
  ASSERT_EQ(::symlink("../elsewhere", "t/s"), 0);
  ASSERT_TRUE(source->Next(input));
  EXPECT_EQ(input.ShownPath, "t/s");
  EXPECT_EQ(input.Problem, kFolderProblem);
  // ELOOP tells that a link was met, not that the folder is missing. The walk then ends without
  // elsewhere/secret, so nothing behind the link was listed.
  EXPECT_EQ(input.ProblemError, static_cast<SystemError>(ELOOP));
  EXPECT_FALSE(source->Next(input));
}

TEST_F(Inputs, UnreadableFolderIsAProblemInItsPlace) {
  if (testing::RunningAsRoot())
    GTEST_SKIP() << "root reads any folder (run as nobody by cli_units_unprivileged.sh)";
  Make({"f:t/a", "d:t/locked", "f:t/locked/x", "f:t/z"});
  // Mode 0 forbids listing the folder. The problem then stands where the folder's files would have
  // come, between a and z, and the walk goes on to z.
  ASSERT_EQ(::chmod("t/locked", 0), 0);
  Operands operands;
  InputOptions options;
  options.Operands = {operands.Add("t")};
  options.Recursive = true;
  EXPECT_EQ(Walk(options), (std::vector<std::string>{"t/a", "!t/locked", "t/z"}));
}

// A walk holds one folder open per level, not one per folder met.
TEST_F(Inputs, FolderHandlesAreReleasedAsTheWalkMovesOn) {
  std::vector<std::string> tree;
  // Adding 100 keeps each name at three digits, from d100 to d163.
  for (int i = 0; i < 64; ++i) tree.push_back("f:t/d" + std::to_string(100 + i) + "/x");
  Make(tree);
  Operands operands;
  InputOptions options;
  options.Operands = {operands.Add("t")};
  options.Recursive = true;
  const std::unique_ptr<InputSource> source = MakeInputSource(options);
  InputFile input;
  ASSERT_TRUE(source->Next(input));
  // POSIX gives out the lowest free descriptor, so this number is a gauge of how many are in use.
  // It is taken inside the first folder, with the walk at its full depth; one handle kept for each
  // later folder would raise the second reading.
  const int before = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(before);
  while (source->Next(input)) {
  }
  // Lets go of anything the last input still holds, so that it does not count in the second
  // reading.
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
  // Matching ignores letter case, but what is shown keeps the folder part as typed and the name as
  // it is on disk: W/?.TXT gives W/c.txt. Matches are in byte order, which puts A (0x41) before [
  // (0x5B) and b (0x62). A pattern without a match comes back as a problem under its own text,
  // brackets are plain characters, and a matching folder such as sub.dfm is given too.
  options.Operands = {operands.Add("w\\*.dfm"), operands.Add("W/?.TXT"), operands.Add("w\\*.none"),
                      operands.Add("*.dfm"), operands.Add("w\\[x].dfm")};
  EXPECT_EQ(Walk(options), (std::vector<std::string>{"w\\A.DFM", "w\\[x].dfm", "w\\b.dfm", "w\\sub.dfm",
                                                     "W/c.txt", "!w\\*.none", "top.dfm", "w\\[x].dfm"}));
  // One operand that names several files shows paths, as the shell's expansion would.
  InputOptions one;
  // This pattern matches top.dfm alone, so it counts as one file; the pattern at index 0 matches
  // four names and turns the paths on.
  one.Operands = {operands.All()[3]};
  EXPECT_FALSE(PathsByDefault(one));
  one.Operands = {operands.All()[0]};
  EXPECT_TRUE(PathsByDefault(one));
}

// Whether rows carry paths is told by the expansion the walk then goes
// through: a file made in between is in neither.
TEST_F(Inputs, OneExpansionTellsThePathsAndGivesTheFiles) {
  Make({"f:w/a.dfm"});
  Operands operands;
  InputOptions options;
  options.Operands = {operands.Add("w\\*.dfm")};
  const std::unique_ptr<InputSource> source = MakeInputSource(options);
  // One match so far, so the answer is false. Giving b.dfm afterwards would leave two files in
  // rows that do not say which is which.
  EXPECT_FALSE(source->PathsByDefault());
  Make({"f:w/b.dfm"});
  InputFile input;
  std::vector<std::string> shown;
  while (source->Next(input)) shown.push_back(input.ShownPath);
  EXPECT_EQ(shown, std::vector<std::string>{"w\\a.dfm"});
}

TEST_F(Inputs, WildcardsInFolderPartsExpandToFoldersOnly) {
  Make({"f:w/suba/x.dfm", "f:w/subB/y.DFM", "f:w/subB/n.txt", "f:w/subfile.dfm", "f:w/other/z.dfm",
        "f:w/suba/deep/q.dfm"});
  Operands operands;
  InputOptions options;
  // sub* also matches subfile.dfm, which is passed over because a folder is needed there. A star
  // does not cross a separator, so suba\deep\q.dfm is not given. If no folder matches, the whole
  // pattern becomes the problem.
  options.Operands = {operands.Add("w\\sub*\\*.dfm"), operands.Add("w/S?B?/n.*"),
                      operands.Add("w\\none*\\x")};
  EXPECT_EQ(Walk(options),
            (std::vector<std::string>{"w\\subB\\y.DFM", "w\\suba\\x.dfm", "w/subB/n.txt", "!w\\none*\\x"}));
}

// As `dir /s *.dfm`: the folder before the wildcard (or the current one) is
// walked for files whose names match it, at every depth.
TEST_F(Inputs, RecursionWithAWildcardWalksForIt) {
  Make({"f:top.dfm", "f:d/x.DFM", "f:d/e/y.dfm", "f:d/n.txt", "f:sub.dfm/z.txt", "f:d/e/f/w.dfm"});
  Operands operands;
  InputOptions options;
  // The folder sub.dfm matches the first pattern, but only names of files count, and its z.txt
  // does not match. The last operand has no wildcard and is given as it is, so top.dfm appears
  // twice.
  options.Operands = {operands.Add("*.dfm"), operands.Add("d\\*.txt"), operands.Add("*.none"),
                      operands.Add("top.dfm")};
  options.Recursive = true;
  EXPECT_EQ(Walk(options), (std::vector<std::string>{"d\\e\\f\\w.dfm", "d\\e\\y.dfm", "d\\x.DFM", "top.dfm",
                                                     "d\\n.txt", "!*.none", "top.dfm"}));
  options.Operands = {operands.All()[0]};
  EXPECT_TRUE(PathsByDefault(options));
  // Depth is counted from the folder before the wildcard: d\x.DFM lies at 2 and stays, d\e\y.dfm
  // at 3 and goes.
  options.MaxDepth = 2;
  EXPECT_EQ(Walk(options), (std::vector<std::string>{"d\\x.DFM", "top.dfm"}));
  // The limit is lifted again, so the same result now comes from leaving out the folder e, which
  // "E" matches in spite of its case.
  options.MaxDepth = kUnlimitedDepth;
  options.ExcludedFolders = {"E"};
  EXPECT_EQ(Walk(options), (std::vector<std::string>{"d\\x.DFM", "top.dfm"}));
}

// Past MAX_PATH (260) in a walk, as an operand and from a list; shown as given.
TEST_F(Inputs, PathsLongerThanMaxPathWork) {
  std::string folder = "long";
  while (folder.size() < 300) folder += "/folder-of-a-long-name";
  const std::string file = folder + "/file";
  Make({"f:" + file + "=deep"});
  WriteBytes("list", Native(file) + "\r\n");
  Operands operands;
  for (const bool recursive : {true, false}) {
    InputOptions options;
    options.Recursive = recursive;
    // With recursion the walk starts from a short name and grows past the limit by itself; without
    // it the operand is the full long path.
    options.Operands = {operands.Add(recursive ? "long" : Native(file))};
    options.FilesFrom = operands.Add("list");
    const std::unique_ptr<InputSource> source = MakeInputSource(options);
    InputFile input;
    int seen = 0;
    while (source->Next(input)) {
      ++seen;
      EXPECT_EQ(input.ShownPath, Native(file));
      EXPECT_TRUE(input.Problem.empty()) << input.Problem;
      PlatformFile opened;
      ASSERT_EQ(OpenInput(input, FileAccess::ReadWrite, opened).Error, 0u) << input.ShownPath;
      std::string bytes(16, '\0');
      const IoResult read = opened.Read({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
      EXPECT_EQ(bytes.substr(0, read.Count), "deep");
    }
    // One from the operand and one from the list.
    EXPECT_EQ(seen, 2);
  }
  // The scratch folder's own removal stops at MAX_PATH.
  std::vector<std::string> parts = {file};
  // Puts the file first and then its folders from the deepest upwards, because a folder can be
  // removed only once it is empty. The loop ends at "long", which has no separator left and stays
  // for the scratch folder to remove.
  for (std::string part = folder; part.find('/') != std::string::npos; part.erase(part.rfind('/')))
    parts.push_back(part);
  for (const std::string& part : parts) {
    const NativePath path = SystemPathForm(testing::NativeFromUtf8(Native(part)));
    // DeleteFileW fails on a folder, and then RemoveDirectoryW takes it, so one loop serves both
    // kinds.
    if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
  }
}

// The documented long form: "\\?\" and the full path, "\\?\UNC\" for a
// share; a path short enough, a device and a long form already, as they are.
TEST_F(Inputs, TheSystemFormOfALongPath) {
  // The name alone is longer than 260, so each path that holds it needs the long form, whatever
  // stands before it.
  const std::wstring name(300, L'n');
  // Called with no buffer, the function returns the size with the closing NUL; the second call
  // returns the length without it, so the resize drops the NUL.
  std::vector<wchar_t> current(GetCurrentDirectoryW(0, nullptr));
  current.resize(GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data()));
  const std::wstring here(current.begin(), current.end());
  const std::wstring share = L"\\\\server\\share\\" + name;
  const std::wstring cases[][2] = {
      {L"short\\name", L"short\\name"},
      {L"NUL", L"NUL"},
      {L"sub/" + name, L"\\\\?\\" + here + L"\\sub\\" + name},
      {L"C:\\a\\..\\" + name, L"\\\\?\\C:\\" + name},
      {share, L"\\\\?\\UNC\\server\\share\\" + name},
      {L"\\\\?\\C:\\" + name, L"\\\\?\\C:\\" + name},
  };
  for (const auto& c : cases) EXPECT_TRUE(SystemPathForm(c[0]) == c[1]) << c[0].size();
}

// A path in the system's own long form names a file as it is: its "?" is no
// wildcard, and a wildcard after its root expands below it.
TEST_F(Inputs, AnOperandInTheLongFormIsNoWildcard) {
  Make({"f:w/a.dfm", "f:w/b.dfm", "f:w/c.txt"});
  std::vector<wchar_t> current(GetCurrentDirectoryW(0, nullptr));
  current.resize(GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data()));
  const std::string here = Utf8FromWide({current.data(), current.size()});
  const std::string folder = "\\\\?\\" + here + "\\w\\";
  Operands operands;
  InputOptions options;
  // The first operand names one file in spite of the ? in its prefix. The second has a real
  // wildcard after the root and leaves out c.txt. Both keep the long prefix in what is shown.
  options.Operands = {operands.Add(folder + "a.dfm"), operands.Add(folder + "*.dfm")};
  EXPECT_EQ(Walk(options), (std::vector<std::string>{folder + "a.dfm", folder + "a.dfm", folder + "b.dfm"}));
}

// cmd's `dir /b > list` writes in the OEM code page: a line that is no UTF-8 is read in it.
TEST_F(Inputs, AListLineThatIsNoUtf8IsInTheOemCodePage) {
  if (GetOEMCP() != 437) GTEST_SKIP() << "the case is written for code page 437";
  // The code page is chosen line by line. The first line is not valid UTF-8, so \x82 and \xE9 are
  // read in code page 437 as U+00E9 and U+0398; the second is valid and keeps its bytes.
  WriteBytes("list", "\x82t\xE9.bin\r\n\xC3\xA9.bin\r\n");
  Operands operands;
  InputOptions options;
  options.FilesFrom = operands.Add("list");
  EXPECT_EQ(Walk(options), (std::vector<std::string>{"\xC3\xA9t\xCE\x98.bin", "\xC3\xA9.bin"}));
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
    // Either answer will do, a refusal by kind or an error from the system; what counts is that no
    // device comes back as an open file.
    EXPECT_TRUE(opened.NotRegular || opened.Error != 0) << input.ShownPath;
    EXPECT_FALSE(file.IsOpen());
  }
}
#endif

}  // namespace
}  // namespace glyphwright::cli
