// Waiting in a test for what another thread or process brings about: the condition is
// polled until it holds or the time is up.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testwait {

// True once cond holds, polled every 2 ms for up to ms milliseconds.
inline bool WaitFor(const std::function<bool()>& cond, int ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace testwait
