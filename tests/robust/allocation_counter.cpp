// Replacements of malloc, calloc, realloc, the aligned allocators, free and
// operator new/delete that forward to glibc's allocator and count the calls
// made while counting is on.
#include "allocation_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <new>

extern "C" {
// Calling these glibc entry points directly keeps the replacements below from calling themselves.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

// Both atomics are constant-initialised, so an allocation made before any constructor has run
// already finds them usable.
std::atomic<bool> counting{false};
std::atomic<long> calls{0};

// Runs inside every replacement, so it must not allocate itself, or it would recurse.
void note() {
  if (counting.load(std::memory_order_relaxed))
    calls.fetch_add(1, std::memory_order_relaxed);
}

void* allocate(std::size_t size) {
  note();
  // Going straight to glibc, not through malloc above, counts one new as one call. A size of 0
  // becomes 1 because operator new must return a non-null pointer.
  void* p = __libc_malloc(size ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace dorvane_test {

void start_counting_allocations() {
  // Zeroed before the switch goes on, so no call counted in the new window is wiped out.
  calls.store(0);
  counting.store(true);
}

long stop_counting_allocations() {
  counting.store(false);
  return calls.load();
}

}  // namespace dorvane_test

extern "C" {

void* malloc(std::size_t size) {
  note();
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  note();
  return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size) {
  note();
  return __libc_realloc(p, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
  note();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  note();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  note();
  void* p = __libc_memalign(alignment, size);
  // Failure is reported by the return value, and *out keeps its old content.
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

// A null pointer counts as a call too.
void free(void* p) {
  note();
  __libc_free(p);
}

}  // extern "C"

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The deletes have no note() of their own because free counts them: a new and delete pair adds 2.
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, std::size_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t) noexcept { free(p); }
