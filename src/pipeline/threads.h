// The one thread rule of every door that runs the ordered pipeline: how a
// requested worker count becomes a real one, and how many blocks are in
// flight for it.
#ifndef DETOKEN_PIPELINE_THREADS_H_
#define DETOKEN_PIPELINE_THREADS_H_

#include <cstddef>
#include <optional>
#include <string>

namespace detoken_pipeline {

// The most workers a door accepts; more only adds blocks in flight.
constexpr long long kMaxThreads = 1024;

// 0 means one worker per core; 1 to kMaxThreads are taken as they are.
// Anything else is nullopt: the door reports ThreadCountRange().
std::optional<unsigned> ResolveThreads(long long requested);

// "0 to 1024": the accepted range, for the doors' messages.
std::string ThreadCountRange();

// Blocks in flight for that many workers: a few more than the workers, so
// that filling and draining never wait for a worker to free a block.
inline std::size_t InFlightBlocks(unsigned threads) { return static_cast<std::size_t>(threads) + 3; }

}  // namespace detoken_pipeline

#endif  // DETOKEN_PIPELINE_THREADS_H_
