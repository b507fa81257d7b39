#include "core/fileurlcoding.h"

#include <QUrl>

namespace kestrune::FileURLCoding {

QString string(const QString &path)
{
    return QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
}

std::optional<QString> path(QStringView text)
{
    const QUrl url(text.toString(), QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile())
        return std::nullopt;
    QString local = url.toLocalFile();
    if (!local.startsWith(u'/'))
        return std::nullopt;
    return local;
}

} // namespace kestrune::FileURLCoding
