// The allocation-failure sweep: run n (n = 0, 1, 2, ...) fails the n-th
// allocation the calling thread asks for while the task runs, and the run
// is checked; the sweep ends with the first run the failure did not reach,
// which is the run with every allocation the task makes.
//
//   int n = Test_AllocSweep([&] { return Make(); },
//                           [&](int n, bool hit, Thing* t) { ... },
//                           {.heap = heap});
//
// The task may take the run's n. Its result, if it has one, is handed to
// the check after the failure is disarmed (so the check allocates freely).
// The check may return false to end the sweep early; a fatal failure
// (ASSERT_*) in it also ends the sweep, as does options.until turning true.
// With a heap given, every run must also leave that heap's free total as it
// was before the first run and the heap sound. Returns the n of the last
// run. The sweep allocates nothing of its own (a gtest trace would land in a
// test heap the caller has pushed): the failures it reports name their n.
#pragma once

#include <gtest/gtest.h>
#include <type_traits>
#include <utility>

#include "host/types.h"

struct Heap;

struct AllocSweepOptions {
  Heap* heap = nullptr;         // checked for leaks and soundness after each run
  int limit = 100000;           // runs at most
  const bool* until = nullptr;  // when given, the sweep also ends once it is true
};

namespace allocsweep {

// Arms the failure for run n.
void Arm(int n);
// Disarms it; whether it happened.
bool Disarm();
// The heap's free total (0 without a heap).
u32 Free(Heap* heap);
// Expects the heap back at its free total and sound; false when it is not.
bool HeapIsBack(Heap* heap, u32 free, int n);

// The task, given the run's n when it takes one.
template <class Task>
decltype(auto) Run(Task& task, int n) {
  if constexpr (std::is_invocable_v<Task&, int>) {
    return task(n);
  } else {
    return task();
  }
}

template <class Check, class... Args>
bool Call(Check& check, Args&&... args) {
  if constexpr (std::is_void_v<std::invoke_result_t<Check&, Args...>>) {
    check(std::forward<Args>(args)...);
    return true;
  } else {
    return check(std::forward<Args>(args)...);
  }
}

}  // namespace allocsweep

template <class Task, class Check>
int Test_AllocSweep(Task task, Check check, AllocSweepOptions options = {}) {
  const u32 free = allocsweep::Free(options.heap);
  for (int n = 0;; n++) {
    bool hit, more;
    allocsweep::Arm(n);
    if constexpr (std::is_void_v<decltype(allocsweep::Run(task, n))>) {
      allocsweep::Run(task, n);
      hit = allocsweep::Disarm();
      more = allocsweep::Call(check, n, hit);
    } else {
      auto result = allocsweep::Run(task, n);
      hit = allocsweep::Disarm();
      more = allocsweep::Call(check, n, hit, result);
    }
    if (testing::Test::HasFatalFailure()) return n;
    if (options.heap && !allocsweep::HeapIsBack(options.heap, free, n)) return n;
    if (!more || !hit || n + 1 >= options.limit || (options.until && *options.until)) return n;
  }
}
