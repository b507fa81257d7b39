#include "agent/runtime/agentbackend.h"
#include "agent/runtime/agentprocesstreeterminator.h"
#include "agent/runtime/sessionlifecyclelog.h"
#include "runtimetestsupport.h"
#include "stubagentbackend.h"
#include "support/testsupport.h"

#include <QTemporaryDir>

using namespace kestrune;

namespace {

// Supplies only what every backend must.
class MinimalBackend : public AgentBackend
{
public:
    std::optional<ModelOption> defaultOption;

    QString displayName() const override { return QStringLiteral("Minimal"); }
    bool supportsSilentSessionResume() const override { return false; }
    bool didFallBackToNewSessionOnLastStart() const override { return false; }
    bool isRunning() const override { return false; }
    std::optional<QString> debugLogPath() const override { return std::nullopt; }
    QSet<QString> hiddenToolNames() const override { return {}; }
    std::expected<AgentEventStream, AgentError> start(AgentBackendConfiguration) override
    {
        return std::unexpected(AgentError{AgentError::ProcessNotRunning{}});
    }
    std::expected<void, AgentError> send(AgentBackendCommand) override { return {}; }
    void interrupt() override {}
    void terminate() override {}
    PermissionAction
    classifyPermissionRequest(const AgentStreamEvent::PermissionRequest &) override
    {
        return {};
    }
    SessionError::Kind classifyError(const AgentStreamEvent::StreamError &) override
    {
        return SessionError::Kind::fatal;
    }
    std::optional<ModelOption> defaultModelOption() const override { return defaultOption; }
};

QCoro::Task<QList<AgentStreamEvent>> drain(AgentEventStream stream)
{
    QList<AgentStreamEvent> events;
    while (std::optional<AgentStreamEvent> event = co_await stream->receive())
        events.append(*event);
    co_return events;
}

} // namespace

TEST(AgentBackend, DefaultsAnswerNothingAndRefuseGeneration)
{
    MinimalBackend backend;
    const AgentBackendConfiguration configuration;
    EXPECT_EQ(backend.providerID(), QString());
    EXPECT_FALSE(backend.queuesPromptsWhileRunning());
    EXPECT_FALSE(backend.restartsForModelOrEffortChanges());
    EXPECT_FALSE(backend.requiresRestartForModelOrEffortChange(configuration, configuration));
    EXPECT_FALSE(backend.isCompactionCommand(QStringLiteral("/compact"), {}));
    EXPECT_EQ(backend.historyProvider(), nullptr);
    EXPECT_TRUE(backend.availableModels().isEmpty());
    EXPECT_TRUE(backend.supportedEffortLevels(std::nullopt).isEmpty());
    EXPECT_EQ(backend.defaultEffortLevel(QStringLiteral("m")), std::nullopt);
    EXPECT_EQ(backend.commitModel(), std::nullopt);
    EXPECT_EQ(backend.catalogDefault(AgentRole::planning), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(backend.probeContextSnapshot(QStringLiteral("m"), std::nullopt,
                                                          QStringLiteral("/w"))),
              std::nullopt);
    QCoro::waitFor(backend.warmModelCatalog());
    QCoro::waitFor(backend.refreshEffortSupport(std::nullopt));

    const auto commit = QCoro::waitFor(backend.generateCommitMessage(
        QStringLiteral("/w"), std::nullopt, std::nullopt, QString(), QString()));
    ASSERT_FALSE(commit.has_value());
    EXPECT_EQ(commit.error().errorDescription(),
              QStringLiteral("Failed to generate commit message: Not supported by Minimal"));
    const auto description = QCoro::waitFor(
        backend.generatePRDescription(QStringLiteral("main"), QString(), QString(),
                                      QStringLiteral("/w"), std::nullopt, std::nullopt));
    ASSERT_FALSE(description.has_value());
    EXPECT_EQ(description.error().errorDescription(),
              QStringLiteral("Failed to generate commit message: "
                             "PR description generation not supported by Minimal"));

    backend.defaultOption = ModelOption{QStringLiteral("model-a"), {}, {}, true};
    EXPECT_EQ(backend.commitModel(), QStringLiteral("model-a"));
}

TEST(AgentBackendConfiguration, EachCopyWithReplacesOneField)
{
    QTemporaryDir logs;
    AgentBackendConfiguration base;
    base.executionPolicy = AgentExecutionPolicy::unattended;
    base.providerHooksDisabled = true;
    base.workingDirectory = QStringLiteral("/w");
    base.sessionID = QStringLiteral("s1");
    base.model = QStringLiteral("m1");
    base.effort = QStringLiteral("low");
    base.permissionMode = QStringLiteral("plan");
    base.allowedTools = {QStringLiteral("Bash")};
    base.sessionLog = std::make_shared<SessionLifecycleLog>(
        QStringLiteral("/w"), std::nullopt, QStringLiteral("code"), QUuid::createUuid(),
        logs.path(), SessionTranscriptWriter::RetentionPolicy::defaultPolicy());

    const auto unchangedBut = [&](const AgentBackendConfiguration &copy) {
        EXPECT_EQ(copy.executionPolicy, base.executionPolicy);
        EXPECT_EQ(copy.providerHooksDisabled, base.providerHooksDisabled);
        EXPECT_EQ(copy.workingDirectory, base.workingDirectory);
        EXPECT_EQ(copy.allowedTools, base.allowedTools);
    };
    const AgentBackendConfiguration session = base.withSessionID(std::nullopt);
    unchangedBut(session);
    EXPECT_EQ(session.sessionID, std::nullopt);
    EXPECT_EQ(session.model, base.model);
    EXPECT_EQ(session.sessionLog, base.sessionLog);
    const AgentBackendConfiguration model = base.withModel(QStringLiteral("m2"));
    EXPECT_EQ(model.model, QStringLiteral("m2"));
    EXPECT_EQ(model.sessionID, base.sessionID);
    EXPECT_EQ(base.withEffort(std::nullopt).effort, std::nullopt);
    EXPECT_EQ(base.withEffort(std::nullopt).model, base.model);
    EXPECT_EQ(base.withPermissionMode(QStringLiteral("auto")).permissionMode,
              QStringLiteral("auto"));
    EXPECT_EQ(base.withSystemPromptAppend(QStringLiteral("x")).systemPromptAppend,
              QStringLiteral("x"));
    EXPECT_EQ(base.withContinuationPolicy(AgentSessionContinuationPolicy::preserveOriginalThread)
                  .continuationPolicy,
              AgentSessionContinuationPolicy::preserveOriginalThread);
    const AgentBackendConfiguration withoutLog = base.withSessionLog(nullptr);
    unchangedBut(withoutLog);
    EXPECT_EQ(withoutLog.sessionLog, nullptr);
    EXPECT_EQ(withoutLog.effort, base.effort);
}

TEST(StubAgentBackend, StartsStreamsInterruptsAndTerminatesRepeatedly)
{
    const QList<AgentStreamEvent> script{{AgentStreamEvent::TurnActivityStarted{}},
                                         {AgentStreamEvent::MessageStop{}}};
    auto backend = std::make_shared<test::StubAgentBackend>(script);
    AgentBackendConfiguration configuration;
    configuration.workingDirectory = QDir::tempPath();
    for (int round = 0; round < 3; ++round) {
        backend->terminate(); // harmless when nothing runs, as the session calls it first
        const auto stream = backend->start(configuration.withSessionID(QString::number(round)));
        ASSERT_TRUE(stream.has_value());
        EXPECT_TRUE(backend->isRunning());
        EXPECT_EQ(backend->lastConfiguration()->sessionID, QString::number(round));
        const qint32 pid = backend->processID();
        ASSERT_TRUE(test::eventually([&] { return test::childrenOf(pid).size() == 1; }));
        const QSet<AgentProcessIdentity> tree =
            AgentProcessTreeTerminator::processTreeIdentities(pid);

        ASSERT_TRUE(
            backend->send({AgentBackendCommand::SendMessage{QStringLiteral("hi"), {}, {}}}));
        backend->interrupt();
        EXPECT_TRUE(backend->isRunning()); // an interrupt keeps the process

        // The backend's own termination is tracked by an owner's barrier, as backends track
        // their process runtimes.
        AgentTerminationBarrier owner;
        backend->terminate();
        owner.track(backend);
        owner.wait().waitForFinished();
        EXPECT_EQ(QCoro::waitFor(drain(*stream)), script);
        EXPECT_FALSE(backend->isRunning());
        EXPECT_EQ(owner.recordedFailure(), std::nullopt);
        for (const AgentProcessIdentity &identity : tree)
            EXPECT_FALSE(AgentProcessTreeTerminator::isRunning(identity));
        EXPECT_FALSE(backend->send({AgentBackendCommand::SetPermissionMode{QStringLiteral("x")}}));
    }
    EXPECT_EQ(backend->interrupts(), 3);
    EXPECT_EQ(backend->commands().size(), 3);
}
