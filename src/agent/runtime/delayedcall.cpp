#include "agent/runtime/delayedcall.h"

#include <thread>

namespace kestrune {

void runAfterDelay(std::chrono::milliseconds delay, std::function<void()> action)
{
    std::thread([delay, action = std::move(action)] {
        std::this_thread::sleep_for(delay);
        action();
    }).detach();
}

} // namespace kestrune
