#pragma once

#include "core/jsonreader.h"
#include "core/rawvalue.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kestrune {

// The document of the tool's `status` command: one project, its active command and its current
// build-and-run cycle. Keys are the field names; instants read as seconds since 2001-01-01
// (a number, or a text holding one) or as ISO-8601 text with or without fraction, and are
// written as seconds since 2001-01-01.
struct KestruneProjectStatusSnapshot
{
    enum class BuildState { idle, running, succeeded, failed };

    // The fields of Activity::Command and Cycle::Run, which are distinct records of one shape.
    struct CommandFields
    {
        QString commandId;
        QString action;
        QString origin;
        std::optional<QString> sourceProgram;
        QString detail;
        BuildState state = BuildState::idle;
        std::optional<QString> userMessage;
        std::optional<QString> stage;
        std::optional<QString> message;
        std::optional<QString> errorMessage;
        qint32 pid = 0;
        QDateTime startedAt;
        QDateTime updatedAt;
        std::optional<QDateTime> finishedAt;

        static JsonResult<CommandFields> fromJson(const QJsonValue &value, const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const CommandFields &) const = default;
    };

    struct Activity
    {
        struct Command : CommandFields
        {
            static JsonResult<Command> fromJson(const QJsonValue &value, const QString &path = {});
            bool operator==(const Command &) const = default;
        };

        std::optional<Command> activeCommand;

        static JsonResult<Activity> fromJson(const QJsonValue &value, const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const Activity &) const = default;
    };

    struct Cycle
    {
        struct Run : CommandFields
        {
            static JsonResult<Run> fromJson(const QJsonValue &value, const QString &path = {});
            bool operator==(const Run &) const = default;
        };

        struct RunningApp
        {
            QString id;
            QString shortId;
            QString bundleId;
            QString scheme;
            std::optional<QString> targetName;
            QString launchType;
            std::optional<qint32> appPid;
            QString status;
            QDateTime launchTime;
            std::optional<QString> origin;

            static JsonResult<RunningApp> fromJson(const QJsonValue &value, const QString &path = {});
            QJsonObject toJson() const;
            bool operator==(const RunningApp &) const = default;
        };

        std::optional<Run> activeRun;
        std::optional<RunningApp> runningApp;

        static JsonResult<Cycle> fromJson(const QJsonValue &value, const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const Cycle &) const = default;
    };

    QString projectPath;
    std::optional<QString> branch;
    QDateTime generatedAt;
    Activity activity;
    Cycle cycle;

    static JsonResult<KestruneProjectStatusSnapshot> fromJson(const QJsonValue &value, const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const KestruneProjectStatusSnapshot &) const = default;
};

template<>
struct RawValues<KestruneProjectStatusSnapshot::BuildState>
{
    static constexpr std::array values{
        std::pair{KestruneProjectStatusSnapshot::BuildState::idle, "idle"},
        std::pair{KestruneProjectStatusSnapshot::BuildState::running, "running"},
        std::pair{KestruneProjectStatusSnapshot::BuildState::succeeded, "succeeded"},
        std::pair{KestruneProjectStatusSnapshot::BuildState::failed, "failed"},
    };
};

} // namespace kestrune
