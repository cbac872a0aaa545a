// The window's decimal text of offsets and counts: digits only, every 64-bit
// value, and the list's offsets read back from it.
#include "decimal_text.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace glyphwright::ui {
namespace {

struct DecimalCase {
  std::uint64_t Value;
  const char* Text;  // written out by hand
};

TEST(DecimalText, EveryValueAsDigitsAlone) {
  const DecimalCase cases[] = {
      {0, "0"},
      {7, "7"},
      {10, "10"},
      {100, "100"},
      {65535, "65535"},
      {65536, "65536"},
      {2147483648, "2147483648"},
      {4294967295, "4294967295"},
      {4294967296, "4294967296"},
      {4294967396, "4294967396"},
      {281474976710656, "281474976710656"},
      {10000000000000000000u, "10000000000000000000"},
      {18446744073709551615u, "18446744073709551615"},
  };
  for (const DecimalCase& c : cases) {
    SCOPED_TRACE(c.Text);
    std::array<char, kOffsetTextSize> out{};
    EXPECT_EQ(DecimalText(c.Value, out), c.Text);
  }
}

struct ReadCase {
  const char* Text;
  std::optional<std::uint64_t> Value;  // written out by hand; nothing for a text that is no offset
};

TEST(DecimalText, ReadBackOnlyWhenAllDigitsWithin64Bits) {
  const ReadCase cases[] = {
      {"0", 0},
      {"7", 7},
      {"007", 7},
      {"65536", 65536},
      {"4294967296", 4294967296},
      {"18446744073709551615", 18446744073709551615u},
      {"000018446744073709551615", 18446744073709551615u},
      {"18446744073709551616", std::nullopt},
      {"18446744073709551620", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"184467440737095516150", std::nullopt},
      {"", std::nullopt},
      {"+1", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"12a", std::nullopt},
      {"0x10", std::nullopt},
      {"1/2", std::nullopt},
      {"1:2", std::nullopt},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(DecimalValue(c.Text), c.Value);
  }
}

}  // namespace
}  // namespace glyphwright::ui
