#include "core/diagnosticsrecord.h"

#include "core/iso8601coding.h"

#include <QStringList>

namespace kestrune {

static QString singleLine(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text;
}

QString DiagnosticsRecord::line() const
{
    QStringList fields;
    fields.reserve(4 + metadata.size());
    fields.append(ISO8601Coding::stringWithoutFraction(date));
    fields.append(QStringLiteral("level=") + toRawValue(level));
    fields.append(QStringLiteral("category=") + category);
    if (event)
        fields.append(QStringLiteral("event=") + *event);
    if (message)
        fields.append(QStringLiteral("message=") + singleLine(*message));
    // QMap iterates in ascending key order (UTF-16 order, which agrees with code-point order
    // outside the surrogate range that keys never use).
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it)
        fields.append(it.key() + u'=' + singleLine(it.value()));
    return fields.join(u' ');
}

} // namespace kestrune
