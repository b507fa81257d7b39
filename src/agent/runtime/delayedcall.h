#pragma once

#include <chrono>
#include <functional>

namespace kestrune {

// Runs `action` once on a background thread of its own after `delay`. For the few timed steps
// of stopping agent processes, which must happen whether or not any thread runs an event loop.
void runAfterDelay(std::chrono::milliseconds delay, std::function<void()> action);

} // namespace kestrune
