#pragma once

#include "backends/codex/codexappservertransporting.h"

#include <memory>
#include <mutex>
#include <optional>

namespace kestrune {

// Whether any wrapper sharing it has injected its stale-turn rejection. Any thread.
class CodexSteerRecoveryProbe
{
public:
    bool didInjectSteerRejection() const;
    void markInjected();

private:
    mutable std::mutex m_lock;
    bool m_injectedSteerRejection = false;
};

// Forces the steering recovery path of the Codex backend for a live check: the real turn id is
// hidden behind a fixed placeholder, the first steer naming the placeholder is rejected with a
// stale-turn error that names the real id, and everything else passes through unchanged.
// Any thread: the two state fields are guarded by one lock, never held with the probe's.
class SteerRecoveryInjectingTransport final : public CodexAppServerTransporting
{
public:
    static QString placeholderTurnID()
    {
        return QStringLiteral("00000000-0000-4000-8000-0000000000ff");
    }

    SteerRecoveryInjectingTransport(std::shared_ptr<CodexAppServerTransporting> wrapped,
                                    std::shared_ptr<CodexSteerRecoveryProbe> probe);

    bool isRunning() const override { return m_wrapped->isRunning(); }
    std::optional<QString> debugLogPath() const override { return m_wrapped->debugLogPath(); }
    std::shared_ptr<SessionLifecycleLog> sessionLog() const override
    {
        return m_wrapped->sessionLog();
    }
    void setSessionLog(std::shared_ptr<SessionLifecycleLog> log) override
    {
        m_wrapped->setSessionLog(std::move(log));
    }
    // The wrapped transport keeps its own settings.
    qint64 maximumInboundMessageBytes() const override
    {
        return m_wrapped->maximumInboundMessageBytes();
    }
    void setMaximumInboundMessageBytes(qint64) override {}
    bool capturesPayloads() const override { return m_wrapped->capturesPayloads(); }
    void setCapturesPayloads(bool) override {}

    std::expected<void, AgentError> start(const CodexAppServerLaunch &launch,
                                          CodexAppServerHandlers handlers) override;
    CodexRPCResult request(const QString &method, const QJsonObject &params) override;
    CodexRPCSendResult notify(const QString &method, const QJsonObject &params) override
    {
        return m_wrapped->notify(method, params);
    }
    CodexRPCSendResult respond(const QString &id, const QJsonValue &result) override
    {
        return m_wrapped->respond(id, result);
    }
    CodexRPCSendResult respondError(const QString &id, int code, const QString &message) override
    {
        return m_wrapped->respondError(id, code, message);
    }
    void terminate() override { m_wrapped->terminate(); }

private:
    struct State
    {
        std::mutex lock; // guards the fields below
        std::optional<QString> realTurnID;
        bool didInject = false;
    };

    // The "turn" object's string "id" replaced by the placeholder, remembering the real one.
    static std::optional<QJsonObject> hidingTurnID(const QJsonObject &object, State &state);

    const std::shared_ptr<CodexAppServerTransporting> m_wrapped;
    const std::shared_ptr<CodexSteerRecoveryProbe> m_probe;
    // Shared with the replaced notification handler, which may outlive this object.
    const std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace kestrune
