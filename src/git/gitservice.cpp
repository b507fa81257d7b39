#include "git/gitservice.h"

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

GitService::GitService(std::shared_ptr<GitEnvironmentCommandExecuting> commandExecutor,
                       std::shared_ptr<GitCredentialContextProviding> credentialContextProvider,
                       std::shared_ptr<GitCommitIdentityProviding> identityProvider)
    : m_commandExecutor(std::move(commandExecutor)),
      m_credentialContextProvider(std::move(credentialContextProvider)),
      m_identityProvider(std::move(identityProvider))
{
}

QStringList GitService::lines(const QString &text)
{
    QStringList result;
    qsizetype start = 0;
    const auto take = [&](qsizetype end) {
        const QString line = text.sliced(start, end - start).trimmed();
        if (!line.isEmpty())
            result.append(line);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool lineBreak = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
        if (lineBreak) {
            take(i);
            start = i + 1;
        }
    }
    take(text.size());
    return result;
}

QString GitService::exitedWithCode(const QString &command, qint32 code)
{
    return command + u" exited with code "_s + QString::number(code);
}

QString GitService::notARepositoryMarker()
{
    return u"not a git repository"_s;
}

QCoro::Task<std::expected<std::optional<GitCommandResult>, GitCommandError>>
GitService::runGitCommandIgnoringFailure(QStringList arguments, QString directory,
                                         std::stop_token cancellation)
{
    const GitRunResult result = co_await m_commandExecutor->run(arguments, directory, cancellation);
    if (result)
        co_return std::optional(*result);
    if (result.error().isCancellation())
        co_return std::unexpected(result.error());
    co_return std::optional<GitCommandResult>();
}

} // namespace kestrune

namespace kestrune {

QCoro::Task<GitRunResult> GitService::run(QStringList arguments, QString directory,
                                          std::stop_token cancellation)
{
    return m_commandExecutor->run(std::move(arguments), std::move(directory), std::move(cancellation));
}

} // namespace kestrune
