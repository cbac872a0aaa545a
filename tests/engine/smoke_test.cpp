/*
 * Looks up the name of one charset byte, with no file or scan involved.
 */
#include <gtest/gtest.h>

#include "charset_table.h"

TEST(Smoke, CharsetName) { EXPECT_EQ(glyphwright::CharsetName(0xCC), "RUSSIAN_CHARSET"); }
