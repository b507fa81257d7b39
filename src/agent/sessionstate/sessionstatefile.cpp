#include "agent/sessionstate/sessionstatefile.h"

#include "core/filestorage.h"

namespace kestrune::SessionStateFile {

std::optional<QJsonObject> readObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    QByteArray bytes;
    uchar *mapped = size > 0 ? file.map(0, size) : nullptr;
    if (mapped)
        bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), size);
    else
        bytes = file.readAll();
    const JsonResult<QJsonObject> object = JsonReader::parseObject(bytes);
    // The parsed document holds its own copy; the mapping can go.
    if (mapped)
        file.unmap(mapped);
    if (!object)
        return std::nullopt;
    return *object;
}

bool writeObject(const QString &path, const QJsonObject &object)
{
    return FileStorage::writeAtomically(path, QJsonDocument(object).toJson(QJsonDocument::Compact))
        .has_value();
}

} // namespace kestrune::SessionStateFile
