// A growable run of bytes that a worker fills and the printer writes out;
// kept and reused, so that a long run allocates only at its start.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace glyphwright::cli {

class TextBuffer {
 public:
  // Room for size more bytes at the pointer returned; Commit takes what was
  // written up to end.
  char* Reserve(std::size_t size) {
    if (Capacity - Used < size) Grow(Used + size);
    return Bytes.get() + Used;
  }
  void Commit(const char* end) { Used = static_cast<std::size_t>(end - Bytes.get()); }
  void Append(std::string_view text) {
    char* out = Reserve(text.size());
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    Used += text.size();
  }
  // Keeps the first size bytes.
  void Cut(std::size_t size) {
    if (size < Used) Used = size;
  }
  void Clear() { Used = 0; }
  // Empties it and frees storage larger than most bytes, so that a buffer
  // kept for reuse holds little once a large output has gone out.
  void ClearKeeping(std::size_t most) {
    Used = 0;
    if (Capacity > most) {
      Bytes.reset();
      Capacity = 0;
    }
  }
  std::size_t Size() const { return Used; }
  std::size_t Storage() const { return Capacity; }
  std::string_view View() const { return {Bytes.get(), Used}; }

 private:
  static constexpr std::size_t kFirstCapacity = 4096;

  void Grow(std::size_t needed) {
    std::size_t capacity = Capacity == 0 ? kFirstCapacity : Capacity;
    while (capacity < needed) capacity *= 2;
    std::unique_ptr<char[]> bytes(new char[capacity]);
    if (Used != 0) std::memcpy(bytes.get(), Bytes.get(), Used);
    Bytes = std::move(bytes);
    Capacity = capacity;
  }

  std::unique_ptr<char[]> Bytes;
  std::size_t Used = 0;
  std::size_t Capacity = 0;
};

}  // namespace glyphwright::cli
