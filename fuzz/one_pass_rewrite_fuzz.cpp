// Any bytes, any charset bytes, any slice size and thread count: the
// companion's one-pass rewrite of a real file must change exactly the charset
// bytes of the records the choice selects, to the new byte, and nothing else;
// a dry run must change nothing. The file lives in memory-backed /dev/shm.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "font_record.h"
#include "pipeline.h"

using namespace glyphwright;

namespace {

// The input's first bytes choose the run; the rest is the file.
constexpr std::size_t kChoiceSize = 4;
constexpr std::uint8_t kEveryCharsetFlag = 0x01;
constexpr std::uint8_t kDryRunFlag = 0x02;
constexpr std::uint8_t kManyThreadsFlag = 0x04;
constexpr unsigned kMaxSliceSize = 64;

std::vector<std::uint8_t> ReadBack(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    int c = 0;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(file);
  }
  return bytes;
}

// The file as a plain loop over its records says it must end up.
std::vector<std::uint8_t> Expected(const std::vector<std::uint8_t>& bytes, const CharsetChoice& choice) {
  std::vector<std::uint8_t> expected = bytes;
  for (std::size_t s = 1; s + kSignatureSize <= bytes.size(); ++s) {
    if (std::memcmp(bytes.data() + s, FontRecordSignature.data(), kSignatureSize) != 0) continue;
    if (choice.Selects(bytes[s - 1])) expected[s - 1] = choice.To;
  }
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kChoiceSize) return 0;
  const std::uint8_t flags = data[3];
  CharsetChoice choice{(flags & kEveryCharsetFlag) != 0, data[0], data[1]};
  const bool dryRun = (flags & kDryRunFlag) != 0;
  const std::vector<std::uint8_t> bytes(data + kChoiceSize, data + size);

  const std::string path = "/dev/shm/glyphwright-rewrite-fuzz-" + std::to_string(::getpid()) + ".bin";
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  } else {
    std::abort();
  }
  const std::string slice = std::to_string(1 + data[2] % kMaxSliceSize);
  ::setenv(cli::kSliceSizeVariable, slice.c_str(), 1);

  const std::string from = choice.EveryCharset ? "ALL" : std::to_string(choice.From);
  const std::string to = std::to_string(choice.To);
  std::vector<std::string> texts = {
      "rewrite", "--from", from, "--to", to, "-j", (flags & kManyThreadsFlag) ? "4" : "1"};
  if (dryRun) texts.push_back("--dry-run");
  texts.push_back(path);
  std::vector<cli::Argument> arguments;
  for (const std::string& text : texts) arguments.push_back({text.c_str(), text});
  const cli::ParsedCommandLine parsed = cli::ParseCommandLine(arguments);
  if (!parsed.Error.empty()) std::abort();
  if (cli::RunRewrite(parsed.Command) != cli::kExitOk) std::abort();

  const std::vector<std::uint8_t> after = ReadBack(path);
  std::remove(path.c_str());
  if (after != (dryRun ? bytes : Expected(bytes, choice))) std::abort();
  return 0;
}
