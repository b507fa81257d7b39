#pragma once

#include "cli/kestruneclicommand.h"
#include "cli/kestrunecommandoutputline.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace kestrune {

// A tracked command at one moment: everything received so far while it runs, the compacted
// output once it has finished.
struct KestruneTrackedCommandSnapshot
{
    QUuid id;
    KestruneCLICommand command = KestruneCLICommand::build;
    QStringList arguments;
    QDateTime startedAt;
    std::optional<QDateTime> finishedAt;
    bool isRunning = true; // exactly when finishedAt is absent
    std::optional<qint32> exitCode;
    QString stdout;
    QString stderr;
    QList<KestruneCommandOutputLine> outputLines;
    std::optional<QString> failureDescription;

    bool operator==(const KestruneTrackedCommandSnapshot &) const = default;
};

struct KestruneTrackedCommandSummary
{
    QUuid id;
    KestruneCLICommand command = KestruneCLICommand::build;
    QStringList arguments;
    QDateTime startedAt;
    std::optional<QDateTime> finishedAt;
    bool isRunning = true;
    std::optional<qint32> exitCode;

    bool operator==(const KestruneTrackedCommandSummary &) const = default;
};

struct KestruneTrackedCommandDebugStats
{
    qint64 recordCount = 0;
    qint64 runningCount = 0;
    qint64 completedCount = 0; // completed or failed
    // UTF-8 bytes of the retained texts, partial lines and line texts of every record.
    qint64 retainedOutputBytes = 0;

    static KestruneTrackedCommandDebugStats empty() { return {}; }
    bool operator==(const KestruneTrackedCommandDebugStats &) const = default;
};

} // namespace kestrune
