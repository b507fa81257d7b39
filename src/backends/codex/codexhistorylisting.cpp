#include "backends/codex/codexsessionhistoryprovider.h"

#include "agent/agentinternalmessage.h"
#include "agent/agentjsonfields.h"

#include <QJsonArray>

namespace kestrune {

namespace F = AgentJSONFields;

namespace {

// An integral number, any other number truncated, or a plain base-10 integer text.
std::optional<qint64> integerValue(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!(number > -9.2e18 && number < 9.2e18))
            return std::nullopt;
        return qint64(number);
    }
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    const QStringView digits = text.startsWith(u'+') || text.startsWith(u'-')
                                   ? QStringView(text).sliced(1)
                                   : QStringView(text);
    if (digits.isEmpty() || std::any_of(digits.begin(), digits.end(),
                                        [](QChar c) { return c < u'0' || c > u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 parsed = text.toLongLong(&ok);
    return ok ? std::optional(parsed) : std::nullopt;
}

int estimatedMessageCount(const QJsonObject &thread)
{
    int count = 0;
    for (const QJsonValue &turn : thread.value(u"turns"_qs).toArray())
        for (const QJsonValue &item : turn.toObject().value(u"items"_qs).toArray()) {
            const auto type = F::string(item.toObject(), u"type"_qs);
            if (type == u"userMessage"_qs || type == u"agentMessage"_qs)
                ++count;
        }
    return count;
}

qint64 bestEffortMessageCount(const QJsonObject &thread)
{
    QList<QJsonValue> candidates{thread.value(u"messageCount"_qs),
                                 thread.value(u"message_count"_qs)};
    if (const auto metadata = F::object(thread, u"metadata"_qs))
        candidates += {metadata->value(u"messageCount"_qs), metadata->value(u"message_count"_qs)};
    candidates += {thread.value(u"turnCount"_qs), thread.value(u"turn_count"_qs)};
    for (const QJsonValue &candidate : candidates)
        if (const auto count = integerValue(candidate); count && *count > 0)
            return *count;
    return std::max(estimatedMessageCount(thread), 1);
}

std::optional<AgentStreamEvent::ContextSnapshot> snapshotOfTokenUsage(const QJsonObject &usage)
{
    const auto last = F::object(usage, u"last"_qs);
    const auto window = F::integer(usage, u"modelContextWindow"_qs);
    if (!last || !window || *window <= 0)
        return std::nullopt;
    return AgentStreamEvent::ContextSnapshot{F::integer(*last, u"inputTokens"_qs).value_or(0),
                                             *window};
}

} // namespace

std::optional<AgentHistoryEntry>
CodexSessionHistoryProvider::parseHistoryEntry(const QJsonObject &thread)
{
    const auto id = F::string(thread, u"id"_qs);
    if (!id)
        return std::nullopt;
    const qint64 count = bestEffortMessageCount(thread);
    if (count <= 1)
        return std::nullopt;
    std::optional<QString> title;
    for (const QString &key : {u"name"_qs, u"preview"_qs}) {
        const QString candidate = F::string(thread, key).value_or(QString()).trimmed();
        if (!candidate.isEmpty() && !AgentInternalMessage::isInternal(candidate)) {
            title = candidate;
            break;
        }
    }
    if (!title)
        return std::nullopt;
    AgentHistoryEntry entry;
    entry.id = *id;
    entry.summary = *title;
    entry.messageCount = int(std::min<qint64>(count, std::numeric_limits<int>::max()));
    entry.modified = modifiedDate(thread.value(u"updatedAt"_qs));
    if (const auto gitInfo = F::object(thread, u"gitInfo"_qs))
        entry.gitBranch = F::string(*gitInfo, u"branch"_qs);
    return entry;
}

std::optional<AgentStreamEvent::ContextSnapshot>
CodexSessionHistoryProvider::parseContextSnapshot(const QJsonObject &result)
{
    if (const auto usage = F::object(result, u"tokenUsage"_qs))
        if (auto snapshot = snapshotOfTokenUsage(*usage))
            return snapshot;
    if (const auto thread = F::object(result, u"thread"_qs))
        if (const auto usage = F::object(*thread, u"tokenUsage"_qs))
            return snapshotOfTokenUsage(*usage);
    return std::nullopt;
}

} // namespace kestrune
