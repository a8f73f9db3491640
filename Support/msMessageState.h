// The message service's state, shared by its lookups and its setters (not for other callers).
//
// Language and fallback are process-wide per module: the transport library never sets them and so runs
// with language 0 and the fallback on. The "@0@"/"@1@" parameters belong to the calling thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace Messages::detail {

extern std::atomic<int32_t> g_language;
extern std::atomic<bool> g_fallback;

struct TMessageParams {
  std::string text[2];
};

// The calling thread's parameters.
[[nodiscard]] TMessageParams& ThreadMessageParams();

}  // namespace Messages::detail
