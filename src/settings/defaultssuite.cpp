#include "settings/defaultssuite.h"

#include "core/filestorage.h"
#include "core/kestrunelogger.h"
#include "core/userpathredaction.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune {

using namespace std::chrono_literals;

// How long reads trust memory before they look at the file again.
static constexpr auto diskCheckInterval = 250ms;

// An exclusive advisory lock on a suite's lock file, held while it lives. Separate processes,
// and separate handles in one process, exclude each other.
class SuiteFileLock
{
public:
    explicit SuiteFileLock(const QString &path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return;
        int result;
        do {
            result = ::flock(m_fd, LOCK_EX);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~SuiteFileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    SuiteFileLock(const SuiteFileLock &) = delete;
    SuiteFileLock &operator=(const SuiteFileLock &) = delete;

    bool isHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

static const KestruneLogger &logger()
{
    return KestruneLogger::settings();
}

DefaultsSuite::DefaultsSuite(QString filePath)
    : m_filePath(std::move(filePath))
{
    QMutexLocker locker(&m_mutex);
    reloadIfChanged(false);
    m_nextDiskCheck = std::chrono::steady_clock::now() + diskCheckInterval;
}

QString DefaultsSuite::directory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/kestrune/defaults");
}

QString DefaultsSuite::standardSuiteName()
{
    return QStringLiteral("net.kestrune.macos");
}

std::optional<QString> DefaultsSuite::filePath(const QString &suiteName, const QString &directory)
{
    if (suiteName.isEmpty() || suiteName == u"." || suiteName == u".."
        || suiteName.contains(u'/') || suiteName.contains(QChar(0))) {
        return std::nullopt;
    }
    return QDir(directory).absoluteFilePath(suiteName + QStringLiteral(".json"));
}

std::shared_ptr<DefaultsSuite> DefaultsSuite::named(const QString &suiteName)
{
    return named(suiteName, directory());
}

std::shared_ptr<DefaultsSuite> DefaultsSuite::named(const QString &suiteName,
                                                    const QString &directory)
{
    const std::optional<QString> path = filePath(suiteName, directory);
    if (!path)
        return nullptr;
    return shared(QDir::cleanPath(*path));
}

std::shared_ptr<DefaultsSuite> DefaultsSuite::standard()
{
    return named(standardSuiteName());
}

std::shared_ptr<DefaultsSuite> DefaultsSuite::shared(const QString &filePath)
{
    static QMutex registryMutex;
    static QHash<QString, std::weak_ptr<DefaultsSuite>> registry;
    QMutexLocker locker(&registryMutex);
    if (std::shared_ptr<DefaultsSuite> open = registry.value(filePath).lock())
        return open;
    auto suite = std::make_shared<DefaultsSuite>(filePath);
    registry.insert(filePath, suite);
    return suite;
}

DefaultsSuite::FileStamp DefaultsSuite::stampOf(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {true, quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec)};
}

DefaultsSuite::FileStamp DefaultsSuite::stampOf(int fileDescriptor)
{
    struct stat info;
    if (::fstat(fileDescriptor, &info) != 0)
        return {};
    return {true, quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec)};
}

QString DefaultsSuite::lockFilePath() const
{
    return m_filePath + QStringLiteral(".lock");
}

QVariant DefaultsSuite::object(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    refreshIfDue();
    return m_contents.values.value(key);
}

std::optional<QString> DefaultsSuite::string(const QString &key) const
{
    const QVariant value = object(key);
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return std::nullopt;
    }
}

bool DefaultsSuite::boolean(const QString &key) const
{
    const QVariant value = object(key);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

qint64 DefaultsSuite::integer(const QString &key) const
{
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::LongLong)
        return value.toLongLong();
    if (value.typeId() == QMetaType::Double) {
        const double number = std::trunc(value.toDouble());
        if (number >= -9.2e18 && number <= 9.2e18)
            return qint64(number);
    }
    return 0;
}

double DefaultsSuite::real(const QString &key) const
{
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong)
        return value.toDouble();
    return 0;
}

std::optional<QStringList> DefaultsSuite::stringList(const QString &key) const
{
    const QVariant value = object(key);
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList texts;
    for (const QVariant &element : value.toList()) {
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        texts.append(element.toString());
    }
    return texts;
}

std::optional<QMap<QString, QString>> DefaultsSuite::stringDictionary(const QString &key) const
{
    const std::optional<QVariantMap> map = dictionary(key);
    if (!map)
        return std::nullopt;
    QMap<QString, QString> texts;
    for (auto it = map->cbegin(); it != map->cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return std::nullopt;
        texts.insert(it.key(), it.value().toString());
    }
    return texts;
}

std::optional<QVariantMap> DefaultsSuite::dictionary(const QString &key) const
{
    const QVariant value = object(key);
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}

std::optional<QByteArray> DefaultsSuite::data(const QString &key) const
{
    const QVariant value = object(key);
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

QVariantMap DefaultsSuite::dictionaryRepresentation() const
{
    QMutexLocker locker(&m_mutex);
    refreshIfDue();
    return m_contents.values;
}

void DefaultsSuite::setValue(const QString &key, const QVariant &value)
{
    std::optional<QVariant> kept = DefaultsFileFormat::normalized(value);
    if (!kept) {
        logger().warning([&] {
            return QStringLiteral("Refused to store a value of type %1 under %2")
                .arg(QString::fromLatin1(value.typeName()), key);
        });
        return;
    }
    write(key, kept);
}

void DefaultsSuite::remove(const QString &key)
{
    write(key, std::nullopt);
}

void DefaultsSuite::write(const QString &key, const std::optional<QVariant> &value)
{
    QMutexLocker locker(&m_mutex);
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    const SuiteFileLock fileLock(lockFilePath());
    if (fileLock.isHeld())
        reloadIfChanged(true);

    const bool wasUnreadable = m_contents.unreadable.contains(key);
    m_contents.unreadable.remove(key);
    const QVariant old = m_contents.values.value(key);
    if (value)
        m_contents.values.insert(key, *value);
    else
        m_contents.values.remove(key);
    // Compared in file form: QVariant calls 1 and 1.0 (or true and 1) equal, the file does not.
    const bool unchanged = value ? old.isValid() && DefaultsFileFormat::encodeValue(old)
                                                        == DefaultsFileFormat::encodeValue(*value)
                                 : !old.isValid();
    if (unchanged && !wasUnreadable)
        return;

    if (!fileLock.isHeld()) {
        logger().warning([&] {
            return QStringLiteral("Could not lock %1; the change is kept in memory only")
                .arg(redactingUserPath(lockFilePath()));
        });
        return;
    }
    persist();
}

void DefaultsSuite::removePersistentDomain()
{
    QMutexLocker locker(&m_mutex);
    if (!QFileInfo::exists(m_filePath)) {
        m_contents = {};
        m_stamp = {};
        return;
    }
    const SuiteFileLock fileLock(lockFilePath());
    if (!QFile::remove(m_filePath)) {
        logger().warning([&] {
            return QStringLiteral("Could not remove %1").arg(redactingUserPath(m_filePath));
        });
    }
    m_contents = {};
    m_stamp = stampOf(m_filePath);
}

void DefaultsSuite::synchronize()
{
    QMutexLocker locker(&m_mutex);
    reloadIfChanged(false);
    m_nextDiskCheck = std::chrono::steady_clock::now() + diskCheckInterval;
}

void DefaultsSuite::refreshIfDue() const
{
    const auto now = std::chrono::steady_clock::now();
    if (now < m_nextDiskCheck)
        return;
    reloadIfChanged(false);
    m_nextDiskCheck = now + diskCheckInterval;
}

void DefaultsSuite::reloadIfChanged(bool fileLockHeld) const
{
    if (stampOf(m_filePath) == m_stamp)
        return;
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        if (file.exists()) {
            logger().warning([&] {
                return QStringLiteral("Could not read %1: %2")
                    .arg(redactingUserPath(m_filePath), file.errorString());
            });
        }
        m_contents = {};
        m_stamp = stampOf(m_filePath);
        return;
    }
    const FileStamp stamp = stampOf(file.handle());
    const QByteArray bytes = file.readAll();
    file.close();

    JsonResult<DefaultsFileFormat::Contents> decoded = DefaultsFileFormat::decode(bytes);
    if (decoded) {
        m_contents = std::move(*decoded);
        m_stamp = stamp;
        return;
    }
    if (fileLockHeld) {
        moveCorruptFileAside();
        return;
    }
    // Look again under the lock: a writer may be replacing the file right now.
    const SuiteFileLock fileLock(lockFilePath());
    if (fileLock.isHeld()) {
        m_stamp = {};
        reloadIfChanged(true);
        return;
    }
    logger().warning([&] {
        return QStringLiteral("%1 is not a defaults file; reading it as empty")
            .arg(redactingUserPath(m_filePath));
    });
    m_contents = {};
    m_stamp = stamp;
}

void DefaultsSuite::moveCorruptFileAside() const
{
    const QString aside = m_filePath + QStringLiteral(".corrupt-")
                          + QDateTime::currentDateTimeUtc().toString(
                              QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    if (QFile::rename(m_filePath, aside)) {
        logger().warning([&] {
            return QStringLiteral("%1 was not a valid defaults file; moved it aside to %2")
                .arg(redactingUserPath(m_filePath), redactingUserPath(aside));
        });
    } else {
        logger().error([&] {
            return QStringLiteral("%1 is not a valid defaults file and could not be moved aside")
                .arg(redactingUserPath(m_filePath));
        });
    }
    m_contents = {};
    m_stamp = stampOf(m_filePath);
}

void DefaultsSuite::persist()
{
    const auto written = FileStorage::writeAtomically(
        m_filePath, DefaultsFileFormat::encode(m_contents), FileStorage::FileAccess::OwnerOnly);
    if (!written) {
        logger().warning([&] {
            return QStringLiteral("Could not write %1: %2")
                .arg(redactingUserPath(m_filePath), written.error().description());
        });
        return;
    }
    m_stamp = stampOf(m_filePath);
    m_nextDiskCheck = std::chrono::steady_clock::now() + diskCheckInterval;
}

} // namespace kestrune
