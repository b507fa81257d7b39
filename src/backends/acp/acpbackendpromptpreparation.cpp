// ACPBackend's prompt preparation: the compaction command, attachments as image blocks or
// paths, and OpenCode's starting plan for prompts that ask for ordered steps.
#include "backends/acp/acpbackend.h"

#include "backends/acp/acpbackendinternal.h"
#include "chat/prompts.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace kestrune {

using namespace ACPBackendInternal;

bool ACPBackend::isCompactionCommand(const QString &text,
                                     const QList<AgentAttachment> &attachments) const
{
    if (!attachments.isEmpty())
        return false;
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    const QStringList words = text.trimmed().split(whitespace, Qt::SkipEmptyParts);
    return !words.isEmpty() && words.front().toLower() == u"/compact";
}

ACPBackend::PreparedMessage ACPBackend::prepareMessage(const QString &text,
                                                       const QList<AgentAttachment> &attachments)
{
    PreparedMessage prepared;
    QStringList paths;
    for (const AgentAttachment &attachment : attachments) {
        if (attachment.isDirectory || !attachment.mimeType.startsWith(u"image/")) {
            paths.append(attachment.storedURL);
            continue;
        }
        QFile file(attachment.storedURL);
        if (!file.open(QIODevice::ReadOnly)) {
            logger().error(QString(QStringLiteral("Skipping unreadable image attachment: ")
                                   + attachment.storedURL));
            continue;
        }
        // Read one byte past the limit, so a file that grows meanwhile is caught as well.
        const QByteArray bytes = file.read(maximumImageAttachmentBytes + 1);
        if (bytes.size() > maximumImageAttachmentBytes) {
            prepared.oversizedImages.append(attachment.storedURL);
            continue;
        }
        if (bytes.isEmpty() && file.error() != QFileDevice::NoError) {
            logger().error(QString(QStringLiteral("Skipping unreadable image attachment: ")
                                   + attachment.storedURL));
            continue;
        }
        prepared.images.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("image")},
                                           {QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())},
                                           {QStringLiteral("mimeType"), attachment.mimeType}});
    }
    prepared.message = paths.isEmpty() ? text : Prompts::attachmentPaths(paths.join(u'\n'), text);
    return prepared;
}

bool ACPBackend::isOrderedMultiStepPrompt(const QString &text)
{
    const QString lowered = text.toLower();
    return lowered.contains(u"multi-step") || lowered.contains(u"in order")
        || (lowered.contains(u"first") && (lowered.contains(u" then") || lowered.contains(u"second")));
}

std::optional<QString> ACPBackend::orderedTaskClause(const QString &text, const QString &marker)
{
    static const QRegularExpression separators(QStringLiteral("[.!?\\n]"));
    for (const QString &piece : text.split(separators, Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.startsWith(marker, Qt::CaseInsensitive))
            continue;
        const QString rest = trimmed.mid(marker.size()).trimmed();
        if (!rest.isEmpty())
            return rest;
    }
    return std::nullopt;
}

std::optional<QJsonArray> ACPBackend::openCodeBootstrapTasks(const QString &text)
{
    if (!isOrderedMultiStepPrompt(text))
        return std::nullopt;
    const QString first = orderedTaskClause(text, QStringLiteral("First "))
                              .value_or(QStringLiteral("Complete the first requested step"));
    const QString then = orderedTaskClause(text, QStringLiteral("Then "))
                             .value_or(QStringLiteral("Complete the remaining requested work"));
    return QJsonArray{
        QJsonObject{{QStringLiteral("title"), first}, {QStringLiteral("status"), QStringLiteral("in_progress")}},
        QJsonObject{{QStringLiteral("title"), then}, {QStringLiteral("status"), QStringLiteral("pending")}}};
}

} // namespace kestrune
