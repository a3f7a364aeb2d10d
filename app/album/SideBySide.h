#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// Runs `work(i)` for every i below `count`, shared among up to four threads:
// reading many files whole (digests, copies) goes faster side by side on
// the disks and CPUs of a desktop. Each call writes only what belongs to its
// own i. Every thread has ended when it returns; what one of them threw is
// thrown again here, on the caller's thread.
template <typename Work>
void RunSideBySide(std::size_t count, const Work& work) {
  const std::size_t threads =
      std::min<std::size_t>(std::clamp(std::thread::hardware_concurrency(), 1U, 4U), count);
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::mutex lock;
  std::exception_ptr thrown;
  {
    std::vector<std::jthread> workers;
    workers.reserve(threads);
    for (std::size_t worker = 0; worker < threads; ++worker) {
      workers.emplace_back([&, worker] {
        try {
          for (std::size_t i = worker; i < count; i += threads) work(i);
        } catch (...) {
          const std::lock_guard guard(lock);
          if (!thrown) thrown = std::current_exception();
        }
      });
    }
  }
  if (thrown) std::rethrow_exception(thrown);
}
