#include "agent/runtime/sessiontranscriptwriter.h"

#include "core/filestorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kestrune {

QByteArray SessionTranscriptWriter::entryTruncationMarker()
{
    return QByteArrayLiteral("\n[Kestrune transcript entry truncated]\n");
}

QByteArray SessionTranscriptWriter::compactedArchiveMarker()
{
    return QByteArrayLiteral(
        "[Kestrune retained recent transcript tail; earlier bytes omitted]\n");
}

static QString segmentURL(const QString &currentURL, int index)
{
    const QFileInfo info(currentURL);
    const QString ext = info.suffix();
    const QString stem = ext.isEmpty() ? info.fileName() : info.completeBaseName();
    return info.dir().filePath(stem + u'.' + QString::number(index)
                               + (ext.isEmpty() ? QString() : u'.' + ext));
}

static bool removeIfPresent(const QString &path)
{
    return !QFileInfo::exists(path) || QFile::remove(path);
}

static bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// One per open file, shared by all its writers; m_lock serialises every file operation.
class SessionTranscriptWriter::Coordinator
{
public:
    Coordinator(QString currentURL, RetentionPolicy policy)
        : m_policy(policy), m_currentURL(std::move(currentURL)) {}
    ~Coordinator() { closeCurrentHandle(); }

    const RetentionPolicy &policy() const { return m_policy; }

    bool openInitially()
    {
        std::lock_guard guard(m_lock);
        return openCurrentHandle();
    }

    bool writeSafely(const QByteArray &bytes);

private:
    bool openCurrentHandle();
    void closeCurrentHandle();
    QByteArray boundedEntry(const QByteArray &data) const;
    bool rotateSegments();
    bool removeArchivesOutsideRetention();
    std::optional<QByteArray> compactedTail(qint64 fileSize) const;

    const RetentionPolicy m_policy;
    const QString m_currentURL;
    std::mutex m_lock; // guards the fields below and all file work
    int m_fd = -1;
    quint64 m_currentSize = 0;
};

bool SessionTranscriptWriter::Coordinator::openCurrentHandle()
{
    if (m_fd >= 0)
        return true;
    const QByteArray path = QFile::encodeName(m_currentURL);
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat info{};
    m_fd = fd;
    m_currentSize = ::fstat(fd, &info) == 0 ? quint64(info.st_size) : 0;
    return true;
}

void SessionTranscriptWriter::Coordinator::closeCurrentHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_currentSize = 0;
}

QByteArray SessionTranscriptWriter::Coordinator::boundedEntry(const QByteArray &data) const
{
    const qint64 limit = m_policy.maximumSegmentBytes;
    if (data.size() <= limit)
        return data;
    const QByteArray marker = entryTruncationMarker();
    if (marker.size() >= limit)
        return data.left(limit);
    const qint64 budget = limit - marker.size();
    const qint64 head = budget / 2;
    return data.left(head) + marker + data.right(budget - head);
}

bool SessionTranscriptWriter::Coordinator::writeSafely(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return true;
    std::lock_guard guard(m_lock);
    const QByteArray entry = boundedEntry(bytes);
    if (!openCurrentHandle())
        return false;
    const quint64 limit = quint64(m_policy.maximumSegmentBytes);
    if (m_currentSize > 0
        && (m_currentSize >= limit || limit - m_currentSize < quint64(entry.size()))) {
        closeCurrentHandle();
        if (!rotateSegments() || !openCurrentHandle())
            return false;
    }
    if (!writeAll(m_fd, entry.constData(), entry.size())) {
        closeCurrentHandle(); // the next write reopens the file
        return false;
    }
    m_currentSize += quint64(entry.size());
    return true;
}

bool SessionTranscriptWriter::Coordinator::removeArchivesOutsideRetention()
{
    const QFileInfo info(m_currentURL);
    const QString ext = info.suffix();
    const QString prefix = (ext.isEmpty() ? info.fileName() : info.completeBaseName()) + u'.';
    const QString suffix = ext.isEmpty() ? QString() : u'.' + ext;
    QDir folder = info.dir();
    if (!folder.exists())
        return false;
    const QStringList names =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (name == info.fileName() || !name.startsWith(prefix) || !name.endsWith(suffix)
            || name.size() < prefix.size() + suffix.size())
            continue;
        const QString middle =
            name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
        bool isNumber = false;
        const qint64 index = middle.toLongLong(&isNumber);
        if (middle.isEmpty() || !isNumber || index < m_policy.retainedSegmentCount)
            continue;
        if (!QFile::remove(folder.filePath(name)))
            return false;
    }
    return true;
}

std::optional<QByteArray>
SessionTranscriptWriter::Coordinator::compactedTail(qint64 fileSize) const
{
    const QByteArray marker = compactedArchiveMarker();
    const qint64 limit = m_policy.maximumSegmentBytes;
    const bool markerFits = marker.size() < limit;
    const qint64 keep = markerFits ? limit - marker.size() : limit;
    QFile file(m_currentURL);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 offset = fileSize > keep ? fileSize - keep : 0;
    if (!file.seek(offset))
        return std::nullopt;
    QByteArray tail = file.read(keep);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    if (offset > 0) {
        // Start at a line boundary, unless the only line feed is the last byte read.
        const qsizetype lineFeed = tail.indexOf('\n');
        if (lineFeed >= 0 && lineFeed != tail.size() - 1)
            tail.remove(0, lineFeed + 1);
    }
    if (!markerFits)
        return tail.right(limit);
    return marker + tail.right(limit - marker.size());
}

bool SessionTranscriptWriter::Coordinator::rotateSegments()
{
    if (!removeArchivesOutsideRetention())
        return false;
    const int retained = m_policy.retainedSegmentCount;
    if (retained < 2)
        return removeIfPresent(m_currentURL);
    if (!removeIfPresent(segmentURL(m_currentURL, retained - 1)))
        return false;
    for (int n = retained - 2; n >= 1; --n) {
        const QString from = segmentURL(m_currentURL, n);
        if (!QFileInfo::exists(from))
            continue;
        const QString to = segmentURL(m_currentURL, n + 1);
        if (!removeIfPresent(to) || !QFile::rename(from, to))
            return false;
    }
    const QFileInfo current(m_currentURL);
    if (!current.exists())
        return true;
    const QString first = segmentURL(m_currentURL, 1);
    if (!removeIfPresent(first))
        return false;
    if (current.size() > m_policy.maximumSegmentBytes) {
        const std::optional<QByteArray> tail = compactedTail(current.size());
        return tail
               && FileStorage::writeAtomically(first, *tail, FileStorage::FileAccess::OwnerOnly)
               && QFile::remove(m_currentURL);
    }
    return QFile::rename(m_currentURL, first);
}

// The process's coordinators by path, held weakly: the writers keep them alive.
static std::mutex registryLock;

static QHash<QString, std::weak_ptr<SessionTranscriptWriter::Coordinator>> &registry()
{
    static QHash<QString, std::weak_ptr<SessionTranscriptWriter::Coordinator>> coordinators;
    return coordinators;
}

std::unique_ptr<SessionTranscriptWriter>
SessionTranscriptWriter::open(const QString &path, const RetentionPolicy &policy)
{
    Q_ASSERT(policy.maximumSegmentBytes >= 1 && policy.retainedSegmentCount >= 1);
    const QString key = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    std::shared_ptr<Coordinator> coordinator;
    {
        std::lock_guard guard(registryLock);
        auto &coordinators = registry();
        coordinators.removeIf([](const auto &entry) { return entry.value().expired(); });
        coordinator = coordinators.value(key).lock();
        if (coordinator && !(coordinator->policy() == policy))
            return nullptr; // the file stays with its first policy
        if (!coordinator) {
            coordinator = std::make_shared<Coordinator>(key, policy);
            if (!coordinator->openInitially())
                return nullptr;
            coordinators.insert(key, coordinator);
        }
    }
    return std::unique_ptr<SessionTranscriptWriter>(
        new SessionTranscriptWriter(key, policy, std::move(coordinator)));
}

QStringList SessionTranscriptWriter::retainedSegmentURLs(const QString &path,
                                                         const RetentionPolicy &policy)
{
    QStringList urls;
    for (int n = policy.retainedSegmentCount - 1; n >= 1; --n) {
        const QString archive = segmentURL(path, n);
        if (QFileInfo::exists(archive))
            urls.append(archive);
    }
    if (QFileInfo::exists(path))
        urls.append(path);
    return urls;
}

SessionTranscriptWriter::SessionTranscriptWriter(QString currentURL, RetentionPolicy policy,
                                                 std::shared_ptr<Coordinator> coordinator)
    : m_currentURL(std::move(currentURL)), m_policy(policy), m_coordinator(std::move(coordinator))
{
}

SessionTranscriptWriter::~SessionTranscriptWriter()
{
    close();
}

bool SessionTranscriptWriter::writeSafely(const QByteArray &bytes)
{
    std::lock_guard guard(m_stateLock);
    return m_coordinator && m_coordinator->writeSafely(bytes);
}

void SessionTranscriptWriter::close()
{
    std::shared_ptr<Coordinator> released;
    {
        std::lock_guard guard(m_stateLock);
        released = std::exchange(m_coordinator, nullptr);
    }
    // The last writer's release closes the file here, outside the writer's lock.
}

} // namespace kestrune
