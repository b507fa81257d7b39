#include "cli/kestrunecliservicing.h"

namespace kestrune {

QCoro::Task<CommandRunResult> KestruneCLIServicing::runRaw(KestruneCLICommand command, QStringList arguments,
                                                           std::optional<QString> workingDirectory,
                                                           QProcessEnvironment environment,
                                                           std::optional<double> timeout,
                                                           std::optional<QString>, std::stop_token cancellation)
{
    return runRaw(command, std::move(arguments), std::move(workingDirectory), std::move(environment),
                  timeout, std::move(cancellation));
}

std::expected<std::shared_ptr<KestruneInteractiveSessionHandling>, KestruneCLIError>
KestruneCLIServicing::startInteractiveSession(KestruneCLICommand command, QStringList,
                                              std::optional<QString>, QProcessEnvironment)
{
    return std::unexpected(KestruneCLIError::failedToLaunch(
        toRawValue(command),
        QStringLiteral("This KestruneCLIServicing conformer does not support an interactive session.")));
}

} // namespace kestrune
