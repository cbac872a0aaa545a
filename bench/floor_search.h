// The floors' search for the record signature: memchr for its first byte,
// then the other three compared. Plain on purpose; on the benchmark's files
// (a candidate every 256 bytes of random data) it runs at the speed of memory.
#ifndef GLYPHWRIGHT_BENCH_FLOOR_SEARCH_H_
#define GLYPHWRIGHT_BENCH_FLOOR_SEARCH_H_

#include <stddef.h>
#include <string.h>

enum { kFloorSignatureLength = 4 };
static const unsigned char kFloorSignature[kFloorSignatureLength] = {0x03, 0x02, 0x01, 0x22};

// The signatures that start at an index in [from, to) of the held bytes and
// end inside them. A caller whose bytes begin a file gives from >= 1: a
// signature there has no charset byte before it.
static inline unsigned long long FloorCountSignatures(const unsigned char* held, size_t heldLength,
                                                      size_t from, size_t to) {
  if (heldLength < kFloorSignatureLength) return 0;
  const size_t lastStart = heldLength - kFloorSignatureLength;
  if (to > lastStart + 1) to = lastStart + 1;
  unsigned long long found = 0;
  size_t at = from;
  while (at < to) {
    const unsigned char* hit = (const unsigned char*)memchr(held + at, kFloorSignature[0], to - at);
    if (hit == NULL) break;
    at = (size_t)(hit - held);
    if (memcmp(hit + 1, kFloorSignature + 1, kFloorSignatureLength - 1) == 0) ++found;
    ++at;
  }
  return found;
}

#endif  // GLYPHWRIGHT_BENCH_FLOOR_SEARCH_H_
