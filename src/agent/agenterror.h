#pragma once

#include <QString>
#include <QStringList>

#include <variant>

namespace kestrune {

// Why a backend or the session could not carry out an operation; every case has a fixed
// sentence for the user.
struct AgentError
{
    struct BinaryNotFound
    {
        QStringList searchedPaths;
        bool operator==(const BinaryNotFound &) const = default;
    };
    struct ProcessLaunchFailed
    {
        QString reason;
        bool operator==(const ProcessLaunchFailed &) const = default;
    };
    struct ProcessExitedUnexpectedly
    {
        qint32 exitCode = 0;
        bool operator==(const ProcessExitedUnexpectedly &) const = default;
    };
    struct StdinWriteFailed
    {
        QString reason;
        bool operator==(const StdinWriteFailed &) const = default;
    };
    struct InvalidStreamData
    {
        QString reason;
        bool operator==(const InvalidStreamData &) const = default;
    };
    struct IncompleteUserInputAnswers
    {
        QStringList questions;
        bool operator==(const IncompleteUserInputAnswers &) const = default;
    };
    struct StaleUserInputResponse
    {
        QString expectedRequestID;
        QString receivedRequestID;
        bool operator==(const StaleUserInputResponse &) const = default;
    };
    // Also used for failed pull-request descriptions.
    struct CommitGenerationFailed
    {
        QString reason;
        bool operator==(const CommitGenerationFailed &) const = default;
    };
    struct UnsupportedContinuation
    {
        QString reason;
        bool operator==(const UnsupportedContinuation &) const = default;
    };
    struct SessionNotStarted { bool operator==(const SessionNotStarted &) const = default; };
    struct UserInputPending { bool operator==(const UserInputPending &) const = default; };
    struct NoPendingUserInput { bool operator==(const NoPendingUserInput &) const = default; };
    struct ProcessNotRunning { bool operator==(const ProcessNotRunning &) const = default; };

    using Case = std::variant<BinaryNotFound, ProcessLaunchFailed, ProcessExitedUnexpectedly,
                              StdinWriteFailed, InvalidStreamData, IncompleteUserInputAnswers,
                              StaleUserInputResponse, CommitGenerationFailed,
                              UnsupportedContinuation, SessionNotStarted, UserInputPending,
                              NoPendingUserInput, ProcessNotRunning>;

    Case value;

    template<typename T>
    bool is() const { return std::holds_alternative<T>(value); }

    QString errorDescription() const;
    bool operator==(const AgentError &) const = default;
};

} // namespace kestrune
