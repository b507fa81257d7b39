#pragma once

#include "agent/runtime/agentexecutableidentifier.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrune {

// How one agent tool is found and asked for its version.
struct AgentExecutableDescriptor
{
    AgentExecutableIdentifier id = AgentExecutableIdentifier::claudeCode;
    QString executableName;
    QStringList versionArguments;

    // The first dotted version number in `text` that is not glued to a letter or digit before
    // it ("v" allowed), with an optional hyphen suffix; none when there is no such number.
    static std::optional<QString> version(const QString &text);
    bool operator==(const AgentExecutableDescriptor &) const = default;
};

// The five agent tools, in identifier order.
namespace AgentExecutableRegistry {

const QList<AgentExecutableDescriptor> &descriptors();
const AgentExecutableDescriptor &descriptor(AgentExecutableIdentifier id);

} // namespace AgentExecutableRegistry

} // namespace kestrune
