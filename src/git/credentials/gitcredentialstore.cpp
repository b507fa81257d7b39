#include "git/credentials/gitcredentialstore.h"

#include "git/credentials/gitcontinuationbox.h"
#include "git/remote/gitmanagedcredentialhelper.h"

#include <QCoroFuture>
#include <QHash>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

namespace {

    using ExchangeOutcome = std::expected<GitCommandResult, GitCredentialStoreFailure>;
    using ExchangeBox = GitContinuationBox<ExchangeOutcome>;

    // Runs git and hands whatever comes first to the box; lives on after a time-out or a
    // cancellation until git has been stopped.
    QCoro::Task<void> runCommand(std::shared_ptr<GitInputCommandExecuting> executor,
                                 QStringList arguments, QString directory,
                                 GitEnvironmentOverrides environment, QByteArray input,
                                 std::stop_token stop, std::shared_ptr<ExchangeBox> box)
    {
        GitRunResult result
            = co_await executor->run(arguments, directory, environment, input, stop);
        if (result)
            box->resolve(std::move(*result));
        else if (result.error().isCancellation())
            box->resolve(std::unexpected(GitCredentialStoreFailure::cancelled()));
        else // the executor's own text is dropped
            box->resolve(std::unexpected(GitCredentialStoreError::helperFailure));
    }

    // The answer's keys and values; none when a line has no "=", an empty key or a repeated key.
    std::optional<QHash<QString, QString>> parse(const QString &output)
    {
        QHash<QString, QString> fields;
        for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts)) {
            const qsizetype equals = line.indexOf(u'=');
            if (equals <= 0)
                return std::nullopt;
            const QString key = line.first(equals);
            if (fields.contains(key))
                return std::nullopt;
            fields.insert(key, line.sliced(equals + 1));
        }
        return fields;
    }

    // How git says that no helper had a credential and it could not ask the user.
    bool isMissingCredential(const GitCommandResult &result)
    {
        const QString standardError = result.stderr.toLower();
        return result.exitCode != 0 && standardError.contains(u"terminal prompts disabled"_s)
            && (standardError.contains(u"could not read password"_s)
                || standardError.contains(u"could not read username"_s));
    }

} // namespace

GitCredentialStore::GitCredentialStore(std::shared_ptr<GitInputCommandExecuting> executor,
                                       QString workingDirectory,
                                       std::chrono::milliseconds timeout)
    : m_executor(std::move(executor)),
      m_workingDirectory(std::move(workingDirectory)),
      m_timeout(timeout)
{
}

bool GitCredentialStore::isValidField(const QString &field)
{
    return !field.isEmpty() && !field.contains(u'\r') && !field.contains(u'\n')
        && !field.contains(QChar(u'\0'));
}

QStringList GitCredentialStore::credentialArguments(const QString &action)
{
    return {u"-c"_s, u"credential.helper="_s,
            u"-c"_s, u"credential.helper="_s + managedCredentialHelperPath(),
            u"-c"_s, u"credential.useHttpPath=false"_s,
            u"credential"_s, action};
}

GitEnvironmentOverrides GitCredentialStore::environment()
{
    return GitEnvironmentOverrides::none()
        .setting(u"LC_ALL"_s, u"C"_s)
        .removingVariables({u"GIT_TRACE"_s, u"GIT_CURL_VERBOSE"_s});
}

QByteArray GitCredentialStore::credentialInput(const QString &host, const QString &login,
                                               const std::optional<QString> &secret)
{
    QStringList lines {u"protocol=https"_s, u"host="_s + host, u"username="_s + login};
    if (secret)
        lines.append(u"password="_s + *secret);
    return (lines.join(u'\n') + u"\n\n"_s).toUtf8();
}

QCoro::Task<GitCredentialLookupResult>
GitCredentialStore::lookup(QString host, QString login, std::stop_token cancellation)
{
    if (!isValidField(host) || !isValidField(login))
        co_return std::unexpected(GitCredentialStoreError::invalidField);
    const QByteArray input = credentialInput(host, login, std::nullopt);
    const ExchangeResult exchange = co_await run(u"fill"_s, input, cancellation);
    if (!exchange)
        co_return std::unexpected(exchange.error());
    const GitCommandResult &result = *exchange;
    if (result.exitCode != 0) {
        if (isMissingCredential(result))
            co_return std::optional<GitCredential> {};
        co_return std::unexpected(GitCredentialStoreError::helperFailure);
    }
    if (!result.stderr.trimmed().isEmpty())
        co_return std::unexpected(GitCredentialStoreError::helperFailure);
    if (result.stdout.isEmpty())
        co_return std::optional<GitCredential> {};
    const std::optional<QHash<QString, QString>> fields = parse(result.stdout);
    if (!fields)
        co_return std::unexpected(GitCredentialStoreError::malformedResponse);
    const auto password = fields->constFind(u"password"_s);
    if (password == fields->constEnd())
        co_return std::optional<GitCredential> {};
    // An answer for another protocol, host or login is a lie, not a missing credential.
    if (fields->value(u"protocol"_s) != u"https"_s || !fields->contains(u"host"_s)
        || fields->value(u"host"_s) != host || !fields->contains(u"username"_s)
        || fields->value(u"username"_s) != login)
        co_return std::unexpected(GitCredentialStoreError::malformedResponse);
    if (!isValidField(*password))
        co_return std::unexpected(GitCredentialStoreError::invalidField);
    co_return std::optional(GitCredential {host, login, *password});
}

QCoro::Task<GitCredentialChangeResult> GitCredentialStore::approve(GitCredential credential,
                                                                   std::stop_token cancellation)
{
    return mutate(u"approve"_s, std::move(credential), std::move(cancellation));
}

QCoro::Task<GitCredentialChangeResult> GitCredentialStore::reject(GitCredential credential,
                                                                  std::stop_token cancellation)
{
    return mutate(u"reject"_s, std::move(credential), std::move(cancellation));
}

QCoro::Task<GitCredentialChangeResult>
GitCredentialStore::mutate(QString action, GitCredential credential,
                           std::stop_token cancellation) const
{
    if (!isValidField(credential.host) || !isValidField(credential.login)
        || !isValidField(credential.secret))
        co_return std::unexpected(GitCredentialStoreError::invalidField);
    const QByteArray input = credentialInput(credential.host, credential.login, credential.secret);
    const ExchangeResult exchange = co_await run(action, input, cancellation);
    if (!exchange)
        co_return std::unexpected(exchange.error());
    if (exchange->exitCode != 0 || !exchange->stdout.trimmed().isEmpty()
        || !exchange->stderr.trimmed().isEmpty())
        co_return std::unexpected(GitCredentialStoreError::helperFailure);
    co_return GitCredentialChangeResult {};
}

QCoro::Task<GitCredentialStore::ExchangeResult>
GitCredentialStore::run(QString action, QByteArray input, std::stop_token cancellation) const
{
    // Git, the timer and the caller's cancellation race for the box; the first decides.
    const auto box = std::make_shared<ExchangeBox>();
    const auto commandStop = std::make_shared<std::stop_source>();
    QFuture<ExchangeOutcome> outcome = box->outcome();
    runCommand(m_executor, credentialArguments(action), m_workingDirectory, environment(),
               std::move(input), commandStop->get_token(), box);

    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [box, commandStop] {
        if (box->resolve(std::unexpected(GitCredentialStoreError::timedOut)))
            commandStop->request_stop();
    });
    timer.start(m_timeout);
    const std::stop_callback onCancel(cancellation, [box, commandStop] {
        if (box->resolve(std::unexpected(GitCredentialStoreFailure::cancelled())))
            commandStop->request_stop();
    });

    ExchangeOutcome result = co_await outcome;
    co_return result;
}

} // namespace kestrune
