#include "backends/codex/steerrecoveryinjectingtransport.h"

namespace kestrune {

bool CodexSteerRecoveryProbe::didInjectSteerRejection() const
{
    std::lock_guard lock(m_lock);
    return m_injectedSteerRejection;
}

void CodexSteerRecoveryProbe::markInjected()
{
    std::lock_guard lock(m_lock);
    m_injectedSteerRejection = true;
}

SteerRecoveryInjectingTransport::SteerRecoveryInjectingTransport(
    std::shared_ptr<CodexAppServerTransporting> wrapped,
    std::shared_ptr<CodexSteerRecoveryProbe> probe)
    : m_wrapped(std::move(wrapped))
    , m_probe(std::move(probe))
{
}

std::optional<QJsonObject> SteerRecoveryInjectingTransport::hidingTurnID(const QJsonObject &object,
                                                                         State &state)
{
    const QJsonValue turnValue = object.value(QStringLiteral("turn"));
    if (!turnValue.isObject())
        return std::nullopt;
    QJsonObject turn = turnValue.toObject();
    const QJsonValue id = turn.value(QStringLiteral("id"));
    if (!id.isString())
        return std::nullopt;
    {
        std::lock_guard lock(state.lock);
        state.realTurnID = id.toString();
    }
    turn.insert(QStringLiteral("id"), placeholderTurnID());
    QJsonObject hidden = object;
    hidden.insert(QStringLiteral("turn"), turn);
    return hidden;
}

std::expected<void, AgentError>
SteerRecoveryInjectingTransport::start(const CodexAppServerLaunch &launch,
                                       CodexAppServerHandlers handlers)
{
    const std::weak_ptr<State> weak = m_state;
    auto onNotification = std::move(handlers.onNotification);
    handlers.onNotification = [weak, onNotification](const QString &method,
                                                     const QJsonObject &params) {
        if (!onNotification)
            return;
        const std::shared_ptr<State> state = weak.lock();
        if (state && method == u"turn/started") {
            if (const std::optional<QJsonObject> hidden = hidingTurnID(params, *state)) {
                onNotification(method, *hidden);
                return;
            }
        }
        onNotification(method, params);
    };
    return m_wrapped->start(launch, std::move(handlers));
}

CodexRPCResult SteerRecoveryInjectingTransport::request(const QString &method,
                                                        const QJsonObject &params)
{
    if (method == u"turn/steer"
        && params.value(QStringLiteral("expectedTurnId")) == QJsonValue(placeholderTurnID())) {
        std::optional<QString> realTurnID;
        {
            std::lock_guard lock(m_state->lock);
            if (!m_state->didInject && m_state->realTurnID) {
                m_state->didInject = true;
                realTurnID = m_state->realTurnID;
            }
        }
        if (realTurnID) {
            m_probe->markInjected();
            return std::unexpected(CodexAppServerError::invalidStreamData(
                QStringLiteral("expected active turn id `") + placeholderTurnID()
                + QStringLiteral("` but found `") + *realTurnID + u'`'));
        }
    }
    CodexRPCResult result = m_wrapped->request(method, params);
    if (result && method == u"turn/start") {
        if (std::optional<QJsonObject> hidden = hidingTurnID(*result, *m_state))
            return *hidden;
    }
    return result;
}

} // namespace kestrune
