#include "agent/sessionstate/agentmessagedetailstore.h"

#include "agent/agentsessionstate.h"
#include "core/filestorage.h"
#include "core/uuidcoding.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace kestrune::AgentMessageDetailStore {

using Error = AgentMessageDetailStoreError;

static constexpr qint64 maximumFileSize = qint64(1) << 31;

QString pathComponent(const QString &identifier)
{
    QString component = identifier;
    component.replace(u'/', u'_').replace(u':', u'_');
    if (component.isEmpty() || component == u"." || component == u"..")
        return u':' + component;
    return component;
}

QString safeDetailID(const QString &detailID)
{
    if (detailID.isEmpty())
        return QStringLiteral("_");
    return QString::fromLatin1(detailID.toUtf8().toBase64(QByteArray::Base64UrlEncoding
                                                         | QByteArray::OmitTrailingEquals));
}

static QString detailsRoot()
{
    return AgentSessionState::storageDirectory() + u"/details";
}

// Whether `path` lies strictly inside the details folder.
static bool isInsideDetails(const QString &path)
{
    return QDir::cleanPath(path).startsWith(detailsRoot() + u'/');
}

static QString sessionDirectory(const QString &storageID, const QString &sessionID)
{
    return detailsRoot() + u'/' + pathComponent(storageID) + u'/' + pathComponent(sessionID);
}

static QString messageDirectory(const QString &storageID, const QString &sessionID,
                                const QString &messageID)
{
    return sessionDirectory(storageID, sessionID) + u'/' + pathComponent(messageID);
}

static QString detailFile(const QString &messageDirectory, const QString &detailID)
{
    return messageDirectory + u'/' + safeDetailID(detailID) + u".json";
}

QString legacyMessageFileURL(const AgentMessageDetailReference &reference)
{
    return sessionDirectory(reference.storageID, reference.sessionID) + u'/'
        + pathComponent(reference.messageID) + u".json";
}

// The detail file's bytes; fails for numbers JSON cannot hold (Qt would write null for them).
static std::expected<QByteArray, QString> encodedDetail(const AgentMessageDetail &detail)
{
    if (detail.toolInput && !hasOnlyFiniteNumbers(*detail.toolInput))
        return std::unexpected(QStringLiteral("a tool input holds a number JSON cannot hold"));
    const QJsonObject sidecar{{QStringLiteral("version"), 1},
                              {QStringLiteral("detail"), detail.toJson()}};
    return QJsonDocument(sidecar).toJson(QJsonDocument::Compact);
}

static std::expected<void, QString> writePlain(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size()
        || !file.flush())
        return std::unexpected(file.errorString());
    return {};
}

static QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Moves `from` to `to` only when nothing is at `to`; a plain rename would silently replace an
// empty folder there.
static std::expected<void, QString> renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(),
                    RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL) // EINVAL: a file system without the flag
        return std::unexpected(errnoText(errno));
    if (FileStorage::exists(to))
        return std::unexpected(errnoText(EEXIST));
    if (::rename(source.constData(), target.constData()) == 0)
        return {};
    return std::unexpected(errnoText(errno));
}

static std::expected<void, Error>
saveNewMessageDirectory(const QMap<QString, AgentMessageDetail> &details,
                        const QString &directory)
{
    const QString parent = QFileInfo(directory).path();
    const QString staging = parent + u"/." + QFileInfo(directory).fileName() + u'-'
        + UUIDCoding::string(QUuid::createUuid()) + u".staging";
    const auto fail = [&](const QString &reason) -> std::expected<void, Error> {
        QDir(staging).removeRecursively();
        return std::unexpected(Error::writeFailed(directory, reason));
    };

    if (auto created = FileStorage::createDirectories(parent); !created)
        return fail(created.error().description());
    if (::mkdir(QFile::encodeName(staging).constData(), 0700) != 0)
        return fail(errnoText(errno));
    for (auto it = details.cbegin(); it != details.cend(); ++it) {
        const auto bytes = encodedDetail(it.value());
        if (!bytes)
            return fail(bytes.error());
        if (auto written = writePlain(detailFile(staging, it.key()), *bytes); !written)
            return fail(written.error());
    }
    if (auto moved = renameNoReplace(staging, directory); !moved)
        return fail(moved.error());
    return {};
}

std::expected<void, Error> save(const QMap<QString, AgentMessageDetail> &details,
                                const QString &storageID, const QString &sessionID,
                                const QString &messageID)
{
    if (details.isEmpty())
        return {};
    const QString directory = messageDirectory(storageID, sessionID, messageID);
    if (!isInsideDetails(directory))
        return std::unexpected(Error::writeFailed(directory, QStringLiteral("invalid path")));
    if (!FileStorage::exists(directory))
        return saveNewMessageDirectory(details, directory);

    if (auto created = FileStorage::createDirectories(directory); !created)
        return std::unexpected(Error::writeFailed(directory, created.error().description()));
    for (auto it = details.cbegin(); it != details.cend(); ++it) {
        const QString file = detailFile(directory, it.key());
        const auto bytes = encodedDetail(it.value());
        if (!bytes)
            return std::unexpected(Error::writeFailed(file, bytes.error()));
        if (auto written = FileStorage::writeAtomically(file, *bytes); !written)
            return std::unexpected(Error::writeFailed(file, written.error().description()));
    }
    return {};
}

// The "details" map of an older message file with version 1, or none.
static std::optional<QJsonObject> legacyDetails(const QByteArray &bytes)
{
    const JsonResult<QJsonObject> object = JsonReader::parseObject(bytes);
    if (!object)
        return std::nullopt;
    JsonReader r(*object);
    const qint64 version = r.integer(QStringLiteral("version"));
    const std::optional<QJsonObject> details = r.optionalJsonObject(QStringLiteral("details"));
    if (!r.ok() || version != 1 || !details)
        return std::nullopt;
    return details;
}

std::expected<AgentMessageDetail, Error> load(const AgentMessageDetailReference &reference)
{
    const QString directory
        = messageDirectory(reference.storageID, reference.sessionID, reference.messageID);
    const QString file = detailFile(directory, reference.detailID);
    if (!isInsideDetails(file))
        return std::unexpected(Error::missingFile(file));

    if (FileStorage::exists(file)) {
        const auto bytes = FileStorage::read(file, maximumFileSize);
        if (!bytes)
            return std::unexpected(Error::malformedFile(file));
        const JsonResult<QJsonObject> object = JsonReader::parseObject(*bytes);
        if (!object)
            return std::unexpected(Error::malformedFile(file));
        JsonReader r(*object);
        const qint64 version = r.integer(QStringLiteral("version"));
        AgentMessageDetail detail = r.object<AgentMessageDetail>(QStringLiteral("detail"));
        if (!r.ok() || version != 1)
            return std::unexpected(Error::malformedFile(file));
        return detail;
    }

    const QString legacy = legacyMessageFileURL(reference);
    const auto bytes = FileStorage::read(legacy, maximumFileSize);
    if (!bytes)
        return std::unexpected(Error::missingFile(file));
    const std::optional<QJsonObject> details = legacyDetails(*bytes);
    if (!details)
        return std::unexpected(Error::malformedFile(legacy));
    if (!details->contains(reference.detailID))
        return std::unexpected(Error::missingDetail(reference.detailID, legacy));
    const auto detail = AgentMessageDetail::fromJson(details->value(reference.detailID));
    if (!detail)
        return std::unexpected(Error::malformedFile(legacy));
    return *detail;
}

bool containsDetails(const QSet<QString> &detailIDs, const QString &storageID,
                     const QString &sessionID, const QString &messageID)
{
    if (detailIDs.isEmpty())
        return true;
    const QString directory = messageDirectory(storageID, sessionID, messageID);
    QList<QString> missing;
    for (const QString &id : detailIDs) {
        if (!FileStorage::exists(detailFile(directory, id)))
            missing.append(id);
    }
    if (missing.isEmpty())
        return true;

    const auto bytes
        = FileStorage::read(legacyMessageFileURL({storageID, sessionID, messageID, {}}),
                            maximumFileSize);
    if (!bytes)
        return false;
    const std::optional<QJsonObject> details = legacyDetails(*bytes);
    return details && std::ranges::all_of(missing, [&](const QString &id) {
               return details->contains(id);
           });
}

void removeAll(const QString &key, const QString &storageNamespace)
{
    const QString storageID = AgentSessionState::storageID(key, storageNamespace);
    const QString folder = detailsRoot() + u'/' + pathComponent(storageID);
    if (isInsideDetails(folder))
        QDir(folder).removeRecursively();
}

void removeAllNamespaces(const QString &key)
{
    const QString component = pathComponent(key);
    // Namespaced ids are never one of the mapped names, so their folders keep the plain form.
    const QString prefix = AgentSessionState::fileStem(key) + u"__";
    QDirIterator entries(detailsRoot(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                            | QDir::System);
    while (entries.hasNext()) {
        const QFileInfo entry = entries.nextFileInfo();
        const QString name = entry.fileName();
        if (name != component && !name.startsWith(prefix))
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

} // namespace kestrune::AgentMessageDetailStore
