#pragma once

#include "core/jsonreader.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace kestrune {

// The project choice last made in a repository: workspace, scheme, build configuration and run
// destination. Values are kept as given; absent fields are left out of the JSON.
struct LastProjectSelection
{
    std::optional<QString> workspaceRelativePath;
    std::optional<QString> schemeName;
    std::optional<QString> configuration;
    // "simulator" or "device" restore a destination; anything else restores none.
    std::optional<QString> destinationSource;
    std::optional<QString> destinationUDID;
    // The destination as the command-line tool takes it.
    std::optional<QString> destinationCommandValue;

    static JsonResult<LastProjectSelection> fromJson(const QJsonValue &value,
                                                     const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const LastProjectSelection &) const = default;
};

} // namespace kestrune
