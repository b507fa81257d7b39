#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace kestrune {

// Appends an agent session's raw transcript bytes to a file and keeps the set of files bounded:
// a file that would grow past the segment limit becomes archive 1 ("stem.1.ext"), older
// archives move up, and only `retainedSegmentCount` files are kept. Every writer of one path
// shares one coordinator, so entries never interleave and a rotation happens once. Files are
// created owner-only (0600): transcripts hold prompts, file contents and tool-server tokens.
// Any thread.
class SessionTranscriptWriter
{
public:
    struct RetentionPolicy
    {
        qint64 maximumSegmentBytes = 20 * 1024 * 1024;
        int retainedSegmentCount = 5;

        static RetentionPolicy defaultPolicy() { return {}; }
        bool operator==(const RetentionPolicy &) const = default;
    };

    static QByteArray entryTruncationMarker();
    static QByteArray compactedArchiveMarker();

    // A writer on `path` (whose folder must exist), or nullptr when the file cannot be opened
    // for appending or another live writer holds it under a different policy.
    static std::unique_ptr<SessionTranscriptWriter> open(const QString &path,
                                                         const RetentionPolicy &policy);
    // The transcript's files that exist now, oldest archive first, the current file last.
    static QStringList retainedSegmentURLs(const QString &path, const RetentionPolicy &policy);

    ~SessionTranscriptWriter();

    // True when the bytes were written (or were empty). Never throws; the writer stays usable
    // after a failure.
    bool writeSafely(const QByteArray &bytes);
    // Later writes return false; the file closes when its last writer is closed or destroyed.
    void close();

    const QString &currentURL() const { return m_currentURL; }
    const RetentionPolicy &policy() const { return m_policy; }

    class Coordinator;

private:
    SessionTranscriptWriter(QString currentURL, RetentionPolicy policy,
                            std::shared_ptr<Coordinator> coordinator);

    const QString m_currentURL;
    const RetentionPolicy m_policy;
    std::mutex m_stateLock; // guards m_coordinator
    std::shared_ptr<Coordinator> m_coordinator;
};

} // namespace kestrune
