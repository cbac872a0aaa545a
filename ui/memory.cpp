// Allocation for the window program: the process heap, and exit code 203
// when it runs out. No exceptions, so the standard library's throwing
// allocator and its unwinder stay out of the executable.
#include <windows.h>

#include <cstddef>
#include <new>

#include "window_layer.h"

namespace {

void* Allocate(std::size_t size) {
  void* memory = HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size);
  if (memory == nullptr) glyphwright::ui::OutOfMemory();
  return memory;
}

void Release(void* memory) {
  if (memory != nullptr) HeapFree(GetProcessHeap(), 0, memory);
}

}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void operator delete(void* memory) noexcept {
  Release(memory);
}
void operator delete[](void* memory) noexcept {
  Release(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  Release(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  Release(memory);
}

extern "C" void __cxa_pure_virtual();
extern "C" void __cxa_pure_virtual() {
  glyphwright::ui::InternalFault();
}
