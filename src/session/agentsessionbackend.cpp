#include "session/agentsession.h"

namespace kestrune {

void AgentSession::transition(AgentBackendPhase target, const char *operation)
{
    if (!m_phase.canMove(target.value)) {
        const AgentBackendPhase from = m_phase;
        logger().error([&] {
            return QStringLiteral("illegal backend transition %1 -> %2 in %3")
                .arg(from.name(), target.name(), QString::fromLatin1(operation));
        });
        return;
    }
    m_phase = target;
    setConfigured(target.is(AgentBackendPhase::Case::starting)
                  || target.is(AgentBackendPhase::Case::running)
                  || target.is(AgentBackendPhase::Case::failed));
}

void AgentSession::settleToDormant()
{
    using Case = AgentBackendPhase::Case;
    if (m_phase.is(Case::dormant))
        return;
    // A start result that arrives later finds the phase moved on and is dropped.
    if (m_phase.is(Case::starting))
        transition(AgentBackendPhase::of(Case::stopping), "settleToDormant()");
    transition(AgentBackendPhase::of(Case::dormant), "settleToDormant()");
}

bool AgentSession::beginRestoring()
{
    if (!m_phase.is(AgentBackendPhase::Case::dormant)) {
        const QString phase = m_phase.name();
        logger().notice([&] {
            return QStringLiteral("restore window unavailable in phase %1; skipping restore")
                .arg(phase);
        });
        return false;
    }
    transition(AgentBackendPhase::of(AgentBackendPhase::Case::restoring), "beginRestoring()");
    return true;
}

void AgentSession::endRestoring()
{
    if (!m_phase.is(AgentBackendPhase::Case::restoring))
        return;
    transition(AgentBackendPhase::of(AgentBackendPhase::Case::dormant), "endRestoring()");
    if (!m_deferredConfiguration) {
        if (std::exchange(m_startDeferredDuringRestore, false))
            beginBackendStart();
        return;
    }
    AgentBackendConfiguration configuration = *std::exchange(m_deferredConfiguration, {});
    m_startDeferredDuringRestore = false;
    configuration.sessionID = m_sessionInfo.sessionID;
    applyConfigurationAndStart(std::move(configuration));
}

void AgentSession::cancelRestoreDeferrals()
{
    if (m_phase.is(AgentBackendPhase::Case::restoring))
        transition(AgentBackendPhase::of(AgentBackendPhase::Case::dormant),
                   "cancelRestoreDeferrals()");
    m_deferredConfiguration.reset();
    m_deferredConfigurationWhileAwaitingHumanInteraction.reset();
    m_deferredBackendReplacementWhileAwaitingHumanInteraction.reset();
    m_startDeferredDuringRestore = false;
}

void AgentSession::invalidateInFlightBackendStart()
{
    abandonPendingOutboundSendsAndOpenTurn();
    m_backend->terminate();
}

void AgentSession::renewRuntimeGeneration()
{
    m_runtimeGeneration = QUuid::createUuid();
    emit runtimeGenerationChanged();
}

void AgentSession::replaceBackend(std::shared_ptr<AgentBackend> backend,
                                  const std::optional<QString> &expectedSessionID)
{
    if (!sessionCommandMatchesCurrentSession(expectedSessionID, QStringLiteral("replaceBackend")))
        return;
    if (canPresentMCPInteraction()) {
        performBackendReplacement(std::move(backend));
        return;
    }
    logEvent(QStringLiteral("backend-replacement-deferred-for-human-interaction"),
             {{QStringLiteral("from"), m_backend->displayName()},
              {QStringLiteral("to"), backend->displayName()}});
    m_deferredBackendReplacementWhileAwaitingHumanInteraction = std::move(backend);
}

void AgentSession::performBackendReplacement(std::shared_ptr<AgentBackend> backend)
{
    logEvent(QStringLiteral("backend-replaced"),
             {{QStringLiteral("from"), m_backend->displayName()},
              {QStringLiteral("to"), backend->displayName()}});
    // The old stream's end is ours, not a crash.
    m_terminationWasIntentional = true;
    cancelEventConsumer();
    const bool replayAwaited = std::exchange(m_isAwaitingAutoResumeReplay, false);
    invalidateInFlightBackendStart();
    settleToDormant();
    const std::shared_ptr<AgentBackend> old = std::exchange(m_backend, std::move(backend));
    old->terminate();
    setBackgroundTasks({});
    if (auto *reporting = dynamic_cast<AgentBackgroundProcessReporting *>(old.get())) {
        if (const auto monitor = reporting->backgroundProcessMonitor())
            monitor->setHandler({});
    }
    renewRuntimeGeneration();
    if (replayAwaited) {
        appendSystemNote(QStringLiteral("Switched to %1 while reconnecting, so your last message "
                                        "was not resent.")
                             .arg(m_backend->displayName()));
    }
    m_lastStartSignature.reset();
    setContextSnapshot(std::nullopt);
    m_contextSnapshotModelID.reset();
}

bool AgentSession::restartBackend(const QString &reason,
                                  std::shared_ptr<AgentBackend> replacement)
{
    if (!m_configuration)
        return false;
    if (replacement)
        replaceBackend(std::move(replacement), m_sessionInfo.sessionID);
    if (!m_configuration)
        return false;
    requestBackendRestart(reason, m_configuration->withSessionID(m_sessionInfo.sessionID));
    return true;
}

void AgentSession::requestBackendRestart(const QString &reason,
                                         AgentBackendConfiguration configuration)
{
    if (!sessionCommandMatchesCurrentSession(configuration.sessionID,
                                             QStringLiteral("requestBackendRestart"))) {
        return;
    }
    if (!canPresentMCPInteraction()) {
        deferConfigurationUntilHumanInteractionResolves(
            std::move(configuration), QStringLiteral("requestBackendRestart"), reason);
        return;
    }
    const auto changed = signatureOf(configuration).changedFields(m_lastStartSignature);
    QMap<QString, QString> fields = configureLogFields(configuration, changed);
    fields.insert(QStringLiteral("reason"), reason);
    logEvent(QStringLiteral("restart-requested"), fields);
    restartAfterChangedConfiguration(std::move(configuration));
}

void AgentSession::applyDeferredLifecycleChangesIfPossible()
{
    if (!canPresentMCPInteraction())
        return;
    // The replacement goes first, so that a held-back configuration meets the new backend.
    if (auto replacement =
            std::exchange(m_deferredBackendReplacementWhileAwaitingHumanInteraction, nullptr)) {
        performBackendReplacement(std::move(replacement));
    }
    if (auto configuration =
            std::exchange(m_deferredConfigurationWhileAwaitingHumanInteraction, std::nullopt)) {
        configureInBackground(std::move(*configuration));
    }
}

} // namespace kestrune
