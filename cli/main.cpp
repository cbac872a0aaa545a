// glyphwright-cli: the engine for batch work and for Linux.
#include <span>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "interrupts.h"
#include "memory_reserve.h"
#include "platform.h"
#include "threads.h"
#include "undo_log.h"

#ifndef GLYPHWRIGHT_VERSION
#define GLYPHWRIGHT_VERSION "unknown"
#endif

namespace glyphwright::cli {
namespace {

int RunCompanion(std::span<const Argument> arguments) {
  const ParsedCommandLine parsed = ParseCommandLine(arguments);
  if (!parsed.Error.empty()) {
    WriteAll(StandardStream::Error, "glyphwright-cli: " + parsed.Error + "\n" + kHelpHint + "\n");
    return kExitUsage;
  }
  switch (parsed.Command.Kind) {
    case CommandKind::Help:
      return WriteAll(StandardStream::Output, UsageText()) == 0 ? kExitOk : kExitFileFailed;
    case CommandKind::Version:
      return WriteAll(StandardStream::Output, "glyphwright-cli " GLYPHWRIGHT_VERSION "\n") == 0
                 ? kExitOk
                 : kExitFileFailed;
    case CommandKind::Scan:
      return RunScan(parsed.Command);
    case CommandKind::Rewrite:
      return RunRewrite(parsed.Command);
    case CommandKind::Undo:
      return RunUndo(*parsed.Command.Log, parsed.Command.DryRun,
                     [] { return FirstInterrupt().ExitCode != 0; });
  }
  return kExitUsage;
}

std::vector<Argument> ArgumentsOf(int argc, PathChar** argv) {
  std::vector<Argument> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back({argv[i], PathText(argv[i])});
  return arguments;
}

}  // namespace
}  // namespace glyphwright::cli

#ifdef _WIN32
// Wide arguments, so that a path outside the code page reaches the engine unchanged.
extern "C" int wmain(int argc, wchar_t** argv);
extern "C" int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  glyphwright::cli::ShareHeapsAmongThreads();
  // Before any other thread, so that every thread made after blocks the signals it takes.
  const glyphwright::cli::InterruptWatch interrupts;
  glyphwright::cli::HoldMemoryReserve();
  const std::vector<glyphwright::cli::Argument> arguments = glyphwright::cli::ArgumentsOf(argc, argv);
  return glyphwright::cli::RunCompanion(arguments);
}
