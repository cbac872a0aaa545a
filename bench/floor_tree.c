// The floor of `glyphwright-cli scan -r` over a tree of small files: N
// threads walk it and read every regular file whole (openat, read, close),
// counting its records, and do nothing more: no order, no rows, no checks.
// With --rewrite BYTE, the floor of `rewrite -r`: each file opened for
// writing, BYTE written before each signature that lacks it (one pwrite a
// byte), and a file written to made durable (fsync) before it is closed.
//   floor_tree [-j N] [--rewrite BYTE] FOLDER...
// Prints "records R files F threads N". N defaults to the processors this process may
// use (CPU affinity and the cgroup's cpu.max), as the companion's -j does.
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "floor_search.h"

enum { kFirstBufferSize = 256 << 10, kMostThreads = 1024, kCgroupLineSize = 4096 };

// An open folder, kept open while an entry of it still waits to be opened.
typedef struct Folder {
  int Descriptor;
  atomic_int References;
} Folder;

typedef struct Entry {
  Folder* Parent;  // NULL: an operand, opened by its path
  char* Name;
  int IsFolder;
} Entry;

static struct {
  pthread_mutex_t Lock;
  pthread_cond_t Changed;
  Entry* Entries;
  size_t Count;
  size_t Capacity;
  unsigned Busy;  // threads holding an entry, which may add others
  unsigned long long Records;
  unsigned long long Files;
  unsigned Failures;
  int Rewrite;  // the byte to write, or -1: read only
} work = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, NULL, 0, 0, 0, 0, 0, 0, -1};

static void* Allocated(void* block) {
  if (block == NULL) {
    fputs("floor_tree: out of memory\n", stderr);
    exit(2);
  }
  return block;
}

static void Release(Folder* folder) {
  if (folder != NULL && atomic_fetch_sub(&folder->References, 1) == 1) {
    close(folder->Descriptor);
    free(folder);
  }
}

// Called with the lock held.
static void Push(Entry entry) {
  if (work.Count == work.Capacity) {
    work.Capacity = work.Capacity ? work.Capacity * 2 : 1024;
    work.Entries = Allocated(realloc(work.Entries, work.Capacity * sizeof *work.Entries));
  }
  work.Entries[work.Count++] = entry;
}

static void Fail(const Entry* entry, const char* what) {
  fprintf(stderr, "floor_tree: %s: %s: %s\n", entry->Name, what, strerror(errno));
  pthread_mutex_lock(&work.Lock);
  ++work.Failures;
  pthread_mutex_unlock(&work.Lock);
}

static int OpenEntry(const Entry* entry, int flags) {
  return entry->Parent ? openat(entry->Parent->Descriptor, entry->Name, flags) : open(entry->Name, flags);
}

// Its folders and regular files become entries, all added under one lock.
static void ListFolder(const Entry* entry) {
  const int descriptor = OpenEntry(entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) {
    Fail(entry, "open");
    return;
  }
  Folder* folder = Allocated(malloc(sizeof *folder));
  folder->Descriptor = descriptor;
  atomic_init(&folder->References, 1);  // the listing's own
  DIR* listing = fdopendir(dup(descriptor));
  if (listing == NULL) {
    Fail(entry, "list");
    Release(folder);
    return;
  }
  Entry* found = NULL;
  size_t count = 0, capacity = 0;
  const struct dirent* item;
  while ((item = readdir(listing)) != NULL) {
    if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0) continue;
    int isFolder = item->d_type == DT_DIR;
    if (item->d_type == DT_UNKNOWN) {
      struct stat info;
      if (fstatat(descriptor, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) continue;
      isFolder = S_ISDIR(info.st_mode);
    } else if (item->d_type != DT_DIR && item->d_type != DT_REG) {
      continue;
    }
    if (count == capacity) {
      capacity = capacity ? capacity * 2 : 64;
      found = Allocated(realloc(found, capacity * sizeof *found));
    }
    found[count++] = (Entry){folder, Allocated(strdup(item->d_name)), isFolder};
  }
  closedir(listing);
  atomic_fetch_add(&folder->References, (int)count);
  pthread_mutex_lock(&work.Lock);
  for (size_t i = 0; i < count; ++i) Push(found[i]);
  pthread_cond_broadcast(&work.Changed);
  pthread_mutex_unlock(&work.Lock);
  free(found);
  Release(folder);
}

// Writes the byte asked for before each signature that lacks it; whether any was written.
static int RewriteBeforeSignatures(int descriptor, const unsigned char* held, size_t length) {
  const unsigned char byte = (unsigned char)work.Rewrite;
  int wrote = 0;
  for (size_t at = 1; at + kFloorSignatureLength <= length; ++at) {
    const unsigned char* hit = (const unsigned char*)memchr(held + at, kFloorSignature[0], length - at);
    if (hit == NULL) break;
    at = (size_t)(hit - held);
    if (at + kFloorSignatureLength > length) break;
    if (memcmp(hit + 1, kFloorSignature + 1, kFloorSignatureLength - 1) != 0 || held[at - 1] == byte)
      continue;
    if (pwrite(descriptor, &byte, 1, (off_t)(at - 1)) == 1) wrote = 1;
  }
  return wrote;
}

// Read whole: a read that fills less than it asks for has met the end of a regular file.
static unsigned long long CountFileRecords(const Entry* entry, unsigned char** buffer, size_t* size) {
  const int descriptor = OpenEntry(entry, (work.Rewrite < 0 ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) {
    Fail(entry, "open");
    return 0;
  }
  size_t held = 0;
  for (;;) {
    if (held == *size) {
      *size *= 2;
      *buffer = Allocated(realloc(*buffer, *size));
    }
    const ssize_t got = read(descriptor, *buffer + held, *size - held);
    if (got < 0) {
      Fail(entry, "read");
      close(descriptor);
      return 0;
    }
    held += (size_t)got;
    if (held < *size) break;
  }
  const unsigned long long records = FloorCountSignatures(*buffer, held, 1, held);
  if (work.Rewrite >= 0 && RewriteBeforeSignatures(descriptor, *buffer, held) && fsync(descriptor) != 0)
    Fail(entry, "fsync");
  close(descriptor);
  return records;
}

static void* Work(void* unused) {
  (void)unused;
  size_t size = kFirstBufferSize;
  unsigned char* buffer = Allocated(malloc(size));
  unsigned long long records = 0, files = 0;
  pthread_mutex_lock(&work.Lock);
  for (;;) {
    while (work.Count == 0 && work.Busy > 0) pthread_cond_wait(&work.Changed, &work.Lock);
    if (work.Count == 0) break;
    const Entry entry = work.Entries[--work.Count];
    ++work.Busy;
    pthread_mutex_unlock(&work.Lock);
    if (entry.IsFolder) {
      ListFolder(&entry);
    } else {
      records += CountFileRecords(&entry, &buffer, &size);
      ++files;
    }
    Release(entry.Parent);
    free(entry.Name);
    pthread_mutex_lock(&work.Lock);
    if (--work.Busy == 0 && work.Count == 0) pthread_cond_broadcast(&work.Changed);
  }
  work.Records += records;
  work.Files += files;
  pthread_mutex_unlock(&work.Lock);
  free(buffer);
  return NULL;
}

// cpu.max of the process's cgroup and those above it (cgroup v2): the
// tightest quota in processors, rounded up; 0 where none is set.
static unsigned CgroupProcessors(void) {
  FILE* groups = fopen("/proc/self/cgroup", "r");
  if (groups == NULL) return 0;
  char line[kCgroupLineSize], path[kCgroupLineSize] = "";
  while (fgets(line, sizeof line, groups) != NULL)
    if (strncmp(line, "0::", 3) == 0) snprintf(path, sizeof path, "%s", line + 3);
  fclose(groups);
  path[strcspn(path, "\n")] = '\0';
  unsigned tightest = 0;
  for (;;) {
    size_t length = strlen(path);
    while (length > 0 && path[length - 1] == '/') path[--length] = '\0';
    char file[kCgroupLineSize + 32];
    snprintf(file, sizeof file, "/sys/fs/cgroup%s/cpu.max", path);
    FILE* limit = fopen(file, "r");
    if (limit != NULL) {
      char quota[32];
      unsigned long long period = 0;
      if (fscanf(limit, "%31s %llu", quota, &period) == 2 && period != 0 && strcmp(quota, "max") != 0) {
        const unsigned long long allowed = strtoull(quota, NULL, 10);
        unsigned processors = (unsigned)((allowed + period - 1) / period);
        if (processors == 0) processors = 1;
        if (tightest == 0 || processors < tightest) tightest = processors;
      }
      fclose(limit);
    }
    if (length == 0) break;
    *strrchr(path, '/') = '\0';
  }
  return tightest;
}

static unsigned UsableProcessors(void) {
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  unsigned usable = online > 0 ? (unsigned)online : 1;
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0 && CPU_COUNT(&mask) > 0)
    usable = (unsigned)CPU_COUNT(&mask);
  const unsigned quota = CgroupProcessors();
  return quota != 0 && quota < usable ? quota : usable;
}

int main(int argc, char** argv) {
  unsigned threads = 0;
  int first = 1;
  int bad = 0;
  if (argc > first + 1 && strcmp(argv[first], "-j") == 0) {
    threads = (unsigned)strtoul(argv[first + 1], NULL, 10);
    bad = threads == 0 || threads > kMostThreads;
    first += 2;
  }
  if (argc > first + 1 && strcmp(argv[first], "--rewrite") == 0) {
    const unsigned long byte = strtoul(argv[first + 1], NULL, 0);
    bad = bad || byte > 0xFF;
    work.Rewrite = (int)byte;
    first += 2;
  }
  if (first >= argc || bad) {
    fputs("usage: floor_tree [-j N] [--rewrite BYTE] FOLDER...\n", stderr);
    return 2;
  }
  if (threads == 0) threads = UsableProcessors();
  for (int i = first; i < argc; ++i) Push((Entry){NULL, Allocated(strdup(argv[i])), 1});
  pthread_t* workers = Allocated(calloc(threads, sizeof *workers));
  for (unsigned i = 0; i < threads; ++i) {
    const int status = pthread_create(&workers[i], NULL, Work, NULL);
    if (status != 0) {
      fprintf(stderr, "floor_tree: cannot start a thread: %s\n", strerror(status));
      return 2;
    }
  }
  for (unsigned i = 0; i < threads; ++i) pthread_join(workers[i], NULL);
  free(workers);
  free(work.Entries);
  printf("records %llu files %llu threads %u\n", work.Records, work.Files, threads);
  return work.Failures ? 1 : 0;
}
