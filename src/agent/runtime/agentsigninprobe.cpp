#include "agent/runtime/agentsigninprobe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace kestrune {

AgentSignInProbe::AgentSignInProbe(QString homeDirectoryPath, double timeout)
    : AgentSignInProbe(
        std::move(homeDirectoryPath), timeout,
        [](AgentExecutableProcessInvocation invocation) {
            return AgentExecutableProcessRunner::run(std::move(invocation));
        },
        readFileFromDisk)
{}

AgentSignInProbe::AgentSignInProbe(QString homeDirectoryPath, double timeout,
                                   RunProcess runProcess, ReadFile readFile)
    : m_homeDirectoryPath(std::move(homeDirectoryPath)), m_timeout(timeout),
      m_runProcess(std::move(runProcess)), m_readFile(std::move(readFile))
{}

AgentSignInFileRead AgentSignInProbe::readFileFromDisk(const QString &path)
{
    if (!QFileInfo::exists(path))
        return {AgentSignInFileRead::Kind::missing, {}};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {AgentSignInFileRead::Kind::unreadable, {}};
    QByteArray contents = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {AgentSignInFileRead::Kind::unreadable, {}};
    return {AgentSignInFileRead::Kind::contents, std::move(contents)};
}

AgentSignInState AgentSignInProbe::credentialsState(const QString &relativePath) const
{
    const AgentSignInFileRead read = m_readFile(QDir(m_homeDirectoryPath).filePath(relativePath));
    switch (read.kind) {
    case AgentSignInFileRead::Kind::missing:
        return AgentSignInState::signedOut;
    case AgentSignInFileRead::Kind::unreadable:
        return AgentSignInState::unknown;
    case AgentSignInFileRead::Kind::contents:
        break;
    }
    // Only whether the object has members counts; no value is looked at.
    const QJsonDocument document = QJsonDocument::fromJson(read.contents);
    if (!document.isObject())
        return AgentSignInState::unknown;
    return document.object().isEmpty() ? AgentSignInState::signedOut : AgentSignInState::signedIn;
}

static std::optional<AgentSignInState> jsonBoolState(const QString &text, const QString &key)
{
    const qsizetype open = text.indexOf(u'{');
    const qsizetype close = text.lastIndexOf(u'}');
    if (open < 0 || close < 0 || open >= close)
        return std::nullopt;
    const QJsonDocument document =
        QJsonDocument::fromJson(text.mid(open, close - open + 1).toUtf8());
    const QJsonValue value = document.object().value(key);
    if (!document.isObject() || !value.isBool())
        return std::nullopt;
    return value.toBool() ? AgentSignInState::signedIn : AgentSignInState::signedOut;
}

AgentSignInState
AgentSignInProbe::interpret(const AgentSignInDescriptor::Interpretation &interpretation,
                            const AgentExecutableProcessResult &result)
{
    using Kind = AgentSignInDescriptor::Interpretation::Kind;
    switch (interpretation.kind) {
    case Kind::exitCodeZero:
        return result.exitCode == 0 ? AgentSignInState::signedIn : AgentSignInState::signedOut;
    case Kind::statusText: {
        static const QStringList signedInPhrases{
            QStringLiteral("logged in as"), QStringLiteral("logged in using"),
            QStringLiteral("signed in as"), QStringLiteral("you are logged in"),
            QStringLiteral("you are signed in")};
        const QString text = result.stdout + u'\n' + result.stderr;
        if (AgentSignInErrorSignature::indicatesSignedOut(text))
            return AgentSignInState::signedOut;
        const QString lowered = text.toLower();
        for (const QString &phrase : signedInPhrases) {
            if (lowered.contains(phrase))
                return AgentSignInState::signedIn;
        }
        return AgentSignInState::unknown;
    }
    case Kind::jsonBool:
        for (const QString &text : {result.stdout, result.stderr}) {
            if (const std::optional<AgentSignInState> state =
                    jsonBoolState(text, interpretation.key))
                return *state;
        }
        return AgentSignInState::unknown;
    }
    return AgentSignInState::unknown;
}

QCoro::Task<AgentSignInState> AgentSignInProbe::probe(AgentSignInDescriptor descriptor,
                                                      ResolvedAgentExecutable executable)
{
    using Kind = AgentSignInDescriptor::Check::Kind;
    switch (descriptor.check.kind) {
    case Kind::notRequired:
        co_return AgentSignInState::signedIn;
    case Kind::credentialsFile:
        co_return credentialsState(descriptor.check.relativePath);
    case Kind::command:
        break;
    }
    // A named local: GCC 12 destroys braced temporaries of a co_await expression twice.
    AgentExecutableProcessInvocation invocation{executable.invocationPath,
                                                descriptor.check.arguments,
                                                executable.launchEnvironment, m_timeout};
    const AgentExecutableProcessResult result = co_await m_runProcess(std::move(invocation));
    if (result.timedOut || result.exitCode < 0)
        co_return AgentSignInState::unknown;
    co_return interpret(descriptor.check.interpretation, result);
}

QCoro::Task<QHash<AgentExecutableIdentifier, AgentSignInState>>
AgentSignInProbe::probeAll(QHash<AgentExecutableIdentifier, ResolvedAgentExecutable> executables)
{
    std::vector<std::pair<AgentExecutableIdentifier, QCoro::Task<AgentSignInState>>> running;
    for (auto it = executables.cbegin(); it != executables.cend(); ++it)
        running.emplace_back(it.key(),
                             probe(AgentSignInRegistry::descriptor(it.key()), it.value()));
    QHash<AgentExecutableIdentifier, AgentSignInState> states;
    for (auto &[id, task] : running)
        states.insert(id, co_await std::move(task));
    co_return states;
}

} // namespace kestrune
