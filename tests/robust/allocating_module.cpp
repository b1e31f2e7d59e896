// A stand-in for a module that does allocate, loaded with dlopen like the
// real one, to show that the counter sees such calls. The calls go through
// volatile pointers and explicit operator calls, which the compiler may not
// elide.
#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" __attribute__((visibility("default"))) void allocate_a_little(
    std::size_t bytes) {
  void* (*volatile grab)(std::size_t) = std::malloc;
  void (*volatile release)(void*) = std::free;
  release(grab(bytes));
  ::operator delete(::operator new(bytes));
}
