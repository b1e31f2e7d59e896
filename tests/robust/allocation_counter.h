// Counts every call into the C allocator and operator new made while
// counting is switched on. The definitions in allocation_counter.cpp replace
// the program's malloc family, so they also see calls from libraries loaded
// later with dlopen.
#ifndef DORVANE_TEST_ALLOCATION_COUNTER_H
#define DORVANE_TEST_ALLOCATION_COUNTER_H

namespace dorvane_test {

void start_counting_allocations();
// Stops counting and returns the calls seen since the start.
long stop_counting_allocations();

}  // namespace dorvane_test

#endif  // DORVANE_TEST_ALLOCATION_COUNTER_H
