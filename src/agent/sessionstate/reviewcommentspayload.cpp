#include "agent/sessionstate/reviewcommentspayload.h"

#include "core/jsonwriter.h"

#include <QSet>

namespace kestrune {

JsonResult<ReviewCommentsPayload::Comment>
ReviewCommentsPayload::Comment::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    Comment c;
    c.filePath = r.string(QStringLiteral("filePath"));
    c.lineNumber = r.optionalInteger(QStringLiteral("lineNumber"));
    c.body = r.string(QStringLiteral("body"));
    return r.finish(std::move(c));
}

QJsonObject ReviewCommentsPayload::Comment::toJson() const
{
    QJsonObject object{{QStringLiteral("filePath"), filePath}, {QStringLiteral("body"), body}};
    json::insertOptional(object, QStringLiteral("lineNumber"), lineNumber);
    return object;
}

qsizetype ReviewCommentsPayload::fileCount() const
{
    QSet<QString> paths;
    for (const Comment &comment : comments)
        paths.insert(comment.filePath);
    return paths.size();
}

QString ReviewCommentsPayload::summary() const
{
    const qsizetype files = fileCount();
    return QString::number(count()) + (count() == 1 ? u" comment, " : u" comments, ")
        + QString::number(files) + (files == 1 ? u" file" : u" files");
}

JsonResult<ReviewCommentsPayload> ReviewCommentsPayload::fromJson(const QJsonValue &value,
                                                                  const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    ReviewCommentsPayload p;
    p.comments = r.list<Comment>(QStringLiteral("comments"));
    return r.finish(std::move(p));
}

QJsonObject ReviewCommentsPayload::toJson() const
{
    return QJsonObject{{QStringLiteral("comments"), json::toJsonValue(comments)}};
}

} // namespace kestrune
