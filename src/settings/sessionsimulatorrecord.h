#pragma once

#include "core/jsonreader.h"
#include "core/rawvalue.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace kestrune {

// The simulator that belongs to one session worktree.
struct SessionSimulatorRecord
{
    QString udid;
    QString name;

    static JsonResult<SessionSimulatorRecord> fromJson(const QJsonValue &value,
                                                       const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const SessionSimulatorRecord &) const = default;
};

// The simulator choice last made when a session was created in a repository. The application
// fills the fields of the mode (existing: simulatorUDID; new: deviceTypeIdentifier and
// runtimeIdentifier; destination: destinationID); the record does not enforce that.
struct LastSessionSimulatorSelection
{
    // "new" is a keyword here, so that case is `newSimulator`; its raw value stays "new".
    enum class Mode { existing, newSimulator, destination };

    Mode mode = Mode::existing;
    std::optional<QString> simulatorUDID;
    std::optional<QString> deviceTypeIdentifier;
    std::optional<QString> runtimeIdentifier;
    std::optional<QString> destinationID;

    static JsonResult<LastSessionSimulatorSelection> fromJson(const QJsonValue &value,
                                                              const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const LastSessionSimulatorSelection &) const = default;
};

template<>
struct RawValues<LastSessionSimulatorSelection::Mode>
{
    using E = LastSessionSimulatorSelection::Mode;
    static constexpr std::array values{std::pair{E::existing, "existing"},
                                       std::pair{E::newSimulator, "new"},
                                       std::pair{E::destination, "destination"}};
};

} // namespace kestrune
