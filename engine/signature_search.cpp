#include "signature_search.h"

#include <cstring>

#include "font_record.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace glyphwright {
namespace {

constexpr std::size_t kLastSignatureIndex = kSignatureSize - 1;

bool SignatureAt(const std::uint8_t* data, std::size_t p) {
  return std::memcmp(data + p, FontRecordSignature.data(), kSignatureSize) == 0;
}

}  // namespace

std::size_t FindSignature(const std::uint8_t* data, std::size_t from, std::size_t size) {
  if (size < kSignatureSize) return size;
  const std::size_t last = size - kSignatureSize;  // the last index a signature can start at
  std::size_t p = from;
#if defined(__SSE2__)
  // Filter on the first and the last signature byte together (both rare, unlike
  // zero), then confirm the four bytes. Unaligned loads: the stack and the
  // buffer may be aligned to four bytes only on 32-bit Windows.
  constexpr std::size_t kLanes = 16;
  const __m128i first = _mm_set1_epi8(static_cast<char>(FontRecordSignature[0]));
  const __m128i lastByte = _mm_set1_epi8(static_cast<char>(FontRecordSignature[kLastSignatureIndex]));
  while (p + kLastSignatureIndex + kLanes <= size) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
    const __m128i tail =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + kLastSignatureIndex));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(tail, lastByte))));
    while (mask != 0) {
      const std::size_t candidate = p + static_cast<std::size_t>(__builtin_ctz(mask));
      if (SignatureAt(data, candidate)) return candidate;
      mask &= mask - 1;
    }
    p += kLanes;
  }
#endif
  for (; p <= last; ++p) {
    const void* hit = std::memchr(data + p, FontRecordSignature[0], last + 1 - p);
    if (hit == nullptr) break;
    p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
    if (SignatureAt(data, p)) return p;
  }
  return size;
}

}  // namespace glyphwright
