#pragma once

#include <QCoroTask>

#include <expected>
#include <stop_token>

namespace kestrune {

enum class MCPServerError {
    startTimedOut, // the listener did not become ready in time
    failedToBind,  // the listener failed, was cancelled or has no port
    cancelled,     // the caller stopped the start
};

// What the coordinator drives: a server whose start() is called at most once.
class MCPServerRunning
{
public:
    virtual ~MCPServerRunning() = default;

    // The bound port. A stopped token cancels the listener and fails with cancelled.
    virtual QCoro::Task<std::expected<quint16, MCPServerError>> start(std::stop_token token) = 0;
    virtual void stop() = 0;
    virtual bool isReady() const = 0;
};

} // namespace kestrune
