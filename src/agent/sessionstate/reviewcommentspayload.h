#pragma once

#include "core/jsonreader.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace kestrune {

// Review comments on a diff, sent to the agent in one message.
struct ReviewCommentsPayload
{
    struct Comment
    {
        QString filePath;
        std::optional<qint64> lineNumber;
        QString body;

        static JsonResult<Comment> fromJson(const QJsonValue &value, const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const Comment &) const = default;
    };

    QList<Comment> comments;

    qsizetype count() const { return comments.size(); }
    // Distinct file paths, compared as exact texts.
    qsizetype fileCount() const;
    // "3 comments, 2 files"
    QString summary() const;

    static JsonResult<ReviewCommentsPayload> fromJson(const QJsonValue &value,
                                                      const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const ReviewCommentsPayload &) const = default;
};

} // namespace kestrune
