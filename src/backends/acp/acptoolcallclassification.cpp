// ACPEventMapper's stateless rules for tool calls: names, kinds, subagents and result text.
#include "backends/acp/acpeventmapper.h"

#include "agent/agentjsonfields.h"
#include "backends/acp/opencodecodemode.h"
#include "mcp/mcpserver.h"

#include <QFileInfo>

#include <algorithm>

namespace kestrune {

namespace Fields = AgentJSONFields;

// Each word's first letter upper-case and the rest lower-case; only white space separates words.
static QString capitalised(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool wordStart = true;
    for (const QChar c : text) {
        result.append(wordStart ? c.toUpper() : c.toLower());
        wordStart = c.isSpace();
    }
    return result;
}

QString ACPEventMapper::toolDisplayName(const std::optional<QString> &title,
                                        const std::optional<QString> &kind,
                                        const std::optional<QJsonObject> &rawInput)
{
    if (rawInput) {
        const std::optional<QString> internalName
            = Fields::string(*rawInput, QStringLiteral("_toolName"));
        if (internalName == u"updateTodos"_qs)
            return QStringLiteral("TodoWrite");
        const std::optional<QString> toolName
            = Fields::string(*rawInput, QStringLiteral("toolName"));
        if (toolName && MCPServer::isKestruneToolName(*toolName))
            return *toolName;
        if (internalName && MCPServer::isKestruneToolName(*internalName))
            return *internalName;
    }
    if (std::optional<QString> named = kestruneToolName(title))
        return *named;
    if (std::optional<QString> named = codeModeKestruneToolName(rawInput))
        return *named;
    if (title && !title->isEmpty())
        return *title;
    if (!kind || kind->isEmpty())
        return QStringLiteral("Tool");
    return capitalised(*kind);
}

bool ACPEventMapper::isTerminalStatus(const QString &status)
{
    static const QSet<QString> terminal{
        QStringLiteral("completed"), QStringLiteral("complete"),  QStringLiteral("done"),
        QStringLiteral("finished"),  QStringLiteral("succeeded"), QStringLiteral("success"),
        QStringLiteral("failed"),    QStringLiteral("failure"),   QStringLiteral("error")};
    return terminal.contains(status.toLower());
}

bool ACPEventMapper::isFailureStatus(const QString &status)
{
    const QString lowered = status.toLower();
    return lowered == u"failed" || lowered == u"failure" || lowered == u"error";
}

std::optional<QString> ACPEventMapper::kestruneToolName(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    static const QStringList longestFirst = [] {
        QStringList names(MCPServer::toolNames().begin(), MCPServer::toolNames().end());
        std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
            return a.size() != b.size() ? a.size() > b.size() : a < b;
        });
        return names;
    }();
    for (const QString &name : longestFirst) {
        if (text->contains(name))
            return name;
    }
    return std::nullopt;
}

std::optional<QString>
ACPEventMapper::codeModeKestruneToolName(const std::optional<QJsonObject> &rawInput)
{
    if (!rawInput || rawInput->isEmpty())
        return std::nullopt;
    const std::optional<QString> code = Fields::string(*rawInput, QStringLiteral("code"));
    if (!code)
        return std::nullopt;
    const QList<OpenCodeCodeMode::ToolReference> references
        = OpenCodeCodeMode::toolReferences(*code);
    if (references.isEmpty())
        return std::nullopt;
    const OpenCodeCodeMode::ToolReference &first = references.front();
    if (!std::all_of(references.begin(), references.end(),
                     [&](const OpenCodeCodeMode::ToolReference &r) { return r == first; }))
        return std::nullopt;
    if (first.server == u"kestrune" && MCPServer::toolNames().contains(first.tool))
        return first.tool;
    return std::nullopt;
}

bool ACPEventMapper::isUnnameableMCPToolCall(const std::optional<QString> &title,
                                             const std::optional<QJsonObject> &rawInput)
{
    if (!title || (rawInput && !rawInput->isEmpty()) || kestruneToolName(title))
        return false;
    const QString lowered = title->toLower();
    return lowered.startsWith(QStringLiteral("mcp:")) || lowered == u"execute";
}

bool ACPEventMapper::awaitsShellCommand(const std::optional<QString> &kind,
                                        const std::optional<QJsonObject> &rawInput)
{
    return kind && kind->toLower() == u"execute" && rawInput && !rawInput->isEmpty()
        && !rawInput->contains(QStringLiteral("command"));
}

bool ACPEventMapper::isSubagentCall(const QJsonObject &update,
                                    const std::optional<QJsonObject> &priorInput,
                                    bool includingOpenCode)
{
    const std::optional<QJsonObject> input = Fields::object(update, QStringLiteral("rawInput"));
    const std::optional<QJsonObject> effective = input ? input : priorInput;
    if (effective) {
        if (const std::optional<QString> name
            = Fields::string(*effective, QStringLiteral("_toolName"))) {
            if (*name == u"task")
                return true;
            if (!includingOpenCode)
                return false;
        }
    }
    if (!includingOpenCode)
        return false;
    return Fields::string(update, QStringLiteral("title")) == u"subagent"_qs
        || Fields::string(update, QStringLiteral("name")) == u"subagent"_qs;
}

std::optional<QString> ACPEventMapper::permissionToolIdentity(const std::optional<QString> &kind)
{
    if (!kind)
        return std::nullopt;
    const QString lowered = kind->toLower();
    if (lowered == u"execute" || lowered == u"terminal")
        return QStringLiteral("Bash");
    if (lowered == u"edit")
        return QStringLiteral("Edit");
    if (lowered == u"read" || lowered == u"search")
        return QStringLiteral("Read");
    return std::nullopt;
}

QString ACPEventMapper::extractToolResultText(const QJsonObject &update)
{
    const QString content = extractToolContent(update.value(QStringLiteral("content")));
    if (!content.isEmpty())
        return content;
    return extractRawOutput(update.value(QStringLiteral("rawOutput")));
}

QString ACPEventMapper::extractToolContent(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (!value.isArray())
        return {};
    const QJsonArray items = value.toArray();
    if (!std::all_of(items.begin(), items.end(), [](const QJsonValue &v) { return v.isObject(); }))
        return {};
    QStringList lines;
    for (const QJsonValue &item : items) {
        const QJsonObject object = item.toObject();
        const std::optional<QString> type = Fields::string(object, QStringLiteral("type"));
        if (type == u"content"_qs) {
            const std::optional<QJsonObject> content
                = Fields::object(object, QStringLiteral("content"));
            if (content && Fields::string(*content, QStringLiteral("type")) == u"text"_qs) {
                if (const std::optional<QString> text
                    = Fields::string(*content, QStringLiteral("text")))
                    lines.append(*text);
            }
        } else if (type == u"diff"_qs) {
            if (const std::optional<QString> path = Fields::string(object, QStringLiteral("path")))
                lines.append(QStringLiteral("Edited ") + QFileInfo(*path).fileName());
        }
    }
    return lines.join(u'\n');
}

// Line breaks removed at both ends; other white space stays.
static QString trimmingLineBreaks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto isBreak = [](QChar c) { return c == u'\n' || c == u'\r'; };
    while (begin < end && isBreak(text.at(begin)))
        ++begin;
    while (end > begin && isBreak(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString ACPEventMapper::extractRawOutput(const QJsonValue &value)
{
    if (value.isString())
        return trimmingLineBreaks(value.toString());
    if (!value.isObject())
        return {};
    const QJsonObject object = value.toObject();
    QStringList parts;
    for (const char16_t *key : {u"stdout", u"stderr"}) {
        const std::optional<QString> text = Fields::string(object, QString::fromUtf16(key));
        if (text && !text->trimmed().isEmpty())
            parts.append(trimmingLineBreaks(*text));
    }
    if (!parts.isEmpty())
        return parts.join(u'\n');
    const std::optional<qint64> exitCode = Fields::integer(object, QStringLiteral("exitCode"));
    if (exitCode && *exitCode != 0)
        return QStringLiteral("Exited with code ") + QString::number(*exitCode);
    return {};
}

} // namespace kestrune
