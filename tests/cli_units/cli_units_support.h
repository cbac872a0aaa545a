// A scratch folder that the test works in (it is the current folder while
// the test runs), files built in it from short descriptions, and operands as
// the companion's command line would hand them over.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "byte_file.h"
#include "command_line.h"

namespace glyphwright::cli::testing {

using NativePath = std::basic_string<PathChar>;

// The platform's separator in a path written with '/'.
std::string Native(std::string path);

NativePath NativeFromUtf8(const std::string& text);

bool RunningAsRoot();

#ifndef _WIN32
// Whether a child ended as an uncaught SIGBUS ends a process: by the signal,
// or under AddressSanitizer, whose handler reports it, by an exit or abort.
bool BusErrorKills(int status);
#endif

// A fresh folder, current while the test runs, removed afterwards.
class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // "d:a/b" a folder, "f:a/x" an empty file, "f:a/x=text" a file with text,
  // "l:a/link>target" a symlink, "p:a/fifo" a FIFO, "s:a/socket" a socket.
  void Make(const std::vector<std::string>& descriptions);
  void WriteBytes(const std::string& path, const std::string& bytes);
  std::string ReadBytes(const std::string& path);

  std::filesystem::path Root;
  std::filesystem::path Previous;
};

// Arguments that stay where they are, as the command line's do.
class Operands {
 public:
  const Argument* Add(const std::string& utf8);
  std::vector<const Argument*> All() const;

 private:
  std::deque<NativePath> Raw;
  std::deque<Argument> Arguments;
};

}  // namespace glyphwright::cli::testing
