#include "agent/runtime/agentexecutableregistry.h"

#include <QRegularExpression>

namespace kestrune {

std::optional<QString> AgentExecutableDescriptor::version(const QString &text)
{
    // ASCII digits only: a version is never written in other scripts' digits.
    static const QRegularExpression pattern(
        QStringLiteral("(?:^|[^0-9A-Za-z])v?([0-9]+(?:\\.[0-9]+)+(?:-[0-9A-Za-z.-]+)?)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

namespace AgentExecutableRegistry {

const QList<AgentExecutableDescriptor> &descriptors()
{
    static const QList<AgentExecutableDescriptor> all{
        {AgentExecutableIdentifier::claudeCode,
         QStringLiteral("claude"),
         {QStringLiteral("--version")}},
        {AgentExecutableIdentifier::codex, QStringLiteral("codex"), {QStringLiteral("--version")}},
        {AgentExecutableIdentifier::opencode,
         QStringLiteral("opencode"),
         {QStringLiteral("--version")}},
        {AgentExecutableIdentifier::cursor,
         QStringLiteral("cursor-agent"),
         {QStringLiteral("--version")}},
        {AgentExecutableIdentifier::grok, QStringLiteral("grok"), {QStringLiteral("--version")}},
    };
    return all;
}

const AgentExecutableDescriptor &descriptor(AgentExecutableIdentifier id)
{
    for (const AgentExecutableDescriptor &entry : descriptors()) {
        if (entry.id == id)
            return entry;
    }
    Q_UNREACHABLE();
}

} // namespace AgentExecutableRegistry

} // namespace kestrune
