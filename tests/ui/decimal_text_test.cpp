// The window's decimal text of offsets and counts: digits only, every 64-bit value.
#include "decimal_text.h"

#include <gtest/gtest.h>

#include <array>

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

}  // namespace
}  // namespace glyphwright::ui
