// The window program's own C library functions (ui/c_library.cpp). This test
// program is linked with them as well, so every other case of it runs on
// them too; these cases meet the edges no other case reaches. Built without
// the compiler's own versions, so that each call here is a call.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace {

constexpr char kDigits[] = "0123456789";

struct MoveCase {
  const char* Name;
  std::size_t To;
  std::size_t From;
  std::size_t Size;
  const char* After;  // the ten digits afterwards, written out by hand
};

TEST(CLibrary, MoveKeepsEveryByteWhicheverWayTheRangesOverlap) {
  const MoveCase cases[] = {
      {"down over itself", 0, 2, 5, "2345656789"},
      {"up over itself", 2, 0, 5, "0101234789"},
      {"up by one", 1, 0, 9, "0012345678"},
      {"onto itself", 3, 3, 4, "0123456789"},
      {"apart", 0, 6, 3, "6783456789"},
      {"nothing", 1, 5, 0, "0123456789"},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.Name);
    char buffer[sizeof(kDigits)];
    std::memcpy(buffer, kDigits, sizeof(kDigits));
    EXPECT_EQ(std::memmove(buffer + c.To, buffer + c.From, c.Size), buffer + c.To);
    EXPECT_STREQ(buffer, c.After);
  }
}

TEST(CLibrary, CopyAndFillTouchOnlyTheBytesAsked) {
  char buffer[sizeof(kDigits)];
  std::memcpy(buffer, kDigits, sizeof(kDigits));
  EXPECT_EQ(std::memcpy(buffer + 1, "abc", 3), buffer + 1);
  EXPECT_STREQ(buffer, "0abc456789");
  EXPECT_EQ(std::memset(buffer + 5, 0x1CC, 2), buffer + 5);  // the value taken as an unsigned char
  EXPECT_STREQ(buffer,
               "0abc4\xCC\xCC"
               "789");
  std::memset(buffer, 'x', 0);
  EXPECT_EQ(buffer[0], '0');
}

struct CompareCase {
  const char* Left;
  const char* Right;
  std::size_t Size;
  int Sign;
};

TEST(CLibrary, CompareOrdersBytesAsUnsignedWithinTheSize) {
  const CompareCase cases[] = {
      {"abc", "abc", 3, 0},   {"abc", "abd", 3, -1},   {"abd", "abc", 3, 1}, {"abc", "abd", 2, 0},
      {"\x80", "\x7F", 1, 1}, {"\x7F", "\xFF", 1, -1}, {"x", "y", 0, 0},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(std::string(c.Left) + " against " + c.Right);
    const int result = std::memcmp(c.Left, c.Right, c.Size);
    EXPECT_EQ((result > 0) - (result < 0), c.Sign);
  }
}

TEST(CLibrary, FindGivesTheFirstMatchWithinTheSize) {
  const char text[] =
      "ab\xCC"
      "ab\xCC";
  EXPECT_EQ(std::memchr(text, 'b', 6), text + 1);
  EXPECT_EQ(std::memchr(text, 0xCC, 6), text + 2);
  EXPECT_EQ(std::memchr(text, -52, 6), text + 2);  // 0xCC as a negative int
  EXPECT_EQ(std::memchr(text, '\xCC', 2), nullptr);
  EXPECT_EQ(std::memchr(text, 'z', 6), nullptr);
  EXPECT_EQ(std::memchr(text, '\0', 7), text + 6);
  EXPECT_EQ(std::memchr(text, 'a', 0), nullptr);
}

TEST(CLibrary, LengthsCountUpToTheTerminator) {
  EXPECT_EQ(std::strlen(""), 0u);
  EXPECT_EQ(std::strlen("abc"), 3u);
  EXPECT_EQ(std::strlen("ab\0cd"), 2u);
  EXPECT_EQ(std::wcslen(L""), 0u);
  EXPECT_EQ(std::wcslen(L"Открыть"), 7u);
  EXPECT_EQ(std::wcslen(L"ab\0cd"), 2u);
}

}  // namespace
