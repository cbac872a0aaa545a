// The few C library functions that the compiler and the engine call, for the
// window program alone: with these it imports no C runtime DLL at all, whose
// import tables and call stubs cost more than the loops below. Every call
// here is on a few hundred bytes at most (a record's head, the bytes carried
// between two reads, the tail of a search), so plain byte loops serve.
// Built without loop-pattern rewriting: this memmove must not become a call
// to memmove.
#include <cstddef>

extern "C" {

void* memcpy(void* destination, const void* source, std::size_t size);
void* memmove(void* destination, const void* source, std::size_t size);
void* memset(void* destination, int value, std::size_t size);
int memcmp(const void* left, const void* right, std::size_t size);
void* memchr(const void* bytes, int value, std::size_t size);
std::size_t strlen(const char* text);
std::size_t wcslen(const wchar_t* text);

void* memcpy(void* destination, const void* source, std::size_t size) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  while (size-- > 0) *to++ = *from++;
  return destination;
}

void* memmove(void* destination, const void* source, std::size_t size) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  if (to <= from) return memcpy(destination, source, size);
  // Overlapping with the source below: from the end, so that no byte is overwritten before it is read.
  while (size-- > 0) to[size] = from[size];
  return destination;
}

void* memset(void* destination, int value, std::size_t size) {
  auto* to = static_cast<unsigned char*>(destination);
  while (size-- > 0) *to++ = static_cast<unsigned char>(value);
  return destination;
}

int memcmp(const void* left, const void* right, std::size_t size) {
  const auto* a = static_cast<const unsigned char*>(left);
  const auto* b = static_cast<const unsigned char*>(right);
  for (; size > 0; --size, ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* bytes, int value, std::size_t size) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  const auto wanted = static_cast<unsigned char>(value);
  for (; size > 0; --size, ++at) {
    if (*at == wanted) return const_cast<unsigned char*>(at);
  }
  return nullptr;
}

std::size_t strlen(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

std::size_t wcslen(const wchar_t* text) {
  std::size_t length = 0;
  while (text[length] != L'\0') ++length;
  return length;
}

}  // extern "C"
