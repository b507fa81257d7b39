#pragma once

#include "agent/runtime/sessiontranscriptwriter.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QUuid>

#include <memory>
#include <mutex>
#include <optional>

namespace kestrune {

// One agent session's diagnostics trail: timestamped "lifecycle.log" lines in its worktree's
// log folder (shared by every session of the worktree), the session's raw "details" transcript
// and standalone transcripts for backends without a session. Old worktree folders (30 days)
// and flat logs (7 days) are swept in the background. Folders are created 0700 and files 0600:
// what these logs hold (paths, prompts, tokens in URLs) is the user's alone.
//
// event() may be called from any thread: it takes the time and queues the line; the lines of
// one log are written in call order on a shared background thread. Every file error is ignored
// where it happens; a failed open or write silences this object's lifecycle lines for good.
class SessionLifecycleLog
{
public:
    struct StandaloneTranscript
    {
        QString url;
        std::unique_ptr<SessionTranscriptWriter> writer; // null when it could not be opened
    };

    SessionLifecycleLog(const QString &worktreeID, const std::optional<QString> &storageNamespace,
                        const QString &kind, const QUuid &logID,
                        const std::optional<QString> &rootDirectory,
                        const SessionTranscriptWriter::RetentionPolicy &transcriptRetention);
    ~SessionLifecycleLog();

    void event(const QString &name, const QMap<QString, QString> &fields);
    void updateNamespace(const std::optional<QString> &storageNamespace);
    QString detailsLogURL() const;
    std::unique_ptr<SessionTranscriptWriter> openTranscriptWriter() const;

    const QUuid &logID() const { return m_logID; }
    const QString &folderURL() const { return m_folderURL; }

    // "$XDG_STATE_HOME/kestrune/Logs", the product's log folder (flat logs live here).
    static QString logRootDirectory();
    // logRootDirectory() + "/sessions".
    static QString sessionsRootDirectory();
    // The root (given or default) + the sanitised worktree identifier.
    static QString folderURL(const QString &worktreeID,
                             const std::optional<QString> &rootDirectory);
    // Removes the worktree's folder with everything in it; refuses identifiers that name no
    // folder of their own ("", ".", ".." once sanitised).
    static void cleanup(const QString &worktreeID, const std::optional<QString> &rootDirectory);
    static StandaloneTranscript
    openStandaloneTranscript(const QString &prefix, const std::optional<QString> &rootDirectory,
                             const SessionTranscriptWriter::RetentionPolicy &transcriptRetention);

    // Returns once every line logged so far, by any log, is written.
    static void waitForQueuedLines();
    // "/" and ":" become "_"; nothing else changes.
    static QString sanitized(const QString &name);
    // Removes the direct sub-folders of `folder` (hidden ones skipped) last modified before
    // now minus `days`; plain files stay.
    static void sweepStaleFolders(const QString &folder, int days);
    // Removes the entries of `folder` named "*.log" last modified before now minus `days`.
    static void sweepFlatLogs(const QString &folder, int days);

private:
    struct Writer;

    const QUuid m_logID;
    const QString m_worktreeID;
    const QString m_kind;
    const QString m_folderURL;
    const SessionTranscriptWriter::RetentionPolicy m_transcriptRetention;
    mutable std::mutex m_namespaceLock; // guards m_namespace
    QString m_namespace;
    // The lifecycle file's state, used only on the background thread and kept alive by the
    // lines still queued for it.
    const std::shared_ptr<Writer> m_writer;
};

} // namespace kestrune
