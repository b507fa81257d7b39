#pragma once

#include "cli/commandexecuting.h"
#include "cli/kestruneclicommand.h"
#include "cli/kestruneexternalcommandrequest.h"
#include "cli/kestruneinteractivesessionhandling.h"
#include "cli/kestruneprocesstreeterminationerror.h"
#include "cli/kestrunetrackedcommandhandle.h"
#include "cli/kestrunetrackedcommandsnapshot.h"
#include "cli/protocol/kestrunecommandjsonparsing.h"

#include <QCoroTask>
#include <QDateTime>
#include <QProcessEnvironment>
#include <QUuid>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace kestrune {

// The application's client of its command-line tool. Every run resolves the tool first (none:
// binaryNotFound, nothing started) and carries the origin and owner entries in its environment.
// Exit statuses are data, never errors, except for performExternalCommand. Time limits are in
// seconds (none: no limit); a stopped `cancellation` token stops the run's process tree.
// Implementations may be used from any number of threads and coroutines at once.
class KestruneCLIServicing
{
public:
    virtual ~KestruneCLIServicing() = default;

    // The command word and `arguments` as given, collecting all output.
    virtual QCoro::Task<CommandRunResult> runRaw(KestruneCLICommand command, QStringList arguments,
                                                 std::optional<QString> workingDirectory,
                                                 QProcessEnvironment environment,
                                                 std::optional<double> timeout,
                                                 std::stop_token cancellation) = 0;
    // The same with `standardInput` (UTF-8) written to the child and then closed; the default
    // drops the input.
    virtual QCoro::Task<CommandRunResult> runRaw(KestruneCLICommand command, QStringList arguments,
                                                 std::optional<QString> workingDirectory,
                                                 QProcessEnvironment environment,
                                                 std::optional<double> timeout,
                                                 std::optional<QString> standardInput,
                                                 std::stop_token cancellation);
    // The default supports none.
    virtual std::expected<std::shared_ptr<KestruneInteractiveSessionHandling>, KestruneCLIError>
    startInteractiveSession(KestruneCLICommand command, QStringList arguments,
                            std::optional<QString> workingDirectory, QProcessEnvironment environment);
    // A tracked run whose standard-output lines go to `onLine` (on the calling thread, in order,
    // all of them before the result returns).
    virtual QCoro::Task<CommandRunResult> runStreaming(KestruneCLICommand command, QStringList arguments,
                                                       std::optional<QString> workingDirectory,
                                                       QProcessEnvironment environment,
                                                       std::optional<double> timeout,
                                                       std::function<void(const QString &)> onLine,
                                                       std::stop_token cancellation) = 0;

    // Runs with "--json" (argumentsWith) and hands the whole standard output to `parser`,
    // whatever the exit status.
    template<KestruneCommandJSONParsing Parser>
    QCoro::Task<std::expected<KestruneJSONCommandResponse<typename Parser::Output>, KestruneCLIError>>
    runJSON(KestruneCLICommand command, QStringList arguments, Parser parser,
            std::optional<QString> workingDirectory, QProcessEnvironment environment,
            std::optional<double> timeout, std::stop_token cancellation)
    {
        const CommandRunResult result = co_await runJSONCommand(command, std::move(arguments),
                                                                std::move(workingDirectory),
                                                                std::move(environment), timeout,
                                                                cancellation);
        if (!result)
            co_return std::unexpected(result.error());
        co_return KestruneJSONCommandResponse<typename Parser::Output>{*result, parser.parse(result->stdout)};
    }

    // Registers the command and starts it; returns at once. Later failures arrive through the
    // handle's result.
    virtual std::expected<KestruneTrackedCommandHandle, KestruneCLIError>
    startTrackedCommand(KestruneCLICommand command, QStringList arguments,
                        std::optional<QString> workingDirectory, QProcessEnvironment environment,
                        std::optional<double> timeout) = 0;
    virtual std::optional<KestruneTrackedCommandSnapshot> trackedCommandSnapshot(const QUuid &id) const = 0;
    virtual QList<KestruneTrackedCommandSummary> trackedCommandSummaries() const = 0;
    // Stops a running tracked command (its run then fails with cancelled); blocks up to about
    // 0.4 s. Nothing for a finished or unknown one.
    virtual void cancelTrackedCommand(const QUuid &id) = 0;
    // Stops the tree of a tool command the application did not start, by the pid and start
    // time its status record gives; refuses when the pid no longer belongs to that command.
    virtual std::expected<void, KestruneProcessTreeTerminationError>
    stopExternalCommand(qint32 pid, const QDateTime &startedAt) = 0;
    // Asks the tool to carry out `request`; a non-zero exit fails with the tool's explanation.
    virtual QCoro::Task<std::expected<void, KestruneCLIError>>
    performExternalCommand(KestruneExternalCommandRequest request, std::stop_token cancellation) = 0;
    virtual KestruneTrackedCommandDebugStats trackedCommandDebugStats() const
    {
        return KestruneTrackedCommandDebugStats::empty();
    }

protected:
    // The run behind runJSON, without the parse.
    virtual QCoro::Task<CommandRunResult> runJSONCommand(KestruneCLICommand command, QStringList arguments,
                                                         std::optional<QString> workingDirectory,
                                                         QProcessEnvironment environment,
                                                         std::optional<double> timeout,
                                                         std::stop_token cancellation) = 0;
};

} // namespace kestrune
