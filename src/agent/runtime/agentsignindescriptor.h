#pragma once

#include "agent/runtime/agentexecutableidentifier.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrune {

// How sign-in to one agent tool is decided, and its interactive sign-in arguments.
struct AgentSignInDescriptor
{
    // How a status command's output is read.
    struct Interpretation
    {
        enum class Kind {
            jsonBool,     // a JSON object whose member `key` is a boolean
            exitCodeZero, // exit code 0 is signed in, any other signed out
            statusText,   // signed-out and signed-in phrases in the output
        };
        Kind kind = Kind::exitCodeZero;
        QString key; // jsonBool only

        bool operator==(const Interpretation &) const = default;
    };

    struct Check
    {
        enum class Kind {
            command,         // run the tool with `arguments`
            credentialsFile, // a non-empty JSON object at `relativePath` under the home folder
            notRequired,
        };
        Kind kind = Kind::notRequired;
        QStringList arguments;         // command
        Interpretation interpretation; // command
        QString relativePath;          // credentialsFile

        bool operator==(const Check &) const = default;
    };

    AgentExecutableIdentifier id = AgentExecutableIdentifier::claudeCode;
    Check check;
    QStringList loginArguments;

    bool requiresSignIn() const { return check.kind != Check::Kind::notRequired; }
    bool operator==(const AgentSignInDescriptor &) const = default;
};

// One descriptor per agent tool, in identifier order.
namespace AgentSignInRegistry {

const QList<AgentSignInDescriptor> &descriptors();
const AgentSignInDescriptor &descriptor(AgentExecutableIdentifier id);

} // namespace AgentSignInRegistry

// Recognises the texts with which agent tools say the user is signed out; an authorisation
// refusal ("403", "forbidden") is not one. Pure.
namespace AgentSignInErrorSignature {

bool indicatesSignedOut(const QString &text);

} // namespace AgentSignInErrorSignature

} // namespace kestrune
