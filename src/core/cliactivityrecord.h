#pragma once

#include "core/jsonreader.h"
#include "core/rawvalue.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace kestrune {

// The top-level command words of the command-line tool.
enum class CLIActionKind {
    ai, apps, build, clean, run, config, context, device, logs, mcp, project, ship, simulator,
    stop, test, ui, uninstall, update
};

template<>
struct RawValues<CLIActionKind>
{
    using E = CLIActionKind;
    static constexpr std::array values{
        std::pair{E::ai, "ai"},           std::pair{E::apps, "apps"},
        std::pair{E::build, "build"},     std::pair{E::clean, "clean"},
        std::pair{E::run, "run"},         std::pair{E::config, "config"},
        std::pair{E::context, "context"}, std::pair{E::device, "device"},
        std::pair{E::logs, "logs"},       std::pair{E::mcp, "mcp"},
        std::pair{E::project, "project"}, std::pair{E::ship, "ship"},
        std::pair{E::simulator, "simulator"}, std::pair{E::stop, "stop"},
        std::pair{E::test, "test"},       std::pair{E::ui, "ui"},
        std::pair{E::uninstall, "uninstall"}, std::pair{E::update, "update"},
    };
};

// One command the tool runs or ran, as its activity snapshot reports it.
struct CLIActivityRecord
{
    enum class Phase { started, succeeded, failed };

    QString commandId;
    CLIActionKind action = CLIActionKind::build;
    QString detail;
    QString projectPath;
    std::optional<QString> branch;
    QString origin;
    std::optional<QString> sourceProgram;
    int pid = 0;
    QDateTime startedAt;
    QDateTime lastUpdatedAt;
    std::optional<QDateTime> finishedAt;
    Phase phase = Phase::started;
    std::optional<QString> latestEventType;
    std::optional<QString> latestOperation;
    std::optional<QString> latestStage;
    std::optional<QString> latestMessage;
    std::optional<QString> errorMessage;
    QString cliVersion;
    QString cliBuildHash;
    QString executablePath;

    const QString &id() const { return commandId; }
    bool isRunning() const { return phase == Phase::started && !finishedAt; }

    static JsonResult<CLIActivityRecord> fromJson(const QJsonValue &value, const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const CLIActivityRecord &) const = default;
};

template<>
struct RawValues<CLIActivityRecord::Phase>
{
    static constexpr std::array values{
        std::pair{CLIActivityRecord::Phase::started, "started"},
        std::pair{CLIActivityRecord::Phase::succeeded, "succeeded"},
        std::pair{CLIActivityRecord::Phase::failed, "failed"},
    };
};

// The commands still active and those that finished recently.
struct CLIActivitySnapshot
{
    std::optional<QDateTime> generatedAt;
    QList<CLIActivityRecord> active;
    QList<CLIActivityRecord> recent;

    static JsonResult<CLIActivitySnapshot> fromJson(const QJsonValue &value, const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const CLIActivitySnapshot &) const = default;
};

} // namespace kestrune
