#pragma once

#include "core/jsonreader.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace kestrune {

// Captured contents of a set of terminal surfaces and when they were captured. The time is
// written with the shared ISO-8601 coder.
struct TerminalSnapshot
{
    struct Surface
    {
        QString workingDirectory;
        QString contents;

        static JsonResult<Surface> fromJson(const QJsonValue &value, const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const Surface &) const = default;
    };

    QDateTime capturedAt;
    QList<Surface> surfaces;

    static JsonResult<TerminalSnapshot> fromJson(const QJsonValue &value, const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const TerminalSnapshot &) const = default;
};

} // namespace kestrune
