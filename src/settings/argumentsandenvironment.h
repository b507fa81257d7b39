#pragma once

#include "core/jsonreader.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

namespace kestrune {

// Arguments (order kept) and environment variables, as the built application is launched with
// them (AppLaunchConfig) or as the build tool gets them (XcodebuildPassthrough). The two are
// distinct types with the same fields and JSON form: a missing or null "args"/"env" reads as
// empty, and both keys are always written.
template<typename Tag>
struct ArgumentsAndEnvironment
{
    QStringList args;
    QMap<QString, QString> env;

    bool isEmpty() const { return args.isEmpty() && env.isEmpty(); }

    // These arguments then all of `other`'s; `other`'s variables win on equal names.
    ArgumentsAndEnvironment merged(const ArgumentsAndEnvironment &other) const
    {
        ArgumentsAndEnvironment result = *this;
        result.args += other.args;
        for (auto it = other.env.cbegin(); it != other.env.cend(); ++it)
            result.env.insert(it.key(), it.value());
        return result;
    }

    static JsonResult<ArgumentsAndEnvironment> fromJson(const QJsonValue &value, const QString &path = {})
    {
        JsonReader reader = JsonReader::fromValue(value, path);
        ArgumentsAndEnvironment result;
        result.args = reader.optionalStringList(QStringLiteral("args")).value_or(QStringList());
        result.env = reader.optionalStringMap(QStringLiteral("env")).value_or(QMap<QString, QString>());
        return reader.finish(result);
    }

    QJsonObject toJson() const
    {
        QJsonObject environment;
        for (auto it = env.cbegin(); it != env.cend(); ++it)
            environment.insert(it.key(), it.value());
        return {{QStringLiteral("args"), QJsonArray::fromStringList(args)},
                {QStringLiteral("env"), environment}};
    }

    bool operator==(const ArgumentsAndEnvironment &) const = default;
};

using AppLaunchConfig = ArgumentsAndEnvironment<struct AppLaunchConfigTag>;
using XcodebuildPassthrough = ArgumentsAndEnvironment<struct XcodebuildPassthroughTag>;

} // namespace kestrune
