#pragma once

#include "core/buildissuepayload.h"
#include "core/jsonreader.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace kestrune {

struct CLIHistoryTestEventDetail
{
    std::optional<QString> id;
    std::optional<double> duration;
    std::optional<QString> failureMessage;
    std::optional<QString> filePath;
    std::optional<qint64> lineNumber;

    static JsonResult<CLIHistoryTestEventDetail> fromJson(const QJsonValue &value, const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const CLIHistoryTestEventDetail &) const = default;
};

struct CLIHistoryTestCounts
{
    std::optional<qint64> completed;
    std::optional<qint64> total;
    std::optional<qint64> passed;
    std::optional<qint64> failed;
    std::optional<qint64> skipped;

    static JsonResult<CLIHistoryTestCounts> fromJson(const QJsonValue &value, const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const CLIHistoryTestCounts &) const = default;
};

struct CLIHistoryAppLogDetail
{
    QString level;
    QString message;
    std::optional<QString> category;
    std::optional<QString> subsystem;

    static JsonResult<CLIHistoryAppLogDetail> fromJson(const QJsonValue &value, const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const CLIHistoryAppLogDetail &) const = default;
};

struct CLIHistoryCompanionWatchDetail
{
    std::optional<QString> appPath;
    std::optional<QString> appName;
    std::optional<QString> bundleId;
    std::optional<QString> watchUdid;
    std::optional<QString> watchName;
    std::optional<QString> reason;

    static JsonResult<CLIHistoryCompanionWatchDetail> fromJson(const QJsonValue &value,
                                                               const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const CLIHistoryCompanionWatchDetail &) const = default;
};

struct CLIHistoryEventMetadata
{
    std::optional<QString> action;
    std::optional<QString> projectId;
    std::optional<QString> failureMessage;
    std::optional<CLIHistoryTestEventDetail> test;
    std::optional<CLIHistoryTestCounts> counts;
    std::optional<CLIHistoryAppLogDetail> log;
    std::optional<QList<BuildIssuePayload>> buildIssues;
    std::optional<QString> appRegistryID;
    std::optional<CLIHistoryCompanionWatchDetail> companion;

    static JsonResult<CLIHistoryEventMetadata> fromJson(const QJsonValue &value, const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const CLIHistoryEventMetadata &) const = default;
};

// One line that the command-line tool writes to the event socket. `changeType`, `event` and
// `origin` stay free text here; their interpretation is the consumer's.
struct CLIHistoryEntry
{
    QDateTime time; // a JSON number of seconds since 2001-01-01T00:00:00Z
    QString changeType;
    QString projectPath;
    std::optional<QString> branch;
    std::optional<QString> event;
    std::optional<QString> origin;
    std::optional<CLIHistoryEventMetadata> metadata;

    static JsonResult<CLIHistoryEntry> fromJson(const QJsonValue &value, const QString &path = {});
    // One socket line; bytes that are not UTF-8 or not a JSON object fail whole.
    static JsonResult<CLIHistoryEntry> fromLine(const QByteArray &line);
    QJsonObject toJson() const;
    bool operator==(const CLIHistoryEntry &) const = default;
};

} // namespace kestrune
