#include "agent/agenterror.h"

namespace kestrune {

namespace {

struct Describe
{
    QString operator()(const AgentError::BinaryNotFound &e) const
    {
        if (e.searchedPaths.isEmpty())
            return QStringLiteral("Agent binary not found.");
        return u"Agent binary not found. Searched: " + e.searchedPaths.join(QStringLiteral(", "));
    }
    QString operator()(const AgentError::ProcessLaunchFailed &e) const
    {
        return u"Failed to launch agent process: " + e.reason;
    }
    QString operator()(const AgentError::ProcessExitedUnexpectedly &e) const
    {
        return u"Agent process exited unexpectedly with code " + QString::number(e.exitCode);
    }
    QString operator()(const AgentError::StdinWriteFailed &e) const
    {
        return u"Failed to write to agent stdin: " + e.reason;
    }
    QString operator()(const AgentError::InvalidStreamData &e) const
    {
        return u"Invalid stream data: " + e.reason;
    }
    QString operator()(const AgentError::IncompleteUserInputAnswers &e) const
    {
        return u"Answer every pending question before continuing: "
            + e.questions.join(QStringLiteral(", "));
    }
    QString operator()(const AgentError::StaleUserInputResponse &) const
    {
        return QStringLiteral("That answer belongs to an older question. Answer the currently "
                              "displayed question instead.");
    }
    QString operator()(const AgentError::CommitGenerationFailed &e) const
    {
        return u"Failed to generate commit message: " + e.reason;
    }
    QString operator()(const AgentError::UnsupportedContinuation &e) const
    {
        return u"This conversation cannot be continued with its original identity: " + e.reason;
    }
    QString operator()(const AgentError::SessionNotStarted &) const
    {
        return QStringLiteral("Agent session has not been started");
    }
    QString operator()(const AgentError::UserInputPending &) const
    {
        return QStringLiteral("Answer the pending question before sending another message");
    }
    QString operator()(const AgentError::NoPendingUserInput &) const
    {
        return QStringLiteral("There is no pending question to answer");
    }
    QString operator()(const AgentError::ProcessNotRunning &) const
    {
        return QStringLiteral("Agent process is not running");
    }
};

} // namespace

QString AgentError::errorDescription() const
{
    return std::visit(Describe{}, value);
}

} // namespace kestrune
