// The floor of `glyphwright-cli scan -j 1 FILE`: one thread gets every byte
// of the file and counts its records, nothing more.
//   floor_file --read FILE   4 MiB windows by pread, each 3 bytes longer
//                            so that a signature across two is found once
//   floor_file --map FILE    one mapping of the whole file, populated by the
//                            kernel in one call instead of fault by fault
// Prints "records R".
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "floor_search.h"

enum { kWindowSize = 4 << 20, kOverlap = kFloorSignatureLength - 1, kPageSize = 4096 };

static int Failed(const char* path, const char* what) {
  fprintf(stderr, "floor_file: %s: %s: %s\n", path, what, strerror(errno));
  return 1;
}

static int CountByReads(int descriptor, const char* path, unsigned long long size,
                        unsigned long long* records) {
  void* buffer = NULL;
  if (posix_memalign(&buffer, kPageSize, kWindowSize + kOverlap) != 0) return Failed(path, "allocate");
  unsigned char* window = buffer;
  for (unsigned long long start = 0; start < size; start += kWindowSize) {
    size_t held = 0;
    while (held < kWindowSize + kOverlap) {
      const ssize_t got =
          pread(descriptor, window + held, kWindowSize + kOverlap - held, (off_t)(start + held));
      if (got < 0) {
        free(buffer);
        return Failed(path, "read");
      }
      if (got == 0) break;
      held += (size_t)got;
    }
    *records += FloorCountSignatures(window, held, start == 0 ? 1 : 0, kWindowSize);
  }
  free(buffer);
  return 0;
}

static int CountByMapping(int descriptor, const char* path, unsigned long long size,
                          unsigned long long* records) {
  if (size == 0) return 0;
  const unsigned char* bytes = mmap(NULL, size, PROT_READ, MAP_SHARED | MAP_POPULATE, descriptor, 0);
  if (bytes == MAP_FAILED) return Failed(path, "map");
  *records += FloorCountSignatures(bytes, size, 1, size);
  munmap((void*)bytes, size);
  return 0;
}

int main(int argc, char** argv) {
  const int byReads = argc == 3 && strcmp(argv[1], "--read") == 0;
  if (argc != 3 || (!byReads && strcmp(argv[1], "--map") != 0)) {
    fputs("usage: floor_file --read|--map FILE\n", stderr);
    return 2;
  }
  const char* path = argv[2];
  const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return Failed(path, "open");
  struct stat info;
  if (fstat(descriptor, &info) != 0) return Failed(path, "stat");
  unsigned long long records = 0;
  const int status = byReads ? CountByReads(descriptor, path, (unsigned long long)info.st_size, &records)
                             : CountByMapping(descriptor, path, (unsigned long long)info.st_size, &records);
  close(descriptor);
  if (status == 0) printf("records %llu\n", records);
  return status;
}
