#include "session/agentsession.h"

#include "agent/runtime/sessionlifecyclelog.h"

#include <QCoroFuture>

namespace kestrune {

namespace {

QString orNil(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("nil");
}

bool contains(const QList<AgentBackendStartSignature::Field> &fields,
              std::initializer_list<AgentBackendStartSignature::Field> wanted)
{
    for (const auto field : wanted) {
        if (fields.contains(field))
            return true;
    }
    return false;
}

} // namespace

AgentBackendStartSignature
AgentSession::signatureOf(const AgentBackendConfiguration &configuration) const
{
    return {m_backend->displayName(),
            m_sessionInfo.sessionID,
            configuration.mcpServerURL,
            configuration.mcpBridgeExecutablePath,
            configuration.model,
            configuration.effort,
            configuration.permissionMode,
            configuration.systemPromptAppend};
}

QMap<QString, QString> AgentSession::configureLogFields(
    const AgentBackendConfiguration &configuration,
    const QList<AgentBackendStartSignature::Field> &changedFields) const
{
    // The tool-server URL carries its token, so only its presence is logged.
    QMap<QString, QString> fields{
        {QStringLiteral("backend"), m_backend->displayName()},
        {QStringLiteral("sessionID"), orNil(m_sessionInfo.sessionID)},
        {QStringLiteral("model"), orNil(configuration.model)},
        {QStringLiteral("effort"), orNil(configuration.effort)},
        {QStringLiteral("permission"), orNil(configuration.permissionMode)},
        {QStringLiteral("mcpServerURL"),
         configuration.mcpServerURL ? QStringLiteral("set") : QStringLiteral("nil")},
        {QStringLiteral("dynamicTools"), QString::number(configuration.dynamicTools.size())},
        {QStringLiteral("systemPromptLength"),
         QString::number(configuration.systemPromptAppend.value_or(QString()).size())},
    };
    if (!changedFields.isEmpty()) {
        QStringList names;
        for (const auto field : changedFields)
            names.append(toRawValue(field));
        fields.insert(QStringLiteral("changedFields"), names.join(u','));
    }
    return fields;
}

bool AgentSession::sessionCommandMatchesCurrentSession(
    const std::optional<QString> &expectedSessionID, const QString &operation)
{
    if (expectedSessionID == m_sessionInfo.sessionID)
        return true;
    logEvent(QStringLiteral("session-command-skipped"),
             {{QStringLiteral("operation"), operation},
              {QStringLiteral("expectedSessionID"), orNil(expectedSessionID)},
              {QStringLiteral("currentSessionID"), orNil(m_sessionInfo.sessionID)}});
    return false;
}

bool AgentSession::canPresentMCPInteraction() const
{
    return !isWaitingOnUser();
}

void AgentSession::deferConfigurationUntilHumanInteractionResolves(
    AgentBackendConfiguration configuration, const QString &operation,
    const std::optional<QString> &reason)
{
    QMap<QString, QString> fields = configureLogFields(configuration, {});
    fields.insert(QStringLiteral("operation"), operation);
    if (reason)
        fields.insert(QStringLiteral("reason"), *reason);
    m_deferredConfigurationWhileAwaitingHumanInteraction = std::move(configuration);
    logEvent(QStringLiteral("configure-deferred-for-human-interaction"), fields);
}

void AgentSession::applyConfigurationAndStart(AgentBackendConfiguration configuration)
{
    m_configuration = std::move(configuration);
    m_everConfigured = true;
    setStatus(Status::connecting());
    logEvent(QStringLiteral("configureInBackground"), configureLogFields(*m_configuration, {}));
    beginBackendStart();
}

void AgentSession::completeBackendStartupAfterConfigure()
{
    if (m_status.is(Status::Case::connecting))
        setStatus(Status::idle());
}

std::expected<void, AgentError> AgentSession::configure(AgentBackendConfiguration configuration)
{
    configuration.executionPolicy = m_executionPolicy;
    if (!sessionCommandMatchesCurrentSession(configuration.sessionID, QStringLiteral("configure")))
        return {};
    if (!canPresentMCPInteraction()) {
        deferConfigurationUntilHumanInteractionResolves(std::move(configuration),
                                                        QStringLiteral("configure"), std::nullopt);
        return {};
    }
    m_configuration = configuration;
    m_everConfigured = true;
    setStatus(Status::connecting());
    logEvent(QStringLiteral("configure"), configureLogFields(configuration, {}));
    m_lastStartSignature = signatureOf(configuration);
    if (auto started = startProcess(); !started)
        return started;
    completeBackendStartupAfterConfigure();
    return {};
}

QCoro::Task<std::expected<void, AgentError>>
AgentSession::configureAwaitingStart(AgentBackendConfiguration configuration)
{
    configuration.executionPolicy = m_executionPolicy;
    if (!sessionCommandMatchesCurrentSession(configuration.sessionID, QStringLiteral("configure")))
        co_return std::expected<void, AgentError>();
    if (!canPresentMCPInteraction()) {
        deferConfigurationUntilHumanInteractionResolves(std::move(configuration),
                                                        QStringLiteral("configure"), std::nullopt);
        co_return std::expected<void, AgentError>();
    }
    applyConfigurationAndStart(std::move(configuration));
    if (!m_backendStartLoopRunning)
        co_return std::expected<void, AgentError>(); // deferred until the restore ends
    auto waiter = std::make_shared<QPromise<std::optional<AgentError>>>();
    waiter->start();
    m_backendStartWaiters.append(waiter);
    const QFuture<std::optional<AgentError>> outcome = waiter->future();
    co_await outcome;
    // A waiter without a result was dropped with its session, which started nothing.
    if (outcome.resultCount() == 0)
        co_return std::unexpected(AgentError{AgentError::SessionNotStarted{}});
    const std::optional<AgentError> error = outcome.result();
    if (error)
        co_return std::unexpected(*error);
    co_return std::expected<void, AgentError>();
}

void AgentSession::configureInBackground(AgentBackendConfiguration configuration)
{
    if (m_phase.is(AgentBackendPhase::Case::restoring)) {
        m_configuration = configuration;
        m_deferredConfiguration = configuration;
        logEvent(QStringLiteral("configure-deferred"), configureLogFields(configuration, {}));
        return;
    }
    if (!sessionCommandMatchesCurrentSession(configuration.sessionID,
                                             QStringLiteral("configureInBackground"))) {
        return;
    }
    if (!canPresentMCPInteraction()) {
        deferConfigurationUntilHumanInteractionResolves(
            std::move(configuration), QStringLiteral("configureInBackground"), std::nullopt);
        return;
    }
    const auto changed = signatureOf(configuration).changedFields(m_lastStartSignature);
    logEvent(QStringLiteral("configure-requested"), configureLogFields(configuration, changed));
    const bool running = m_backend->isRunning();
    if (changed.isEmpty() && (running || m_backendStartLoopRunning)) {
        updateLiveConfiguration(std::move(configuration), changed,
                                QStringLiteral("configure-noop"));
    } else if (!changed.isEmpty() && running
               && !requiresBackendRestart(changed, m_configuration, configuration)) {
        updateLiveConfiguration(std::move(configuration), changed,
                                QStringLiteral("configure-live-update"));
    } else {
        restartAfterChangedConfiguration(std::move(configuration));
    }
}

void AgentSession::restartAfterChangedConfiguration(AgentBackendConfiguration configuration)
{
    const bool replayAwaited = std::exchange(m_isAwaitingAutoResumeReplay, false);
    abandonPendingOutboundSendsAndOpenTurn();
    if (replayAwaited) {
        appendSystemNote(
            QStringLiteral("%1's settings changed while reconnecting, so your last message was "
                           "not resent.")
                .arg(m_backend->displayName()));
    }
    applyConfigurationAndStart(std::move(configuration));
}

bool AgentSession::requiresBackendRestart(
    const QList<AgentBackendStartSignature::Field> &changedFields,
    const std::optional<AgentBackendConfiguration> &from,
    const AgentBackendConfiguration &to) const
{
    using Field = AgentBackendStartSignature::Field;
    if (changedFields.isEmpty())
        return false;
    if (contains(changedFields, {Field::model, Field::effort})) {
        const bool restarts = from ? m_backend->requiresRestartForModelOrEffortChange(*from, to)
                                   : m_backend->restartsForModelOrEffortChanges();
        if (restarts)
            return true;
    }
    return contains(changedFields, {Field::backend, Field::sessionID, Field::mcpServerURL,
                                    Field::mcpBridgeExecutablePath});
}

void AgentSession::updateLiveConfiguration(
    AgentBackendConfiguration configuration,
    const QList<AgentBackendStartSignature::Field> &changedFields, const QString &eventName)
{
    m_lastStartSignature = signatureOf(configuration);
    m_configuration = std::move(configuration);
    logEvent(eventName, configureLogFields(*m_configuration, changedFields));
    if (!m_backend->isRunning())
        return; // the start in flight reads the stored configuration
    AgentBackendConfiguration live =
        m_configuration->withSessionID(m_sessionInfo.sessionID).withSessionLog(lifecycleLog);
    // A refused live update takes effect at the next start anyway.
    (void)m_backend->send({AgentBackendCommand::UpdateConfiguration{std::move(live)}});
    if (changedFields.contains(AgentBackendStartSignature::Field::permissionMode)
        && m_configuration->permissionMode) {
        (void)m_backend->send(
            {AgentBackendCommand::SetPermissionMode{*m_configuration->permissionMode}});
    }
}

void AgentSession::bindStoredConfigurationToCurrentSessionID()
{
    if (!m_configuration)
        return;
    m_configuration->sessionID = m_sessionInfo.sessionID;
    m_lastStartSignature = signatureOf(*m_configuration);
}

void AgentSession::updateModelForNextTurn(std::optional<QString> model)
{
    if (m_configuration)
        configureInBackground(m_configuration->withModel(std::move(model)));
}

void AgentSession::updateEffortForNextTurn(std::optional<QString> effort)
{
    if (m_configuration)
        configureInBackground(m_configuration->withEffort(std::move(effort)));
}

void AgentSession::updatePermissionMode(std::optional<QString> mode)
{
    if (m_configuration)
        configureInBackground(m_configuration->withPermissionMode(std::move(mode)));
}

} // namespace kestrune
