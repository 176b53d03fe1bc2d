#pragma once
// Time-ordered UUIDs (version 7): 48 bits of Unix milliseconds, then random
// bits, in the canonical lower-case 8-4-4-4-12 text form.
#include <cstdint>
#include <string>

namespace app {

std::string generateUuidV7(std::int64_t unixMillis);

}  // namespace app
