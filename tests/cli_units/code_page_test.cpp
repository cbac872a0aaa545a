// Faces read in a code page (-E): known letters of every code page, written
// here from the code pages' published tables; the bytes a page leaves
// undefined, DBCS lead bytes without their trail, and the escapes around
// decoded text; --face given as text; the JSON text and the hint.
#include "code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "escaped_text.h"

namespace glyphwright::cli {
namespace {

constexpr std::uint8_t kAnsi = 0;
constexpr std::uint8_t kRussian = 204;
constexpr std::uint8_t kDefault = 1;
constexpr std::uint8_t kShiftJis = 128;

class CodePageTest : public ::testing::Test {
 protected:
  void TearDown() override { UseFaceEncoding(FaceEncoding{}); }

  static void Use(FaceEncoding::Mode mode, unsigned page = 0) {
    const std::vector<std::string> problems = UseFaceEncoding({mode, page});
    ASSERT_TRUE(problems.empty()) << problems.front();
  }

  static std::string Shown(const std::string& face, std::uint8_t charset) {
    std::string out(face.size() * kMostEscapedCharsPerByte, '\0');
    char* end = CopyShownFace(out.data(), face, charset);
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
  }
};

struct ShownCase {
  unsigned Page;
  std::string Face;
  std::string Shown;
};

const ShownCase kShownCases[] = {
    {1251, "\xD2\xE0\xE9\xEC\xF1", "Таймс"},
    {1251, "\xA8\xB8\xC0\xFF\x80\x90", "ЁёАяЂђ"},
    {1251, "\xD2\x98\xF1", "Т\\x98с"},  // 0x98 is the one byte CP1251 leaves undefined
    {1250, "\x8A\x9A\xA3\xB3\xC8\xE8\xF8", "ŠšŁłČčř"},
    {1250, "\x81", "\\x81"},
    {1252, "\x80\x9F\xE9\xDF", "€Ÿéß"},
    {1252, "\x81\x8D\x8F\x90\x9D", "\\x81\\x8d\\x8f\\x90\\x9d"},
    {1253, "\xC1\xE8\xDE\xED\xE1\xD3\xF2", "ΑθήναΣς"},
    {1253, "\xAA", "\\xaa"},
    {1254, "\xD0\xF0\xDD\xFD\xDE\xFE", "ĞğİıŞş"},
    {1255, "\xF9\xEC\xE5\xED\xA4", "שלום₪"},
    {1255, "\xD9", "\\xd9"},
    {1256, "\xC7\xE1\xDA\xD1\xC8\xED\xC9\x81", "العربيةپ"},
    {1257, "\xC0\xE0\xD0\xF0", "ĄąŠš"},
    {1257, "\xA1", "\\xa1"},
    {1258, "\xC3\xE3\xD5\xF5\xDD\xFD", "ĂăƠơƯư"},
    // A combining mark stays one: each character is read apart, never composed.
    {1258, "a\xCC", "a\xCC\x80"},
    {874, "\xA1\xD2\xC3\x80", "การ€"},
    {874, "\xDB", "\\xdb"},
    {932, "\x93\xFA\x96\x7B\x82\xA0\xB1", "日本あｱ"},
    // A trail byte that is ASCII belongs to its lead byte.
    {932, "\x83\x5C", "ソ"},
    {932, "\x93\xFA\x93", "日\\x93"},  // a lead byte at the end
    {932,
     "\x81\x7F"
     "A",
     "\\x81\\x7fA"},  // a lead byte whose trail cannot follow it
    {932, "\xA0", "\\xa0"},
    // Written back elsewhere: the code page's Roman numeral one is 0x8754, not this IBM twin.
    {932, "\xFA\x4A", "\\xfaJ"},
    {936, "\xC4\xE3\xBA\xC3\x80", "你好€"},
    {949, "\xC7\xD1\xB1\xDB", "한글"},
    {950, "\xA4\xA4\xA4\xE5", "中文"},
    {1361, "\xD0\x65\x8B\x69", "한글"},
    // The rest keeps the escapes: '\' doubled, controls as \xHH, so that \xHH
    // always means an undecoded byte.
    {1251, "\xD2\\x98", "Т\\\\x98"},
    {1251,
     "\xD2\t\x7F"
     "A",
     "Т\\x09\\x7fA"},
    {1251, "", ""},
};

TEST_F(CodePageTest, ShowsEachCodePagesLettersAndEscapesTheRest) {
  for (const ShownCase& c : kShownCases) {
    Use(FaceEncoding::Mode::OnePage, c.Page);
    EXPECT_EQ(Shown(c.Face, kDefault), c.Shown) << "code page " << c.Page << ": " << c.Shown;
  }
}

TEST_F(CodePageTest, AutoReadsEachRecordInItsCharsetsPage) {
  Use(FaceEncoding::Mode::ByCharset);
  const std::string face = "\xD2\xE0\xE9\xEC\xF1";
  EXPECT_EQ(Shown(face, kRussian), "Таймс");
  EXPECT_EQ(Shown(face, kAnsi), "Òàéìñ");
  EXPECT_EQ(Shown(face, kDefault), "\\xd2\\xe0\\xe9\\xec\\xf1");
  EXPECT_EQ(Shown("\x93\xFA", kShiftJis), "日");
  EXPECT_EQ(Shown("\x93\xFA", 2), "\\x93\\xfa");  // SYMBOL_CHARSET
  EXPECT_EQ(Shown("\xE9", 255), "\\xe9");         // OEM_CHARSET
}

TEST_F(CodePageTest, NamesCodePagesAsDocumented) {
  struct NameCase {
    const char* Text;
    bool Known;
    FaceEncoding::Mode Mode;
    unsigned Page;
  };
  const NameCase cases[] = {
      {"cp1251", true, FaceEncoding::Mode::OnePage, 1251},
      {"Windows-1251", true, FaceEncoding::Mode::OnePage, 1251},
      {"1251", true, FaceEncoding::Mode::OnePage, 1251},
      {"CP932", true, FaceEncoding::Mode::OnePage, 932},
      {"windows-874", true, FaceEncoding::Mode::OnePage, 874},
      {"AUTO", true, FaceEncoding::Mode::ByCharset, 0},
      {"cp1259", false, {}, 0},
      {"cp437", false, {}, 0},
      {"utf-8", false, {}, 0},
      {"cpwindows-1251", false, {}, 0},
      {"cp", false, {}, 0},
      {"", false, {}, 0},
  };
  for (const NameCase& c : cases) {
    FaceEncoding encoding;
    std::string error;
    EXPECT_EQ(ParseFaceEncoding(c.Text, encoding, error), c.Known) << c.Text;
    EXPECT_EQ(error.empty(), c.Known) << c.Text;
    if (c.Known) {
      EXPECT_EQ(encoding.Kind, c.Mode) << c.Text;
      EXPECT_EQ(encoding.CodePage, c.Page) << c.Text;
    }
  }
}

TEST_F(CodePageTest, GivenFacesMatchAsTextOrAsBytes) {
  const std::string record = "\xD2\xE0\xE9\xEC\xF1";
  const std::vector<std::string> none;
  const std::vector<std::string> text = {"Таймс"};
  const std::vector<std::string> bytes = {record};
  Use(FaceEncoding::Mode::Bytes);
  EXPECT_FALSE(FacesChoose(text, none, record, kRussian));
  EXPECT_TRUE(FacesChoose(bytes, none, record, kRussian));

  Use(FaceEncoding::Mode::OnePage, 1251);
  EXPECT_TRUE(FacesChoose(text, none, record, kRussian));
  EXPECT_TRUE(FacesChoose(bytes, none, record, kRussian));
  EXPECT_FALSE(FacesChoose(none, text, record, kRussian));
  EXPECT_FALSE(FacesChoose({"Тайм"}, none, record, kRussian));
  // A row's face given back, an undecoded byte and a backslash in it, names its record alone.
  const std::string odd = "\xD2\x98\\";
  const std::optional<std::string> given =
      UnescapedText(Shown(odd, kRussian), kFaceEscapes, UnescapedBytes::Taken);
  ASSERT_TRUE(given.has_value());
  EXPECT_TRUE(FacesChoose({*given}, none, odd, kRussian));
  EXPECT_FALSE(FacesChoose({*given}, none, "\xD2\\x98\\\\", kRussian));

  Use(FaceEncoding::Mode::ByCharset);
  EXPECT_TRUE(FacesChoose(text, none, record, kRussian));
  EXPECT_FALSE(FacesChoose(text, none, record, kAnsi));
  EXPECT_TRUE(FacesChoose({"Òàéìñ"}, none, record, kAnsi));
  EXPECT_TRUE(FacesChoose(bytes, none, record, kDefault));
}

TEST_F(CodePageTest, JsonAddsTheTextOnlyWhereEveryByteDecodes) {
  std::string line;
  AppendJsonFaceText(line, "\xD2\xE0\xE9\xEC\xF1", kRussian);
  EXPECT_EQ(line, "");  // without -E the objects stay as they were

  Use(FaceEncoding::Mode::ByCharset);
  const struct {
    std::string Face;
    std::uint8_t Charset;
    std::string Fields;
  } cases[] = {
      {"\xD2\xE0\xE9\xEC\xF1", kRussian, R"(,"code_page":1251,"face_decoded":"Таймс")"},
      {"\xD2\"\\\t", kRussian, R"(,"code_page":1251,"face_decoded":"Т\"\\\t")"},
      {"\xD2\x98", kRussian, R"(,"code_page":1251,"face_decoded":null)"},
      {"\x93\xFA\x93", kShiftJis, R"(,"code_page":932,"face_decoded":null)"},
      {"Arial", kDefault, R"(,"code_page":null,"face_decoded":null)"},
  };
  for (const auto& c : cases) {
    line.clear();
    AppendJsonFaceText(line, c.Face, c.Charset);
    EXPECT_EQ(line, c.Fields);
  }
}

TEST_F(CodePageTest, HintsAtTheCodePageOnlyWhenATypedFaceMatchedNothingAsBytes) {
  const std::string record = "\xD2\xE0\xE9\xEC\xF1";
  const std::vector<std::string> typed = {"Arial", "Таймс"};
  Use(FaceEncoding::Mode::Bytes);
  bool named = false;
  EXPECT_FALSE(FacesChoose(typed, {}, record, kRussian, named));
  EXPECT_FALSE(named);
  EXPECT_EQ(
      UnmatchedFaceHint(typed, named),
      "no face matched 'Таймс'; faces are compared as bytes: give -E cp1251 (or -E auto) to match faces in "
      "their code page");
  EXPECT_EQ(UnmatchedFaceHint({"Arial"}, false), "");
  EXPECT_EQ(UnmatchedFaceHint({record}, false), "");  // bytes that are no UTF-8: compared as given
  // Named by a --face, though --skip-face leaves it: a face matched in the run.
  EXPECT_FALSE(FacesChoose({"Arial", record}, {record}, record, kRussian, named));
  EXPECT_TRUE(named);
  EXPECT_EQ(UnmatchedFaceHint(typed, named), "");

  Use(FaceEncoding::Mode::OnePage, 1251);
  EXPECT_EQ(UnmatchedFaceHint(typed, false), "");
}

}  // namespace
}  // namespace glyphwright::cli
