#include "backends/codex/codexsessionhistoryprovider.h"

#include "agent/agentattachment.h"
#include "agent/agentattachmentlimits.h"
#include "agent/agentsessionstate.h"
#include "agent/pathtext.h"
#include "agent/agentjsonfields.h"
#include "core/graphemes.h"
#include "core/iso8601coding.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUuid>

namespace kestrune {

namespace F = AgentJSONFields;

namespace {

constexpr qsizetype liveOutputCap = 2000;

const QSet<QString> &itemTypes()
{
    static const QSet<QString> types{
        u"userMessage"_qs,    u"agentMessage"_qs,   u"plan"_qs,
        u"reasoning"_qs,      u"commandExecution"_qs, u"fileChange"_qs,
        u"mcpToolCall"_qs,    u"dynamicToolCall"_qs, u"collabAgentToolCall"_qs,
        u"webSearch"_qs,      u"imageGeneration"_qs, u"imageView"_qs,
    };
    return types;
}

// The application's own dynamic tools, current and older names; their calls stay out of history.
bool isOwnDynamicTool(const QString &name)
{
    static const QSet<QString> names{
        u"kestrune_plan"_qs, u"kestrune_ask_user"_qs, u"kestrune_handoff_context"_qs,
        u"kestrune_update_tasks"_qs, u"plan"_qs, u"ask_user"_qs, u"update_tasks"_qs,
    };
    return names.contains(name);
}

QList<QJsonObject> objects(const QJsonValue &value)
{
    QList<QJsonObject> result;
    for (const QJsonValue &element : value.toArray())
        if (element.isObject())
            result.append(element.toObject());
    return result;
}

QString trimmed(const std::optional<QString> &text)
{
    return text ? text->trimmed() : QString();
}

std::optional<QString> capped(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (Graphemes::count(text) <= liveOutputCap)
        return text;
    return Graphemes::prefix(text, liveOutputCap) + u"\n… (truncated)";
}

// Pretty JSON of a container, else the value's plain text; empty means no output.
QString rendered(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented));
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? u"true"_qs : u"false"_qs;
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return {};
}

QString joinTextArray(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (!value.isArray())
        return {};
    QStringList lines;
    for (const QJsonValue &element : value.toArray()) {
        if (element.isString()) {
            lines.append(element.toString());
        } else if (element.isObject()) {
            const QJsonObject object = element.toObject();
            if (const auto text = F::string(object, u"text"_qs))
                lines.append(*text);
            else if (const auto summary = F::string(object, u"summary"_qs))
                lines.append(*summary);
        }
    }
    return lines.join(u'\n');
}

AgentToolUse::Status toolStatus(const QJsonObject &item)
{
    const auto status = F::string(item, u"status"_qs);
    if (!status)
        return AgentToolUse::Status::completed;
    if (*status == u"pending")
        return AgentToolUse::Status::pending;
    if (*status == u"inProgress" || *status == u"running")
        return AgentToolUse::Status::running;
    static const QSet<QString> failed{u"failed"_qs,    u"errored"_qs,   u"declined"_qs,
                                      u"rejected"_qs,  u"cancelled"_qs, u"canceled"_qs};
    return failed.contains(*status) ? AgentToolUse::Status::failed
                                    : AgentToolUse::Status::completed;
}

std::optional<QString> firstNonEmpty(const QJsonObject &object, const QStringList &keys)
{
    for (const QString &key : keys) {
        const QString text = trimmed(F::string(object, key));
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

std::optional<QString> semanticActionName(const QJsonObject &item)
{
    if (auto name = firstNonEmpty(item, {u"actionName"_qs, u"description"_qs, u"summary"_qs,
                                         u"title"_qs}))
        return name;
    if (const auto action = F::object(item, u"action"_qs))
        return firstNonEmpty(*action, {u"name"_qs, u"description"_qs, u"summary"_qs, u"title"_qs});
    return std::nullopt;
}

std::optional<QString> fileChangeOutput(const QJsonValue &changes)
{
    QStringList pieces;
    for (const QJsonObject &change : objects(changes)) {
        const auto path = F::string(change, u"path"_qs);
        if (!path)
            continue;
        const auto diff = F::string(change, u"diff"_qs);
        pieces.append(diff && !diff->isEmpty() ? *path + u'\n' + *diff : *path);
    }
    return pieces.isEmpty() ? std::nullopt : std::optional(pieces.join(u"\n\n"_qs));
}

std::optional<QString> fileChangeSummary(const QJsonValue &changes)
{
    QStringList paths;
    for (const QJsonObject &change : objects(changes))
        if (const auto path = F::string(change, u"path"_qs))
            paths.append(*path);
    if (paths.isEmpty())
        return std::nullopt;
    if (paths.size() == 1)
        return u"FileChange "_qs + PathText::lastPathComponent(paths.first());
    return u"FileChange "_qs + QString::number(paths.size()) + u" files"_qs;
}

AgentJSONValue::Object objectOf(const QJsonObject &item)
{
    return AgentJSONValue::fromJsonObject(item);
}

AgentJSONValue::Object argumentsInput(const QJsonObject &item)
{
    AgentJSONValue::Object input;
    input.insert(u"arguments"_qs, item.contains(u"arguments"_qs)
                                      ? F::jsonValue(item.value(u"arguments"_qs))
                                      : AgentJSONValue::object({}));
    return input;
}

AgentToolUse toolUse(const QJsonObject &item, QString toolName, AgentJSONValue::Object input)
{
    AgentToolUse use;
    use.id = F::string(item, u"id"_qs).value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
    use.toolName = std::move(toolName);
    use.input = std::move(input);
    use.status = toolStatus(item);
    use.isError = use.status == AgentToolUse::Status::failed;
    return use;
}

// Output from the first present key, rendered and capped.
std::optional<QString> renderedOutput(const QJsonObject &item, const QStringList &keys)
{
    for (const QString &key : keys)
        if (item.contains(key))
            return capped(rendered(item.value(key)));
    return std::nullopt;
}

AgentToolUse itemToolUse(const QString &type, const QJsonObject &item)
{
    if (type == u"commandExecution") {
        AgentJSONValue::Object input;
        input.insert(u"command"_qs,
                     AgentJSONValue::string(F::string(item, u"command"_qs).value_or(QString())));
        if (item.contains(u"commandActions"_qs))
            input.insert(u"commandActions"_qs, F::jsonValue(item.value(u"commandActions"_qs)));
        if (const auto action = semanticActionName(item))
            input.insert(u"actionName"_qs, AgentJSONValue::string(*action));
        AgentToolUse use = toolUse(item, u"Bash"_qs, std::move(input));
        use.output = capped(F::string(item, u"aggregatedOutput"_qs).value_or(QString()));
        return use;
    }
    if (type == u"fileChange") {
        AgentJSONValue::Object input = objectOf(item);
        const QList<QJsonObject> changes = objects(item.value(u"changes"_qs));
        if (item.value(u"changes"_qs).toArray().size() == 1 && changes.size() == 1)
            if (const auto path = F::string(changes.first(), u"path"_qs))
                input.insert(u"file_path"_qs, AgentJSONValue::string(*path));
        AgentToolUse use = toolUse(item, u"FileChange"_qs, std::move(input));
        use.output = capped(fileChangeOutput(item.value(u"changes"_qs)).value_or(QString()));
        use.restoredSummary = fileChangeSummary(item.value(u"changes"_qs));
        return use;
    }
    if (type == u"mcpToolCall") {
        AgentJSONValue::Object input = argumentsInput(item);
        if (const auto server = F::string(item, u"server"_qs))
            input.insert(u"server"_qs, AgentJSONValue::string(*server));
        AgentToolUse use = toolUse(item, F::string(item, u"tool"_qs).value_or(u"MCP Tool"_qs),
                                   std::move(input));
        use.output = renderedOutput(item, {u"result"_qs, u"error"_qs});
        return use;
    }
    if (type == u"dynamicToolCall") {
        AgentToolUse use = toolUse(item, F::string(item, u"tool"_qs).value_or(u"Dynamic Tool"_qs),
                                   argumentsInput(item));
        use.output = renderedOutput(item, {u"contentItems"_qs, u"success"_qs, u"error"_qs});
        return use;
    }
    if (type == u"collabAgentToolCall") {
        const auto prompt = F::string(item, u"prompt"_qs);
        const auto tool = F::string(item, u"tool"_qs);
        AgentJSONValue::Object input;
        input.insert(u"description"_qs,
                     AgentJSONValue::string(prompt ? prompt->trimmed()
                                                   : tool.value_or(u"Collab agent tool"_qs)));
        if (const QString agentTool = trimmed(tool); !agentTool.isEmpty())
            input.insert(u"agentTool"_qs, AgentJSONValue::string(agentTool));
        AgentToolUse use = toolUse(item, u"Agent"_qs, std::move(input));
        use.output = renderedOutput(item, {u"agentsStates"_qs});
        return use;
    }
    if (type == u"webSearch") {
        AgentJSONValue::Object input;
        input.insert(u"query"_qs,
                     AgentJSONValue::string(F::string(item, u"query"_qs).value_or(QString())));
        AgentToolUse use = toolUse(item, u"WebSearch"_qs, std::move(input));
        use.status = AgentToolUse::Status::completed;
        use.isError = false;
        use.output = renderedOutput(item, {u"action"_qs});
        use.restoredSummary = u"Web search"_qs;
        return use;
    }
    // imageGeneration, imageView
    const QString name = F::string(item, u"type"_qs).value_or(u"Tool"_qs);
    AgentToolUse use = toolUse(item, name, objectOf(item));
    use.restoredSummary = name;
    return use;
}

struct UserMessageParts
{
    QString text;
    QList<AgentAttachment> attachments;
    bool containsUnsupportedContent = false;
};

UserMessageParts userMessageParts(const QJsonObject &item, const CodexHistoryFileScope &scope)
{
    UserMessageParts parts;
    QStringList pieces;
    for (const QJsonObject &part : objects(item.value(u"content"_qs))) {
        const QString type = F::string(part, u"type"_qs).value_or(QString());
        if (type == u"text") {
            if (const auto text = F::string(part, u"text"_qs))
                pieces.append(*text);
        } else if (type == u"localImage") {
            const auto path = F::string(part, u"path"_qs);
            if (!path) {
                parts.containsUnsupportedContent = true;
                continue;
            }
            const QString name = PathText::lastPathComponent(*path);
            pieces.append(u"[Image: "_qs + name + u']');
            // Only files the history may show are attached; the rest is reported, not read.
            if (!scope.admits(*path)) {
                parts.containsUnsupportedContent = true;
                continue;
            }
            AgentAttachment attachment;
            attachment.id = QUuid::createUuid();
            attachment.originalFilename = name;
            attachment.mimeType
                = AgentAttachment::mimeTypeForExtension(PathText::pathExtension(name));
            attachment.storedURL = *path;
            parts.attachments.append(attachment);
        } else if (type == u"image") {
            if (const auto url = F::string(part, u"url"_qs))
                pieces.append(u"[Image: "_qs + *url + u']');
            else
                parts.containsUnsupportedContent = true;
        } else if (type == u"skill" || type == u"mention") {
            if (const auto name = F::string(part, u"name"_qs))
                pieces.append(*name);
        } else {
            parts.containsUnsupportedContent = true;
        }
    }
    parts.text = pieces.join(u'\n').trimmed();
    return parts;
}

AgentMessage message(AgentMessageRole role, QList<AgentContentBlock> blocks,
                     QList<AgentAttachment> attachments = {})
{
    return AgentMessage(QUuid::createUuid(), role, QDateTime::currentDateTimeUtc(),
                        std::move(blocks), false, std::nullopt, std::move(attachments));
}

// One turn's items appended as messages; answers whether unsupported content was met.
bool appendMessages(const QJsonObject &turn, QList<AgentMessage> &messages,
                    const CodexHistoryFileScope &scope)
{
    bool unsupported = false;
    QList<AgentContentBlock> pending;
    const auto flush = [&] {
        if (pending.isEmpty())
            return;
        messages.append(message(AgentMessageRole::assistant, pending));
        pending.clear();
    };
    for (const QJsonObject &item : objects(turn.value(u"items"_qs))) {
        const auto type = F::string(item, u"type"_qs);
        if (!type || !itemTypes().contains(*type)) {
            unsupported = true;
            continue;
        }
        if (*type == u"userMessage") {
            flush();
            UserMessageParts parts = userMessageParts(item, scope);
            unsupported = unsupported || parts.containsUnsupportedContent;
            if (!parts.text.isEmpty())
                messages.append(message(AgentMessageRole::user,
                                        {{AgentContentBlock::Text{QUuid::createUuid(), parts.text}}},
                                        std::move(parts.attachments)));
        } else if (*type == u"agentMessage" || *type == u"plan") {
            const QString text = F::string(item, u"text"_qs).value_or(QString());
            if (!text.isEmpty())
                pending.append({AgentContentBlock::Text{QUuid::createUuid(), text}});
        } else if (*type == u"reasoning") {
            QStringList texts;
            for (const QString &key : {u"summary"_qs, u"content"_qs})
                if (const QString text = joinTextArray(item.value(key)); !text.isEmpty())
                    texts.append(text);
            if (!texts.isEmpty())
                pending.append(
                    {AgentContentBlock::Thinking{QUuid::createUuid(), texts.join(u'\n')}});
        } else if (*type == u"dynamicToolCall"
                   && isOwnDynamicTool(F::string(item, u"tool"_qs).value_or(QString()))) {
            continue;
        } else {
            pending.append({AgentContentBlock::ToolUse{QUuid::createUuid(), itemToolUse(*type, item)}});
        }
    }
    flush();
    return unsupported;
}

// Imports keep a tool's output whole.
std::optional<QString> fullImportedOutput(const QJsonObject &item,
                                          const std::optional<QString> &fallback)
{
    if (const auto output = F::string(item, u"aggregatedOutput"_qs))
        return output;
    if (item.value(u"changes"_qs).isArray())
        return fileChangeOutput(item.value(u"changes"_qs));
    for (const QString &key : {u"result"_qs, u"error"_qs, u"agentsStates"_qs, u"contentItems"_qs,
                               u"action"_qs}) {
        if (!item.contains(key))
            continue;
        const QJsonValue value = item.value(key);
        if (value.isString())
            return value.toString();
        if (value.isObject())
            return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        if (value.isArray())
            return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        return fallback;
    }
    return fallback;
}

AgentConversationImportError malformed(const QString &message)
{
    return {AgentConversationImportError::Kind::malformedResponse, message};
}

// An embedded "data:<type>;base64,<data>" image, or none.
std::optional<std::pair<QString, QByteArray>> dataURLImage(const QJsonValue &source)
{
    if (!source.isString())
        return std::nullopt;
    const QString url = source.toString();
    const qsizetype comma = url.indexOf(u',');
    if (!url.startsWith(u"data:") || comma < 0)
        return std::nullopt;
    const QString header = url.first(comma);
    if (!header.endsWith(u";base64"))
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(url.sliced(comma + 1).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QString mimeType = header.sliced(5);
    mimeType.remove(u";base64"_qs);
    return std::pair{mimeType, *decoded};
}

} // namespace

CodexHistoryFileScope CodexHistoryFileScope::forWorkingDirectory(const QString &workingDirectoryPath)
{
    return {{workingDirectoryPath, QDir::homePath() + u"/.codex"_qs}};
}

bool CodexHistoryFileScope::admits(const QString &path) const
{
    const QFileInfo info(path);
    if (!info.isAbsolute() || info.isSymLink() || !info.isFile())
        return false;
    const QString mimeType = AgentAttachment::mimeTypeForExtension(info.suffix());
    if (!mimeType.startsWith(u"image/") && !mimeType.startsWith(u"text/"))
        return false;
    if (info.size() > AgentAttachmentLimits::maxBytes(mimeType))
        return false;
    // The resolved location must lie inside a folder, so a linked parent cannot lead out.
    const QString canonical = info.canonicalFilePath();
    for (const QString &folder : folders) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        if (!root.isEmpty() && canonical.startsWith(root + u'/'))
            return true;
    }
    return false;
}

CodexThreadParseResult CodexSessionHistoryProvider::parseThreadHistory(
    const QJsonObject &thread, const CodexHistoryFileScope &scope)
{
    CodexThreadParseResult result;
    for (const QJsonObject &turn : objects(thread.value(u"turns"_qs)))
        result.containsUnsupportedContent
            = appendMessages(turn, result.messages, scope) || result.containsUnsupportedContent;
    return result;
}

std::expected<AgentImportedTranscript, AgentConversationImportError>
CodexSessionHistoryProvider::importedTranscript(const QJsonObject &thread,
                                                const AgentNativeSessionKey &key,
                                                const CodexHistoryFileScope &scope)
{
    const QJsonValue turnsValue = thread.value(u"turns"_qs);
    const QJsonArray turns = turnsValue.toArray();
    bool allObjects = turnsValue.isArray();
    for (const QJsonValue &turn : turns)
        allObjects = allObjects && turn.isObject();
    if (!allObjects)
        return std::unexpected(malformed(u"Codex returned no complete turn history."_qs));

    AgentImportedTranscript transcript;
    transcript.key = key;
    transcript.continuation.kind = AgentNativeContinuationCapability::Kind::exact;
    QSet<QString> seen;
    for (qsizetype t = 0; t < turns.size(); ++t) {
        const QJsonObject turn = turns.at(t).toObject();
        if (!turn.value(u"items"_qs).isArray())
            return std::unexpected(malformed(u"Codex returned a turn without items."_qs));
        const QString turnID = trimmed(F::string(turn, u"id"_qs)).isEmpty()
                                   ? u"turn-position-"_qs + QString::number(t)
                                   : *F::string(turn, u"id"_qs);
        const QJsonArray items = turn.value(u"items"_qs).toArray();
        for (qsizetype i = 0; i < items.size(); ++i) {
            QJsonObject item = items.at(i).toObject();
            const auto type = F::string(item, u"type"_qs);
            if (!items.at(i).isObject() || !type)
                return std::unexpected(malformed(u"Codex returned an invalid history item."_qs));
            const auto itemID = F::string(item, u"id"_qs);
            const QString sourceID
                = turnID + u'/'
                  + (itemID && !itemID->isEmpty() ? *itemID
                                                  : u"item-position-"_qs + QString::number(i));
            if (!item.contains(u"id"_qs))
                item.insert(u"id"_qs, sourceID);
            if (seen.contains(sourceID))
                return std::unexpected(
                    malformed(u"Codex returned duplicate history item identities."_qs));
            seen.insert(sourceID);

            QList<AgentMessage> messages;
            const QJsonObject single{{u"items"_qs, QJsonArray{item}}};
            if (appendMessages(single, messages, scope))
                transcript.diagnostics.append({AgentImportDiagnostic::Kind::unsupportedContent,
                                               u"Unsupported Codex content in "_qs + sourceID
                                                   + u": "_qs + *type});

            if (*type == u"userMessage") {
                const QJsonArray content = item.value(u"content"_qs).toArray();
                for (qsizetype k = 0; k < content.size(); ++k) {
                    const QJsonObject part = content.at(k).toObject();
                    if (F::string(part, u"type"_qs) != u"image"_qs)
                        continue;
                    const QJsonValue source = part.contains(u"url"_qs)
                                                  ? part.value(u"url"_qs)
                                                  : part.value(u"imageUrl"_qs);
                    const auto image = dataURLImage(source);
                    if (!image) {
                        transcript.diagnostics.append(
                            {AgentImportDiagnostic::Kind::unsupportedContent,
                             u"Codex image source is unsupported"_qs});
                        continue;
                    }
                    const QString extension = image->first == u"image/png" ? u"png"_qs : u"jpg"_qs;
                    transcript.attachments.append(
                        {sourceID, u"image-"_qs + QString::number(k) + u'.' + extension,
                         image->first,
                         {AgentImportedAttachment::Source::Kind::embedded, {}, image->second}});
                }
            }

            std::optional<QJsonValue> created;
            for (const QJsonObject &holder : {item, turn, thread})
                if (!created && holder.contains(u"createdAt"_qs))
                    created = holder.value(u"createdAt"_qs);
            const QDateTime timestamp = created
                                            ? modifiedDate(*created)
                                            : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
            const QList<AgentSessionState::SavedMessage> saved
                = AgentSessionState::savedMessages(messages);
            for (qsizetype m = 0; m < messages.size(); ++m) {
                AgentSessionState::SavedMessage importedMessage = saved.at(m);
                importedMessage.id.reset();
                importedMessage.timestamp = timestamp;
                importedMessage.origin.reset();
                importedMessage.providerText.reset();
                for (AgentSessionState::SavedMessage::SavedBlock &block : importedMessage.blocks) {
                    block.id.reset();
                    block.toolOutput = fullImportedOutput(item, block.toolOutput);
                    block.detailReference.reset();
                }
                transcript.messages.append({sourceID, importedMessage});
                for (const AgentAttachment &attachment : messages.at(m).attachments())
                    transcript.attachments.append(
                        {sourceID, attachment.originalFilename, attachment.mimeType,
                         {AgentImportedAttachment::Source::Kind::file, attachment.storedURL, {}}});
            }
        }
    }
    if (transcript.messages.isEmpty())
        return std::unexpected(malformed(u"Codex returned no readable conversation history."_qs));
    return transcript;
}

QDateTime CodexSessionHistoryProvider::modifiedDate(const QJsonValue &value)
{
    static const QDateTime distantPast(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    const auto fromSeconds = [](double seconds) {
        return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), Qt::UTC);
    };
    if (value.isDouble())
        return fromSeconds(value.toDouble());
    if (!value.isString())
        return distantPast;
    bool isNumber = false;
    const double seconds = value.toString().toDouble(&isNumber);
    if (isNumber)
        return fromSeconds(seconds);
    return ISO8601Coding::dateWithoutFraction(value.toString()).value_or(distantPast);
}

} // namespace kestrune
