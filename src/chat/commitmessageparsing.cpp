#include "chat/commitmessageparsing.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace kestrune::CommitMessageParsing {

static QString jsonCandidate(const QString &response)
{
    const qsizetype first = response.indexOf(u'{');
    const qsizetype last = response.lastIndexOf(u'}');
    if (first < 0 || last < 0 || last < first)
        return response;
    return response.sliced(first, last - first + 1);
}

ParsedCommitMessage parseResponse(const QString &response)
{
    const QJsonDocument document = QJsonDocument::fromJson(jsonCandidate(response).toUtf8());
    if (document.isObject()) {
        const QJsonObject object = document.object();
        ParsedCommitMessage parsed{object.value(u"title").toString(),
                                   object.value(u"description").toString()};
        if (!parsed.title.isEmpty())
            return parsed;
    }

    QStringList lines;
    for (const QString &line : response.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    if (lines.isEmpty())
        return {response, {}};
    const QString title = lines.takeFirst();
    return {title, lines.join(u'\n')};
}

} // namespace kestrune::CommitMessageParsing
