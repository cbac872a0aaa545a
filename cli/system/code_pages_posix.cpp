// The code pages through the C library's iconv (glibc's gconv modules).
#include <errno.h>
#include <iconv.h>

#include "code_pages.h"
#include "platform.h"

namespace glyphwright::cli {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
constexpr std::size_t kFailed = static_cast<std::size_t>(-1);

iconv_t AsConverter(void* handle) {
  return static_cast<iconv_t>(handle);
}

// Converts all of in, then flushes: CP1255 and CP1258 hold a base letter back
// for a combining mark that may follow. The state is reset for the next call.
int Convert(iconv_t converter, std::span<const std::uint8_t> in, std::span<char> out, std::size_t& written) {
  // iconv's input is not const in POSIX's signature; it is never written.
  char* from = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in.data()));
  std::size_t fromLeft = in.size();
  char* to = out.data();
  std::size_t toLeft = out.size();
  int error = 0;
  if (iconv(converter, &from, &fromLeft, &to, &toLeft) == kFailed) {
    error = errno;
  } else if (iconv(converter, nullptr, nullptr, &to, &toLeft) == kFailed) {
    error = errno;
  } else if (fromLeft != 0) {
    error = EILSEQ;
  }
  written = out.size() - toLeft;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  return error;
}

std::string IconvName(unsigned codePage) {
  return "CP" + std::to_string(codePage);
}

}  // namespace

CodePageConverter::CodePageConverter(unsigned codePage)
    : Decoder(iconv_open("UTF-8", IconvName(codePage).c_str())),
      Encoder(iconv_open(IconvName(codePage).c_str(), "UTF-8")) {
  if (AsConverter(Decoder) == kNoConverter || AsConverter(Encoder) == kNoConverter)
    Problem = "iconv has no converter for " + IconvName(codePage) + ": " +
              SystemReason(static_cast<SystemError>(errno));
}

CodePageConverter::~CodePageConverter() {
  if (AsConverter(Decoder) != kNoConverter) iconv_close(AsConverter(Decoder));
  if (AsConverter(Encoder) != kNoConverter) iconv_close(AsConverter(Encoder));
}

Decoded CodePageConverter::ToUtf8(std::span<const std::uint8_t> bytes,
                                  std::span<char, kLongestUtf8Character> utf8) {
  if (!Problem.empty()) return {};
  std::size_t written = 0;
  const int error = Convert(AsConverter(Decoder), bytes, utf8, written);
  if (error == EINVAL) return {DecodedKind::Incomplete, 0};
  if (error != 0 || written == 0) return {};
  return {DecodedKind::Character, written};
}

std::size_t CodePageConverter::FromUtf8(std::string_view character,
                                        std::span<std::uint8_t, kLongestCodePageCharacter> bytes) {
  if (!Problem.empty()) return 0;
  std::size_t written = 0;
  const auto* in = reinterpret_cast<const std::uint8_t*>(character.data());
  const int error = Convert(AsConverter(Encoder), {in, character.size()},
                            {reinterpret_cast<char*>(bytes.data()), bytes.size()}, written);
  return error == 0 ? written : 0;
}

}  // namespace glyphwright::cli
