// Told how far a long operation has got; the engine never draws anything itself.
#pragma once

#include <cstdint>

namespace glyphwright {

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void OnProgress(std::uint64_t done, std::uint64_t total) = 0;
};

}  // namespace glyphwright
