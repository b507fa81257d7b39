#include "backends/codex/codexsessionhistoryprovider.h"

#include "agent/agentjsonfields.h"
#include "chat/jsonlines.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>

namespace kestrune {

namespace F = AgentJSONFields;

namespace {

// Dynamic tools a stored thread may still declare that block a plain resume.
bool containsLegacyBlockingTool(const QJsonValue &value)
{
    static const QSet<QString> names{u"kestrune_update_tasks"_qs, u"kestrune_plan"_qs,
                                     u"ask_user"_qs, u"plan"_qs};
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        if (const auto name = F::string(object, u"name"_qs); name && names.contains(*name))
            return true;
        return std::any_of(object.begin(), object.end(),
                           [](const QJsonValue &member) { return containsLegacyBlockingTool(member); });
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::any_of(array.begin(), array.end(),
                           [](const QJsonValue &element) { return containsLegacyBlockingTool(element); });
    }
    return false;
}

} // namespace

QString CodexSessionHistoryProvider::defaultSessionsRoot()
{
    return QDir::homePath() + u"/.codex/sessions"_qs;
}

std::optional<QString> CodexSessionHistoryProvider::locateRolloutFile(const QString &sessionID,
                                                                      const QString &sessionsRoot)
{
    if (!QFileInfo(sessionsRoot).isDir())
        return std::nullopt;
    const QString plain = u'-' + sessionID + u".jsonl"_qs;
    const QString compressed = plain + u".zst"_qs;
    QDirIterator entries(sessionsRoot, QDir::Files | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QString name = entries.fileName();
        if (name.endsWith(plain))
            return path;
        if (name.endsWith(compressed)) {
            const QString uncompressed = path.chopped(4);
            return QFileInfo(uncompressed).isFile() ? uncompressed : path;
        }
    }
    return std::nullopt;
}

CodexResumeInspection CodexSessionHistoryProvider::resumeInspection(const QString &rolloutPath)
{
    std::optional<CodexResumeInspection> outcome;
    const auto visited = JSONLines::forEachObject(rolloutPath, [&](const QJsonObject &record) {
        const auto payload = F::object(record, u"payload"_qs);
        if (F::string(record, u"type"_qs) != u"session_meta"_qs || !payload)
            return true;
        const bool legacy = payload->contains(u"dynamic_tools"_qs)
                            && containsLegacyBlockingTool(payload->value(u"dynamic_tools"_qs));
        outcome = {legacy ? CodexResumeInspection::Kind::requiresMigration
                          : CodexResumeInspection::Kind::safe};
        return false;
    });
    if (outcome)
        return *outcome;
    if (!visited)
        return {CodexResumeInspection::Kind::unknown, u"Codex rollout could not be read"_qs};
    return {CodexResumeInspection::Kind::unknown,
            u"Codex rollout has no readable session metadata"_qs};
}

CodexResumeInspection
CodexSessionHistoryProvider::resumeInspectionForSession(const QString &sessionID,
                                                        const QString &sessionsRoot)
{
    const auto rollout = locateRolloutFile(sessionID, sessionsRoot);
    if (!rollout)
        return {CodexResumeInspection::Kind::notFound};
    return resumeInspection(*rollout);
}

std::optional<AgentStreamEvent::ContextSnapshot>
CodexSessionHistoryProvider::parseLatestTokenCount(const QJsonObject &record)
{
    const auto payload = F::object(record, u"payload"_qs);
    if (!payload || F::string(*payload, u"type"_qs) != u"token_count"_qs)
        return std::nullopt;
    const auto info = F::object(*payload, u"info"_qs);
    if (!info)
        return std::nullopt;
    const auto last = F::object(*info, u"last_token_usage"_qs);
    const auto input = last ? F::integer(*last, u"input_tokens"_qs) : std::nullopt;
    const auto window = F::integer(*info, u"model_context_window"_qs);
    if (!input || !window || *window <= 0)
        return std::nullopt;
    return AgentStreamEvent::ContextSnapshot{*input, *window};
}

std::optional<AgentStreamEvent::ContextSnapshot>
CodexSessionHistoryProvider::rolloutContextSnapshot(const std::optional<QString> &sessionID,
                                                    const QString &sessionsRoot)
{
    if (!sessionID)
        return std::nullopt;
    const auto rollout = locateRolloutFile(*sessionID, sessionsRoot);
    if (!rollout)
        return std::nullopt;
    return JSONLines::firstMatch(*rollout, true, [](const QJsonObject &record) {
        return parseLatestTokenCount(record);
    });
}

} // namespace kestrune
