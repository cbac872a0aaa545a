#include "signature_search.h"

#include <algorithm>
#include <cstring>

#include "font_record.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace glyphwright {
namespace {

constexpr std::size_t kLastSignatureIndex = kSignatureSize - 1;

// Reads four bytes without a bounds check: the caller must know that p + 3 lies inside the data.
bool SignatureAt(const std::uint8_t* data, std::size_t p) {
  return std::memcmp(data + p, FontRecordSignature.data(), kSignatureSize) == 0;
}

// The portable search (SSE2 where the target has it).
std::size_t FindSignatureBaseline(const std::uint8_t* data, std::size_t from, std::size_t size) {
  if (size < kSignatureSize) return size;
  const std::size_t last = size - kSignatureSize;  // the last index a signature can start at
  std::size_t p = from;
#if defined(__SSE2__)
  // Filter on the first and the last signature byte together (both rare, unlike
  // zero), then confirm the four bytes. Unaligned loads: the stack and the
  // buffer may be aligned to four bytes only on 32-bit Windows.
  constexpr std::size_t kLanes = 16;
  constexpr std::size_t kStride = 4 * kLanes;  // one test of the mask per 64 bytes
  const __m128i first = _mm_set1_epi8(static_cast<char>(FontRecordSignature[0]));
  const __m128i lastByte = _mm_set1_epi8(static_cast<char>(FontRecordSignature[kLastSignatureIndex]));
  auto pairs = [&](std::size_t at) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + kLastSignatureIndex));
    return _mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(tail, lastByte));
  };
  auto lanes = [](__m128i pair) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(pair)));
  };
  while (p + kLastSignatureIndex + kStride <= size) {
    const __m128i pair0 = pairs(p);
    const __m128i pair1 = pairs(p + kLanes);
    const __m128i pair2 = pairs(p + 2 * kLanes);
    const __m128i pair3 = pairs(p + 3 * kLanes);
    const __m128i any = _mm_or_si128(_mm_or_si128(pair0, pair1), _mm_or_si128(pair2, pair3));
    if (_mm_movemask_epi8(any) != 0) {
      std::uint64_t mask =
          lanes(pair0) | lanes(pair1) << kLanes | lanes(pair2) << (2 * kLanes) | lanes(pair3) << (3 * kLanes);
      while (mask != 0) {
        const std::size_t candidate = p + static_cast<std::size_t>(__builtin_ctzll(mask));
        if (SignatureAt(data, candidate)) return candidate;
        mask &= mask - 1;
      }
    }
    p += kStride;
  }
  while (p + kLastSignatureIndex + kLanes <= size) {
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(pairs(p)));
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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define GLYPHWRIGHT_HAS_AVX2_SEARCH 1
// The same filter over 32-byte lanes, for processors that have AVX2; the
// rest of the buffer is left to the baseline.
__attribute__((target("avx2"))) std::size_t FindSignatureAvx2(const std::uint8_t* data, std::size_t from,
                                                              std::size_t size) {
  constexpr std::size_t kLanes = 32;
  constexpr std::size_t kStride = 2 * kLanes;
  // For bytes that come from memory, not the cache: the core's own
  // prefetchers leave a tenth of its bandwidth unused, and asking for the
  // line a page ahead takes it. Never past the buffer's end.
  constexpr std::size_t kPrefetchDistance = std::size_t{4} << 10;
  const __m256i first = _mm256_set1_epi8(static_cast<char>(FontRecordSignature[0]));
  const __m256i lastByte = _mm256_set1_epi8(static_cast<char>(FontRecordSignature[kLastSignatureIndex]));
  auto pairs = [&](std::size_t at) __attribute__((target("avx2"))) {
    const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    const __m256i tail =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + kLastSignatureIndex));
    return _mm256_and_si256(_mm256_cmpeq_epi8(head, first), _mm256_cmpeq_epi8(tail, lastByte));
  };
  std::size_t p = from;
  while (p + kLastSignatureIndex + kStride <= size) {
    _mm_prefetch(reinterpret_cast<const char*>(data + std::min(p + kPrefetchDistance, size - 1)),
                 _MM_HINT_T0);
    const __m256i pair0 = pairs(p);
    const __m256i pair1 = pairs(p + kLanes);
    if (!_mm256_testz_si256(_mm256_or_si256(pair0, pair1), _mm256_or_si256(pair0, pair1))) {
      std::uint64_t mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(pair0)) |
                           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(pair1)))
                               << kLanes;
      while (mask != 0) {
        const std::size_t candidate = p + static_cast<std::size_t>(__builtin_ctzll(mask));
        if (SignatureAt(data, candidate)) return candidate;
        mask &= mask - 1;
      }
    }
    p += kStride;
  }
  return FindSignatureBaseline(data, p, size);
}
#endif

}  // namespace

std::size_t FindSignature(const std::uint8_t* data, std::size_t from, std::size_t size) {
#if defined(GLYPHWRIGHT_HAS_AVX2_SEARCH)
  // The processor is asked once, on the first call, and the answer is kept for later ones.
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  if (hasAvx2) return FindSignatureAvx2(data, from, size);
#endif
  return FindSignatureBaseline(data, from, size);
}

}  // namespace glyphwright
