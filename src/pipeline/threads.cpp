/*
 * Turns a requested worker count into the number to run with, and words the accepted range for
 * messages.
 */
#include "pipeline/threads.h"

#include <thread>

namespace detoken_pipeline {

std::optional<unsigned> ResolveThreads(long long requested) {
  if (requested < 0 || requested > kMaxThreads) return std::nullopt;
  if (requested == 0) {
    const unsigned cores = std::thread::hardware_concurrency();
    // The standard lets hardware_concurrency return 0 when the count is unknown.
    if (cores == 0) return 1u;
    return cores > kMaxThreads ? static_cast<unsigned>(kMaxThreads) : cores;
  }
  return static_cast<unsigned>(requested);
}

std::string ThreadCountRange() { return "0 to " + std::to_string(kMaxThreads); }

}  // namespace detoken_pipeline
