#include "agent/sessionstate/questionanswerpayload.h"

#include "core/jsonwriter.h"

#include <QStringList>

namespace kestrune {

JsonResult<QuestionAnswerPayload::Item> QuestionAnswerPayload::Item::fromJson(
    const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    Item item;
    item.question = r.string(QStringLiteral("question"));
    item.answer = r.string(QStringLiteral("answer"));
    return r.finish(std::move(item));
}

QJsonObject QuestionAnswerPayload::Item::toJson() const
{
    return QJsonObject{{QStringLiteral("question"), question}, {QStringLiteral("answer"), answer}};
}

QString QuestionAnswerPayload::prose() const
{
    QStringList parts;
    for (const Item &item : items)
        parts.append(u"Q: " + item.question + u"\nA: " + item.answer);
    return parts.join(QStringLiteral("\n\n"));
}

JsonResult<QuestionAnswerPayload> QuestionAnswerPayload::fromJson(const QJsonValue &value,
                                                                  const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    QuestionAnswerPayload p;
    p.items = r.list<Item>(QStringLiteral("items"));
    return r.finish(std::move(p));
}

QJsonObject QuestionAnswerPayload::toJson() const
{
    return QJsonObject{{QStringLiteral("items"), json::toJsonValue(items)}};
}

} // namespace kestrune
