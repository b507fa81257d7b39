#include "chat/transcripttimestamp.h"

#include "core/graphemes.h"
#include "core/iso8601coding.h"

#include <QDateTime>

namespace kestrune::TranscriptTimestamp {

QString prefix(const QString &line)
{
    return ISO8601Coding::string(QDateTime::currentDateTimeUtc()) + u' ' + line;
}

static bool startsWithDirectionTag(QStringView text)
{
    for (const char16_t *tag :
         {u"[STDOUT] ", u"[STDIN] ", u"[STDERR] ", u"[EVENT] ", u"[STDOUT-drain] "}) {
        if (text.startsWith(QStringView(tag)))
            return true;
    }
    return false;
}

static bool startsWithNumber(const QString &line)
{
    if (line.isEmpty())
        return false;
    if (line.size() > 1 && line[0].isHighSurrogate() && line[1].isLowSurrogate())
        return QChar::isNumber(QChar::surrogateToUcs4(line[0], line[1]));
    return line[0].isNumber();
}

QString strippingStamp(const QString &line)
{
    if (!startsWithNumber(line))
        return line;
    // Lengths count user-perceived characters; a line of at most 24 UTF-16 units cannot be longer.
    if (line.size() <= minimumStampLength
        || Graphemes::count(Graphemes::prefix(line, minimumStampLength + 1)) <= minimumStampLength)
        return line;
    const qsizetype blank = line.indexOf(u' ');
    if (blank < 0 || Graphemes::count(QStringView(line).first(blank)) < minimumStampLength - 1)
        return line;
    const QStringView rest = QStringView(line).sliced(blank + 1);
    return startsWithDirectionTag(rest) ? rest.toString() : line;
}

} // namespace kestrune::TranscriptTimestamp
