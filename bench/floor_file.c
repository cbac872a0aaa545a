// The floor of `glyphwright-cli scan -j 1 FILE`: one thread gets every byte
// of the file and counts its records, nothing more.
//   floor_file --read FILE   4 MiB windows by pread, each 3 bytes longer
//                            so that a signature across two is found once
//   floor_file --map FILE    one mapping of the whole file, populated by the
//                            kernel in one call instead of fault by fault
//   floor_file -j N --read FILE   the same windows shared out among N threads
//                            (the floor of `scan -j N`)
// Prints "records R".
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "floor_search.h"

enum { kWindowSize = 4 << 20, kOverlap = kFloorSignatureLength - 1, kPageSize = 4096, kMostThreads = 1024 };

static int Failed(const char* path, const char* what) {
  fprintf(stderr, "floor_file: %s: %s: %s\n", path, what, strerror(errno));
  return 1;
}

// The windows the threads take in turn, by number.
static atomic_ullong nextWindow;

static int CountByReads(int descriptor, const char* path, unsigned long long size,
                        unsigned long long* records) {
  void* buffer = NULL;
  if (posix_memalign(&buffer, kPageSize, kWindowSize + kOverlap) != 0) return Failed(path, "allocate");
  unsigned char* window = buffer;
  for (unsigned long long start = kWindowSize * atomic_fetch_add(&nextWindow, 1); start < size;
       start = kWindowSize * atomic_fetch_add(&nextWindow, 1)) {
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

typedef struct Reader {
  pthread_t Thread;
  int Descriptor;
  const char* Path;
  unsigned long long Size;
  unsigned long long Records;
  int Status;
} Reader;

static void* ReadShare(void* argument) {
  Reader* reader = argument;
  reader->Status = CountByReads(reader->Descriptor, reader->Path, reader->Size, &reader->Records);
  return NULL;
}

int main(int argc, char** argv) {
  unsigned long threads = 1;
  int first = 1;
  if (argc > 2 && strcmp(argv[1], "-j") == 0) {
    threads = strtoul(argv[2], NULL, 10);
    first = 3;
  }
  const int byReads = argc == first + 2 && strcmp(argv[first], "--read") == 0;
  if (argc != first + 2 || (!byReads && strcmp(argv[first], "--map") != 0) || threads == 0 ||
      threads > kMostThreads || (threads > 1 && !byReads)) {
    fputs("usage: floor_file [-j N] --read FILE | floor_file --map FILE\n", stderr);
    return 2;
  }
  const char* path = argv[first + 1];
  const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return Failed(path, "open");
  struct stat info;
  if (fstat(descriptor, &info) != 0) return Failed(path, "stat");
  const unsigned long long size = (unsigned long long)info.st_size;
  unsigned long long records = 0;
  int status = 0;
  if (threads > 1) {
    Reader* readers = calloc(threads, sizeof *readers);
    if (readers == NULL) return Failed(path, "allocate");
    unsigned long started = 0;
    for (; started < threads; ++started) {
      readers[started] = (Reader){0, descriptor, path, size, 0, 0};
      if (pthread_create(&readers[started].Thread, NULL, ReadShare, &readers[started]) != 0) break;
    }
    for (unsigned long i = 0; i < started; ++i) {
      pthread_join(readers[i].Thread, NULL);
      records += readers[i].Records;
      status |= readers[i].Status;
    }
    if (started < threads) status = Failed(path, "start a thread");
    free(readers);
  } else {
    status = byReads ? CountByReads(descriptor, path, size, &records)
                     : CountByMapping(descriptor, path, size, &records);
  }
  close(descriptor);
  if (status == 0) printf("records %llu\n", records);
  return status;
}
