#include "code_page.h"

#include <array>
#include <atomic>
#include <cstring>

#include "code_pages.h"
#include "decimal.h"
#include "escaped_text.h"
#include "font_record.h"
#include "json_text.h"
#include "threads.h"
#include "utf8.h"

namespace glyphwright::cli {
namespace {

constexpr unsigned kFirstHigh = 0x80;
constexpr std::size_t kHighBytes = 0x80;
constexpr std::size_t kTrailBytes = 0x100;
// Characters that would pass for another thing in a row: C1 controls (where
// a code page leaves a byte undefined, Windows often gives the C1 point) and
// the private use area (the end-user characters, which no two systems agree on).
constexpr char32_t kFirstShown = 0xA0;
constexpr char32_t kFirstPrivate = 0xE000;
constexpr char32_t kLastPrivate = 0xF8FF;
// A decoded character takes at most three bytes of UTF-8 per byte of the face.
constexpr std::size_t kMostTextPerByte = 3;

struct CharsetPage {
  std::uint8_t Charset;
  unsigned CodePage;
};

// The charset bytes -E auto reads in a code page, in the order the hint tries
// a typed face in: ANSI first, then the single-byte pages, then the DBCS ones.
constexpr CharsetPage kCharsetPages[] = {
    {0, 1252},   {204, 1251}, {238, 1250}, {161, 1253}, {162, 1254}, {177, 1255}, {178, 1256}, {186, 1257},
    {163, 1258}, {222, 874},  {128, 932},  {134, 936},  {129, 949},  {136, 950},  {130, 1361},
};
constexpr std::size_t kPageCount = std::size(kCharsetPages);

// One character of the code page as UTF-8; Size 0 where bytes show as \xHH.
struct Unit {
  std::uint8_t Size = 0;
  char Utf8[kLongestUtf8Character] = {};
};

// The bytes stand for one character that rows show: not ASCII (which always
// shows as itself), not a control or a private one, and the code page writes
// it back as these very bytes, so that a shown face reads back exactly.
Unit UnitOf(CodePageConverter& converter, std::span<const std::uint8_t> bytes, const Decoded& decoded,
            const std::array<char, kLongestUtf8Character>& utf8) {
  if (decoded.Kind != DecodedKind::Character) return {};
  const std::string_view text(utf8.data(), decoded.Size);
  if (text.empty()) return {};
  const Utf8Character character = Utf8At(text, 0);
  const char32_t point = character.Code;
  if (character.Length != text.size() || point < kFirstShown ||
      (point >= kFirstPrivate && point <= kLastPrivate))
    return {};
  std::array<std::uint8_t, kLongestCodePageCharacter> back{};
  const std::size_t backSize = converter.FromUtf8(text, back);
  if (backSize != bytes.size() || std::memcmp(back.data(), bytes.data(), backSize) != 0) return {};
  Unit unit;
  unit.Size = static_cast<std::uint8_t>(decoded.Size);
  std::memcpy(unit.Utf8, utf8.data(), decoded.Size);
  return unit;
}

class CodePage {
 public:
  explicit CodePage(unsigned number) : Number(number), Converter(number) {
    Failure = Converter.Failure();
    if (!Failure.empty()) return;
    for (std::size_t i = 0; i < kHighBytes; ++i) {
      const std::uint8_t byte[] = {static_cast<std::uint8_t>(kFirstHigh + i)};
      std::array<char, kLongestUtf8Character> utf8{};
      const Decoded decoded = Converter.ToUtf8(byte, utf8);
      Leads[i] = decoded.Kind == DecodedKind::Incomplete;
      Singles[i] = UnitOf(Converter, byte, decoded, utf8);
    }
  }
  ~CodePage() {
    for (std::atomic<Unit*>& row : Rows) delete[] row.load();
  }
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

  // The character at the start of bytes (whose first byte is 0x80 or above),
  // or nothing; used: the bytes it takes, or 1.
  const Unit* Find(const std::uint8_t* bytes, std::size_t size, std::size_t& used) {
    const std::size_t high = bytes[0] - kFirstHigh;
    used = 1;
    if (!Leads[high]) return Singles[high].Size != 0 ? &Singles[high] : nullptr;
    if (size < 2) return nullptr;
    const Unit& unit = Row(high)[bytes[1]];
    if (unit.Size == 0) return nullptr;
    used = 2;
    return &unit;
  }

  const unsigned Number;
  std::string Failure;

 private:
  // A lead byte's characters, asked of the system the first time a face holds
  // it: a page has up to 126 lead bytes, and a run meets few. The page's one
  // converter serves under a lock: one opened for each row would load and
  // unload the C library's module for it again and again.
  const Unit* Row(std::size_t high) {
    Unit* row = Rows[high].load(std::memory_order_acquire);
    if (row != nullptr) return row;
    const std::lock_guard<Mutex> hold(Making);
    row = Rows[high].load(std::memory_order_relaxed);
    if (row != nullptr) return row;
    row = new Unit[kTrailBytes];
    for (std::size_t trail = 0; trail < kTrailBytes; ++trail) {
      const std::uint8_t pair[] = {static_cast<std::uint8_t>(kFirstHigh + high),
                                   static_cast<std::uint8_t>(trail)};
      std::array<char, kLongestUtf8Character> utf8{};
      row[trail] = UnitOf(Converter, pair, Converter.ToUtf8(pair, utf8), utf8);
    }
    Rows[high].store(row, std::memory_order_release);
    return row;
  }

  CodePageConverter Converter;
  Mutex Making;
  Unit Singles[kHighBytes];
  bool Leads[kHighBytes] = {};
  std::atomic<Unit*> Rows[kHighBytes] = {};
};

// Set before a run's threads start, read by them. Plain arrays, so that the
// Windows program needs no guarded statics.
FaceEncoding gEncoding;
CodePage* gPages[kPageCount] = {};
CodePage* gPageOfCharset[256] = {};

const std::uint8_t* BytesOf(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

std::size_t AsciiRun(std::string_view face, std::size_t from) {
  // Eight bytes at a time: most faces are ASCII throughout.
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::size_t end = from;
  for (std::uint64_t word = 0; end + sizeof word <= face.size(); end += sizeof word) {
    std::memcpy(&word, face.data() + end, sizeof word);
    if ((word & kHighBits) != 0) break;
  }
  while (end < face.size() && static_cast<unsigned char>(face[end]) < kFirstHigh) ++end;
  return end - from;
}

// The face's text: each character the code page shows as its UTF-8, every
// other byte as it is. Returns whether every byte was shown as text; out has
// room for face.size() * kMostTextPerByte.
bool CopyText(CodePage& page, std::string_view face, char* out, std::size_t& size) {
  const char* start = out;
  bool whole = true;
  for (std::size_t i = 0; i < face.size();) {
    const std::size_t ascii = AsciiRun(face, i);
    std::memcpy(out, face.data() + i, ascii);
    out += ascii;
    i += ascii;
    if (i == face.size()) break;
    std::size_t used = 1;
    if (const Unit* unit = page.Find(BytesOf(face) + i, face.size() - i, used)) {
      std::memcpy(out, unit->Utf8, unit->Size);
      out += unit->Size;
    } else {
      *out++ = face[i];
      whole = false;
    }
    i += used;
  }
  size = static_cast<std::size_t>(out - start);
  return whole;
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsKnownPage(unsigned number) {
  for (const CharsetPage& entry : kCharsetPages) {
    if (entry.CodePage == number) return true;
  }
  return false;
}

bool HasHighByte(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= kFirstHigh) return true;
  }
  return false;
}

// Whether the code page has every character of the UTF-8 text.
bool PageHolds(unsigned number, std::string_view text) {
  CodePageConverter converter(number);
  if (!converter.Failure().empty()) return false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t size = Utf8At(text, i).Length;
    if (size == 0) return false;
    std::array<std::uint8_t, kLongestCodePageCharacter> bytes{};
    if (size > 1 && converter.FromUtf8(text.substr(i, size), bytes) == 0) return false;
    i += size;
  }
  return true;
}

}  // namespace

bool ParseFaceEncoding(std::string_view text, FaceEncoding& encoding, std::string& error) {
  std::string lower;
  for (const char c : text) lower += AsciiLower(c);
  if (lower == "auto") {
    encoding = {FaceEncoding::Mode::ByCharset, 0};
    return true;
  }
  std::string_view digits = lower;
  if (digits.starts_with("cp")) {
    digits.remove_prefix(2);
  } else if (digits.starts_with("windows-")) {
    digits.remove_prefix(8);
  }
  const std::optional<unsigned> number = ParseDecimal<unsigned>(digits);
  if (!number || !IsKnownPage(*number)) {
    error = "--encoding: not a code page this tool knows: '" + std::string(text) +
            "' (auto, or cpN, windows-N or N for N in 874, 932, 936, 949, 950, 1250 to 1258, 1361)";
    return false;
  }
  encoding = {FaceEncoding::Mode::OnePage, *number};
  return true;
}

unsigned CodePageOfCharset(std::uint8_t charset) {
  for (const CharsetPage& entry : kCharsetPages) {
    if (entry.Charset == charset) return entry.CodePage;
  }
  return 0;
}

std::vector<std::string> UseFaceEncoding(const FaceEncoding& encoding) {
  for (CodePage*& page : gPages) {
    delete page;
    page = nullptr;
  }
  for (CodePage*& page : gPageOfCharset) page = nullptr;
  gEncoding = encoding;
  std::vector<std::string> problems;
  for (std::size_t i = 0; i < kPageCount; ++i) {
    const CharsetPage& entry = kCharsetPages[i];
    const bool used = encoding.Kind == FaceEncoding::Mode::ByCharset ||
                      (encoding.Kind == FaceEncoding::Mode::OnePage && encoding.CodePage == entry.CodePage);
    if (!used) continue;
    gPages[i] = new CodePage(entry.CodePage);
    if (!gPages[i]->Failure.empty()) {
      problems.push_back("-E: " + gPages[i]->Failure + "; faces meant for code page " +
                         std::to_string(entry.CodePage) + " show as bytes");
      continue;
    }
    if (encoding.Kind == FaceEncoding::Mode::ByCharset) {
      gPageOfCharset[entry.Charset] = gPages[i];
    } else {
      for (CodePage*& page : gPageOfCharset) page = gPages[i];
    }
  }
  return problems;
}

char* CopyShownFace(char* out, std::string_view face, std::uint8_t charset) {
  CodePage* page = gPageOfCharset[charset];
  if (page == nullptr) return CopyEscaped(out, face, kFaceEscapes);
  for (std::size_t i = 0; i < face.size();) {
    if (static_cast<unsigned char>(face[i]) < kFirstHigh) {
      const std::size_t ascii = AsciiRun(face, i);
      out = CopyEscaped(out, face.substr(i, ascii), kFaceEscapes);
      i += ascii;
      continue;
    }
    std::size_t used = 1;
    if (const Unit* unit = page->Find(BytesOf(face) + i, face.size() - i, used)) {
      // Each byte has room for four: the whole unit is copied, its size kept.
      std::memcpy(out, unit->Utf8, kLongestUtf8Character);
      out += unit->Size;
    } else {
      out = CopyEscaped(out, face.substr(i, 1), kFaceEscapes);
    }
    i += used;
  }
  return out;
}

bool FacesChooseGiven(const std::vector<std::string>& faces, const std::vector<std::string>& skipped,
                      std::string_view face, std::uint8_t charset, bool& namedByFace) {
  // A given face matches the face's bytes, or its text as the row shows it
  // with its escapes read: what a row printed with -E reads back to.
  char text[kMaxFaceLength * kMostTextPerByte];
  std::string_view shown = face;
  CodePage* page = gPageOfCharset[charset];
  if (page != nullptr && face.size() <= kMaxFaceLength) {
    std::size_t size = 0;
    CopyText(*page, face, text, size);
    shown = {text, size};
  }
  const auto names = [&](const std::string& given) { return given == face || given == shown; };
  bool named = faces.empty();
  for (const std::string& given : faces) {
    if (names(given)) {
      named = true;
      namedByFace = true;
      break;
    }
  }
  if (!named) return false;
  for (const std::string& given : skipped) {
    if (names(given)) return false;
  }
  return true;
}

void AppendJsonFaceText(std::string& line, std::string_view face, std::uint8_t charset) {
  if (gEncoding.Kind == FaceEncoding::Mode::Bytes) return;
  CodePage* page = gPageOfCharset[charset];
  line += R"(,"code_page":)";
  line += page != nullptr ? std::to_string(page->Number) : "null";
  line += R"(,"face_decoded":)";
  char text[kMaxFaceLength * kMostTextPerByte];
  std::size_t size = 0;
  if (page != nullptr && face.size() <= kMaxFaceLength && CopyText(*page, face, text, size)) {
    AppendJsonString(line, {text, size});
  } else {
    line += "null";
  }
}

std::string UnmatchedFaceHint(const std::vector<std::string>& faces, bool anyNamed) {
  if (gEncoding.Kind != FaceEncoding::Mode::Bytes || anyNamed) return {};
  for (const std::string& face : faces) {
    if (!HasHighByte(face) || !IsUtf8(face)) continue;
    std::string hint =
        "no face matched '" + EscapedText(face, kPosixPathEscapes) + "'; faces are compared as bytes: give ";
    for (const CharsetPage& entry : kCharsetPages) {
      if (PageHolds(entry.CodePage, face))
        return hint + "-E cp" + std::to_string(entry.CodePage) +
               " (or -E auto) to match faces in their code page";
    }
    return hint + "-E with the faces' code page (or -E auto) to match faces as text";
  }
  return {};
}

}  // namespace glyphwright::cli
