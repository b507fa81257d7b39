#include "backends/codex/codexsessionhistoryprovider.h"

#include <QJsonArray>

namespace kestrune {

CodexSessionHistoryProvider::CodexSessionHistoryProvider(CodexAppServerClient client)
    : m_client(std::move(client))
{}

std::optional<QJsonObject>
CodexSessionHistoryProvider::request(const QString &workingDirectoryPath, const QString &method,
                                     const QJsonObject &params) const
{
    const auto result = m_client.withSession<QJsonObject>(
        workingDirectoryPath,
        [&](CodexAppServerTransporting &transport) { return transport.request(method, params); });
    return result ? std::optional(*result) : std::nullopt;
}

QList<AgentHistoryEntry> CodexSessionHistoryProvider::recentSessions(
    const QString &workingDirectoryPath, int limit)
{
    const QJsonObject params{{u"cwd"_qs, workingDirectoryPath},
                             {u"limit"_qs, limit},
                             {u"archived"_qs, false},
                             {u"sortKey"_qs, u"updated_at"_qs},
                             {u"sortDirection"_qs, u"desc"_qs}};
    const auto result = request(workingDirectoryPath, u"thread/list"_qs, params);
    const QJsonValue data = result ? result->value(u"data"_qs) : QJsonValue();
    if (!data.isArray())
        return {};
    const QJsonArray threads = data.toArray();
    if (std::any_of(threads.begin(), threads.end(),
                    [](const QJsonValue &thread) { return !thread.isObject(); }))
        return {};
    // Only the first page is read, and no more of it than asked for.
    QList<AgentHistoryEntry> entries;
    for (qsizetype index = 0; index < threads.size() && index < std::max(limit, 0); ++index)
        if (auto entry = parseHistoryEntry(threads.at(index).toObject()))
            entries.append(std::move(*entry));
    return entries;
}

std::optional<QList<AgentMessage>>
CodexSessionHistoryProvider::loadMessages(const QString &sessionID,
                                          const QString &workingDirectoryPath)
{
    const QJsonObject params{{u"threadId"_qs, sessionID}, {u"includeTurns"_qs, true}};
    const auto result = request(workingDirectoryPath, u"thread/read"_qs, params);
    if (!result || !result->value(u"thread"_qs).isObject())
        return std::nullopt;
    CodexThreadParseResult parsed
        = parseThreadHistory(result->value(u"thread"_qs).toObject(),
                             CodexHistoryFileScope::forWorkingDirectory(workingDirectoryPath));
    if (parsed.messages.isEmpty())
        return std::nullopt;
    return std::move(parsed.messages);
}

std::optional<AgentStreamEvent::ContextSnapshot>
CodexSessionHistoryProvider::contextSnapshot(const std::optional<QString> &sessionID,
                                             const QString &workingDirectoryPath)
{
    if (sessionID) {
        const QJsonObject params{{u"threadId"_qs, *sessionID}, {u"includeTurns"_qs, false}};
        if (const auto result = request(workingDirectoryPath, u"thread/read"_qs, params))
            if (auto snapshot = parseContextSnapshot(*result))
                return snapshot;
    }
    return rolloutContextSnapshot(sessionID);
}

} // namespace kestrune
