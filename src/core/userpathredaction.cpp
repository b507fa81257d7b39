#include "core/userpathredaction.h"

#include <QDir>
#include <QMutex>
#include <QRegularExpression>

namespace kestrune {

// Building the expression is the expensive part; callers nearly always pass the same home.
static QRegularExpression expressionFor(const QString &home)
{
    static QMutex mutex;
    static QString cachedHome;
    static QRegularExpression cachedExpression;
    QMutexLocker locker(&mutex);
    if (cachedHome != home || !cachedExpression.isValid()) {
        cachedHome = home;
        cachedExpression = QRegularExpression(
            QStringLiteral("(?<![\\w\\-./])") + QRegularExpression::escape(home)
                + QStringLiteral("(?![\\w\\-.])"),
            QRegularExpression::UseUnicodePropertiesOption);
    }
    return cachedExpression;
}

QString redactingUserPath(const QString &text)
{
    return redactingUserPath(text, QDir::homePath());
}

QString redactingUserPath(const QString &text, const QString &home)
{
    QString trimmedHome = home;
    if (trimmedHome.isEmpty())
        return text;
    if (trimmedHome.endsWith(u'/'))
        trimmedHome.chop(1);
    if (trimmedHome.isEmpty())
        return text;
    const QRegularExpression expression = expressionFor(trimmedHome);
    if (!expression.isValid())
        return text;
    QString result = text;
    result.replace(expression, QStringLiteral("~"));
    return result;
}

} // namespace kestrune
