#pragma once

#include "cli/kestruneclibinaryresolving.h"
#include "cli/kestrunecliservicing.h"
#include "cli/kestrunetrackedcommandsstore.h"

#include <functional>
#include <memory>

namespace kestrune {

// The live client of the tool. Fixed after construction apart from its tracked command store,
// which has its own lock; any thread. One-shot runs go through the executor; tracked, streamed,
// interactive and standard-input runs start their children through the process layer.
//
// A child's environment, weakest first: the application's, the caller's entries, the required
// environment, the provider's entries (asked at every run), then KESTRUNE_COMMAND_ORIGIN =
// "macos_app" and KESTRUNE_COMMAND_OWNER_PID = this process's pid, which nothing can change.
class KestruneCLIService final : public KestruneCLIServicing
{
public:
    using EnvironmentProvider = std::function<QProcessEnvironment()>; // any thread, quick

    KestruneCLIService(std::shared_ptr<CommandExecuting> executor,
                       std::shared_ptr<const KestruneCLIBinaryResolving> binaryResolver,
                       QProcessEnvironment requiredEnvironment,
                       EnvironmentProvider requiredEnvironmentProvider);

    QCoro::Task<CommandRunResult> runRaw(KestruneCLICommand command, QStringList arguments,
                                         std::optional<QString> workingDirectory,
                                         QProcessEnvironment environment, std::optional<double> timeout,
                                         std::stop_token cancellation) override;
    QCoro::Task<CommandRunResult> runRaw(KestruneCLICommand command, QStringList arguments,
                                         std::optional<QString> workingDirectory,
                                         QProcessEnvironment environment, std::optional<double> timeout,
                                         std::optional<QString> standardInput,
                                         std::stop_token cancellation) override;
    std::expected<std::shared_ptr<KestruneInteractiveSessionHandling>, KestruneCLIError>
    startInteractiveSession(KestruneCLICommand command, QStringList arguments,
                            std::optional<QString> workingDirectory, QProcessEnvironment environment) override;
    QCoro::Task<CommandRunResult> runStreaming(KestruneCLICommand command, QStringList arguments,
                                               std::optional<QString> workingDirectory,
                                               QProcessEnvironment environment, std::optional<double> timeout,
                                               std::function<void(const QString &)> onLine,
                                               std::stop_token cancellation) override;
    std::expected<KestruneTrackedCommandHandle, KestruneCLIError>
    startTrackedCommand(KestruneCLICommand command, QStringList arguments,
                        std::optional<QString> workingDirectory, QProcessEnvironment environment,
                        std::optional<double> timeout) override;
    std::optional<KestruneTrackedCommandSnapshot> trackedCommandSnapshot(const QUuid &id) const override;
    QList<KestruneTrackedCommandSummary> trackedCommandSummaries() const override;
    void cancelTrackedCommand(const QUuid &id) override;
    std::expected<void, KestruneProcessTreeTerminationError>
    stopExternalCommand(qint32 pid, const QDateTime &startedAt) override;
    QCoro::Task<std::expected<void, KestruneCLIError>>
    performExternalCommand(KestruneExternalCommandRequest request, std::stop_token cancellation) override;
    KestruneTrackedCommandDebugStats trackedCommandDebugStats() const override;

protected:
    QCoro::Task<CommandRunResult> runJSONCommand(KestruneCLICommand command, QStringList arguments,
                                                 std::optional<QString> workingDirectory,
                                                 QProcessEnvironment environment, std::optional<double> timeout,
                                                 std::stop_token cancellation) override;

private:
    // The entries laid over the caller's `environment` for every run.
    QProcessEnvironment applyingRequiredEnvironment(QProcessEnvironment environment) const;

    const std::shared_ptr<CommandExecuting> m_executor;
    const std::shared_ptr<const KestruneCLIBinaryResolving> m_binaryResolver;
    const std::shared_ptr<KestruneTrackedCommandsStore> m_trackedCommandsStore;
    QProcessEnvironment m_requiredEnvironment;
    const EnvironmentProvider m_requiredEnvironmentProvider;
};

} // namespace kestrune
