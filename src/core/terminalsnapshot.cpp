#include "core/terminalsnapshot.h"

#include "core/jsonwriter.h"

namespace kestrune {

JsonResult<TerminalSnapshot::Surface> TerminalSnapshot::Surface::fromJson(const QJsonValue &value,
                                                                          const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    Surface surface;
    surface.workingDirectory = r.string(QStringLiteral("workingDirectory"));
    surface.contents = r.string(QStringLiteral("contents"));
    return r.finish(std::move(surface));
}

QJsonObject TerminalSnapshot::Surface::toJson() const
{
    return QJsonObject{{QStringLiteral("workingDirectory"), workingDirectory},
                       {QStringLiteral("contents"), contents}};
}

JsonResult<TerminalSnapshot> TerminalSnapshot::fromJson(const QJsonValue &value,
                                                        const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    TerminalSnapshot snapshot;
    snapshot.capturedAt = r.date(QStringLiteral("capturedAt"));
    snapshot.surfaces = r.list<Surface>(QStringLiteral("surfaces"));
    return r.finish(std::move(snapshot));
}

QJsonObject TerminalSnapshot::toJson() const
{
    return QJsonObject{{QStringLiteral("capturedAt"), json::toJsonValue(capturedAt)},
                       {QStringLiteral("surfaces"), json::toJsonValue(surfaces)}};
}

} // namespace kestrune
