#include "agent/runtime/sessionlifecyclelog.h"

#include "core/iso8601coding.h"
#include "core/serialqueue.h"
#include "core/userpathredaction.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kestrune {

// The lifecycle file of one log object: opened on its first line, closed for good by a failure.
struct SessionLifecycleLog::Writer
{
    ~Writer()
    {
        if (fd >= 0)
            ::close(fd);
    }
    void write(const QByteArray &line);

    QString folderURL;
    QString lifecycleURL;
    int fd = -1;
    bool didTryOpen = false;
};

// Creates every missing folder of `path` owner-only; existing folders are left as they are.
static void makeOwnerOnlyPath(const QString &path)
{
    QString prefix;
    for (const QString &component : QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts)) {
        prefix += u'/' + component;
        ::mkdir(QFile::encodeName(prefix).constData(), 0700);
    }
}

static void sweepStaleSessionFoldersOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QThreadPool::globalInstance()->start([] {
            SessionLifecycleLog::sweepStaleFolders(SessionLifecycleLog::sessionsRootDirectory(),
                                                   30);
        });
    });
}

static void ensureFolder(const QString &folderURL)
{
    sweepStaleSessionFoldersOnce();
    makeOwnerOnlyPath(folderURL);
}

void SessionLifecycleLog::Writer::write(const QByteArray &line)
{
    if (fd < 0) {
        if (didTryOpen)
            return;
        didTryOpen = true;
        ensureFolder(folderURL);
        fd = ::open(QFile::encodeName(lifecycleURL).constData(),
                    O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
    }
    ssize_t written;
    do {
        written = ::write(fd, line.constData(), size_t(line.size()));
    } while (written < 0 && errno == EINTR);
    if (written != line.size()) {
        ::close(fd);
        fd = -1; // and didTryOpen stays set: nothing more is written
    }
}

QString SessionLifecycleLog::sanitized(const QString &name)
{
    QString result = name;
    result.replace(u'/', u'_');
    result.replace(u':', u'_');
    return result;
}

QString SessionLifecycleLog::logRootDirectory()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!state.startsWith(u'/'))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/kestrune/Logs");
}

QString SessionLifecycleLog::sessionsRootDirectory()
{
    return logRootDirectory() + QStringLiteral("/sessions");
}

QString SessionLifecycleLog::folderURL(const QString &worktreeID,
                                       const std::optional<QString> &rootDirectory)
{
    return QDir(rootDirectory.value_or(sessionsRootDirectory())).filePath(sanitized(worktreeID));
}

static QString namespaceOrDefault(const std::optional<QString> &storageNamespace)
{
    if (!storageNamespace || storageNamespace->isEmpty())
        return QStringLiteral("default");
    return *storageNamespace;
}

SessionLifecycleLog::SessionLifecycleLog(
    const QString &worktreeID, const std::optional<QString> &storageNamespace, const QString &kind,
    const QUuid &logID, const std::optional<QString> &rootDirectory,
    const SessionTranscriptWriter::RetentionPolicy &transcriptRetention)
    : m_logID(logID), m_worktreeID(worktreeID), m_kind(kind),
      m_folderURL(folderURL(worktreeID, rootDirectory)),
      m_transcriptRetention(transcriptRetention),
      m_namespace(namespaceOrDefault(storageNamespace)), m_writer(std::make_shared<Writer>())
{
    m_writer->folderURL = m_folderURL;
    m_writer->lifecycleURL = QDir(m_folderURL).filePath(QStringLiteral("lifecycle.log"));
}

SessionLifecycleLog::~SessionLifecycleLog() = default;

// The one queue of every session log, so each log's lines keep their call order.
static SerialQueue &logQueue()
{
    static SerialQueue &queue
        = SerialQueue::processWide(QStringLiteral("net.kestrune.agent.session-logs"));
    return queue;
}

void SessionLifecycleLog::waitForQueuedLines()
{
    logQueue().run([] {});
}

void SessionLifecycleLog::event(const QString &name, const QMap<QString, QString> &fields)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QMap<QString, QString> all = fields;
    all.insert(QStringLiteral("logID"), m_logID.toString(QUuid::WithoutBraces).toUpper());
    all.insert(QStringLiteral("kind"), m_kind);
    // The line is built and written on the queue; the caller only takes the time.
    logQueue().enqueue([writer = m_writer, now, name, all = std::move(all)] {
        QString line = ISO8601Coding::string(now) + u' ' + name;
        for (auto it = all.cbegin(); it != all.cend(); ++it) // QMap: sorted by key
            line += u' ' + it.key() + u'=' + redactingUserPath(it.value());
        writer->write((line + u'\n').toUtf8());
    });
}

void SessionLifecycleLog::updateNamespace(const std::optional<QString> &storageNamespace)
{
    std::lock_guard guard(m_namespaceLock);
    m_namespace = namespaceOrDefault(storageNamespace);
}

QString SessionLifecycleLog::detailsLogURL() const
{
    std::lock_guard guard(m_namespaceLock);
    return QDir(m_folderURL)
        .filePath(QStringLiteral("details-") + sanitized(m_namespace) + u'-' + sanitized(m_kind)
                  + QStringLiteral(".log"));
}

std::unique_ptr<SessionTranscriptWriter> SessionLifecycleLog::openTranscriptWriter() const
{
    ensureFolder(m_folderURL);
    return SessionTranscriptWriter::open(detailsLogURL(), m_transcriptRetention);
}

void SessionLifecycleLog::cleanup(const QString &worktreeID,
                                  const std::optional<QString> &rootDirectory)
{
    // Such an identifier would name the root itself or its parent, not a worktree's folder.
    const QString name = sanitized(worktreeID);
    if (name.isEmpty() || name == u'.' || name == QStringLiteral(".."))
        return;
    QDir(folderURL(worktreeID, rootDirectory)).removeRecursively();
}

static void sweep(const QString &folder, int days, bool foldersOnly)
{
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-qint64(days) * 86'400);
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid() || modified >= cutoff)
            continue;
        if (foldersOnly && entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else if (!foldersOnly && entry.suffix() == QStringLiteral("log"))
            entry.isDir() && !entry.isSymLink() ? (void)QDir(entry.filePath()).removeRecursively()
                                                : (void)QFile::remove(entry.filePath());
    }
}

void SessionLifecycleLog::sweepStaleFolders(const QString &folder, int days)
{
    sweep(folder, days, true);
}

void SessionLifecycleLog::sweepFlatLogs(const QString &folder, int days)
{
    sweep(folder, days, false);
}

SessionLifecycleLog::StandaloneTranscript SessionLifecycleLog::openStandaloneTranscript(
    const QString &prefix, const std::optional<QString> &rootDirectory,
    const SessionTranscriptWriter::RetentionPolicy &transcriptRetention)
{
    const QString folder = QDir(rootDirectory.value_or(sessionsRootDirectory()))
                               .filePath(QStringLiteral("_standalone"));
    makeOwnerOnlyPath(folder);
    QThreadPool::globalInstance()->start([folder] {
        sweepFlatLogs(logRootDirectory(), 7);
        sweepFlatLogs(folder, 7);
    });
    QString time = ISO8601Coding::stringWithoutFraction(QDateTime::currentDateTimeUtc());
    time.replace(u':', u'-');
    const QString name = prefix + u'-' + time + u'-'
                         + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                         + QStringLiteral(".log");
    const QString url = QDir(folder).filePath(name);
    return {url, SessionTranscriptWriter::open(url, transcriptRetention)};
}

} // namespace kestrune
