#pragma once

#include "cli/kestruneclicommand.h"
#include "cli/kestrunecommandoutputline.h"
#include "cli/kestrunetrackedcommandsnapshot.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace kestrune {

// The tracked commands of one tool service: their output cut into timestamped lines, bounded
// once they finish, finished ones forgotten after thirty minutes or beyond two hundred, and the
// action that stops a running one. Every operation takes the one lock for its whole duration;
// stop actions run after it is released. Any thread.
class KestruneTrackedCommandsStore
{
public:
    using Line = KestruneCommandOutputLine;

    // Text limits count user-perceived characters.
    static constexpr qsizetype retainedCharactersPerStream = 262144;
    static constexpr qsizetype retainedLines = 2000;
    static constexpr qsizetype retainedCharactersPerLine = 8192;
    static constexpr qint64 finishedRecordLifetimeSeconds = 1800;
    static constexpr qsizetype retainedFinishedRecords = 200;

    // A fresh running record (replacing one with the same id); prunes with `startedAt` as now.
    void registerCommand(const QUuid &id, KestruneCLICommand command, const QStringList &arguments,
                         const QDateTime &startedAt);
    // Adds a decoded chunk of one stream and returns the lines it completed.
    QList<Line> appendOutput(const QUuid &id, const QString &text, Line::Stream stream,
                             const QDateTime &timestamp);
    void setCancellationAction(const QUuid &id, std::function<void()> action);
    // Runs the stored action, if any, after releasing the lock; it stays stored.
    void invokeCancellation(const QUuid &id);
    // Finish the record; return the trailing lines of the partial-line buffers (stdout first).
    QList<Line> markCompleted(const QUuid &id, qint32 exitCode, const QDateTime &finishedAt);
    QList<Line> markFailed(const QUuid &id, const QString &description, const QDateTime &finishedAt);

    // The retained standard output and standard error.
    std::optional<std::pair<QString, QString>> output(const QUuid &id) const;
    std::optional<KestruneTrackedCommandSnapshot> snapshot(const QUuid &id) const;
    // Sorted by start, earliest first.
    QList<KestruneTrackedCommandSummary> summaries() const;
    KestruneTrackedCommandDebugStats debugStats() const;

private:
    struct Record
    {
        QUuid id;
        KestruneCLICommand command = KestruneCLICommand::build;
        QStringList arguments;
        QDateTime startedAt;
        std::optional<QDateTime> finishedAt;
        std::optional<qint32> exitCode;
        QString stdout;
        QString stderr;
        QList<Line> outputLines;
        QString stdoutBuffer;
        QString stderrBuffer;
        std::optional<QString> failureDescription;
        std::function<void()> cancellationAction;
    };

    QList<Line> finish(const QUuid &id, std::optional<qint32> exitCode,
                       std::optional<QString> failureDescription, const QDateTime &finishedAt);
    static QList<Line> drainLines(QString &buffer, Line::Stream stream, const QDateTime &timestamp);
    static QList<Line> flushTrailingLines(Record &record, const QDateTime &timestamp);
    static void compactRetainedOutput(Record &record);
    void pruneCompletedRecords(const QDateTime &now);

    mutable std::mutex m_lock;
    std::map<QUuid, Record> m_records;
};

} // namespace kestrune
