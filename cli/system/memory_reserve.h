// Memory held back for the end of a run: the first allocation the system
// refuses frees it and is then made, so that a run that meets its limit
// begins no other file but finishes, and tells, the files it began.
#pragma once

#include <cstddef>

namespace glyphwright::cli {

// Address space a run finishes its files in: a dense file's window of rows and changes.
inline constexpr std::size_t kMemoryReserveBytes = std::size_t{32} << 20;

// From main, once: holds the reserve and installs the handler that frees it.
void HoldMemoryReserve();

// Whether an allocation was refused since: the run must begin no other file.
bool MemoryRanOut();

}  // namespace glyphwright::cli
