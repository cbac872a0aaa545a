// The charset table as the two boxes read it, and the name of every byte.
#include "charset_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

namespace glyphwright {
namespace {

// Checks the charset table from byte to name, from entry to byte and from box index to entry.
// Entry 0 is ALL, which the from box offers and the to box does not, so an entry's to index is one
// below its from index.
TEST(CharsetTableTest, NamesOfBytes) {
  struct Case {
    std::uint8_t Value;
    std::string_view Name;
  };
  const Case cases[] = {
      {0x00, "ANSI_CHARSET"}, {0x01, "DEFAULT_CHARSET"},
      {0x4D, "MAC_CHARSET"},  {0xCC, "RUSSIAN_CHARSET"},
      {0xFF, "OEM_CHARSET"},  {0x03, "???"},
      {0x83, "???"},          {0x87, "???"},
      {0xA4, "???"},          {0xEF, "???"},
  };
  for (const Case& c : cases) EXPECT_EQ(CharsetName(c.Value), c.Name) << "byte " << int{c.Value};
}

TEST(CharsetTableTest, EveryNamedEntryIsTheNameOfItsUniqueValue) {
  std::set<std::uint8_t> values;
  // Starts at 1 because ALL is a choice in a box and not the name of a byte.
  for (std::size_t i = 1; i < kCharsetEntryCount; ++i) {
    EXPECT_EQ(CharsetName(CharsetTable[i].Value), CharsetTable[i].Name) << "entry " << i;
    // A value listed twice would leave one of its entries out of reach of a lookup by byte.
    EXPECT_TRUE(values.insert(CharsetTable[i].Value).second) << "entry " << i << " repeats a value";
  }
  int unknown = 0;
  // The counter is an int, since a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int value = 0; value <= 0xFF; ++value) {
    const std::string_view name = CharsetName(static_cast<std::uint8_t>(value));
    EXPECT_NE(name, "ALL");
    if (name == kUnknownCharsetName) ++unknown;
  }
  // 19 bytes have a name, which leaves 237 that give the unknown name.
  EXPECT_EQ(unknown, 256 - 19);
}

TEST(CharsetTableTest, BoxIndices) {
  struct Case {
    bool FromBox;
    int Index;
    std::optional<std::string_view> Name;  // nothing: the index denotes no entry
    std::optional<std::uint8_t> Value;     // nothing for "ALL", whose byte is never looked up
  };
  // The last valid index is 19 in the from box and 18 in the to box. A to index of -1 matters
  // most: adding one before checking the range would land on ALL.
  const Case cases[] = {
      {true, 8, "OEM_CHARSET", 0xFF},      {false, 7, "OEM_CHARSET", 0xFF},
      {false, 18, "BALTIC_CHARSET", 0xBA}, {true, 19, "BALTIC_CHARSET", 0xBA},
      {true, 0, "ALL", std::nullopt},      {false, 0, "ANSI_CHARSET", 0x00},
      {true, 1, "ANSI_CHARSET", 0x00},     {true, -1, std::nullopt, 0},
      {true, 20, std::nullopt, 0},         {false, -1, std::nullopt, 0},
      {false, 19, std::nullopt, 0},        {true, 1 << 30, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.FromBox ? "from " : "to ") << c.Index);
    const std::optional<CharsetEntry> entry = c.FromBox ? FromCharsetEntry(c.Index) : ToCharsetEntry(c.Index);
    // Stops here on a mismatch, because the lines below dereference both optionals. Rows without
    // an entry leave the loop early, so their Value of 0 is not compared.
    ASSERT_EQ(entry.has_value(), c.Name.has_value());
    if (!entry) continue;
    EXPECT_EQ(entry->Name, *c.Name);
    if (c.Value) {
      EXPECT_EQ(entry->Value, *c.Value);
    }
  }
}

}  // namespace
}  // namespace glyphwright
