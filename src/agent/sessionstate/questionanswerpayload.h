#pragma once

#include "core/jsonreader.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace kestrune {

// The user's answers to the questions the agent asked.
struct QuestionAnswerPayload
{
    struct Item
    {
        QString question;
        QString answer;

        static JsonResult<Item> fromJson(const QJsonValue &value, const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const Item &) const = default;
    };

    QList<Item> items;

    // "Q: <question>\nA: <answer>" per item, items separated by a blank line; the text sent to
    // the agent.
    QString prose() const;

    static JsonResult<QuestionAnswerPayload> fromJson(const QJsonValue &value,
                                                      const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const QuestionAnswerPayload &) const = default;
};

} // namespace kestrune
