#pragma once

#include <QList>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace kestrune {

// How the environment of one git run differs from the executor's base environment. Immutable:
// every operation returns a changed copy.
struct GitEnvironmentOverrides
{
    // A variable set only when none of its guard variables is present at that moment.
    struct Fallback
    {
        QString key;
        QString value;
        QStringList unlessPresent;

        bool operator==(const Fallback &) const = default;
    };

    QMap<QString, QString> values; // set last, replacing what is there
    QList<Fallback> fallbacks;
    QStringList removedPrefixes; // inherited variables with these name prefixes are removed

    static GitEnvironmentOverrides none() { return {}; }

    GitEnvironmentOverrides setting(const QString &name, const QString &value) const;
    GitEnvironmentOverrides setting(const QMap<QString, QString> &entries) const;
    GitEnvironmentOverrides settingFallback(const QString &name, const QString &value,
                                            const QStringList &unlessPresent) const;
    GitEnvironmentOverrides removingVariables(const QStringList &prefixes) const;
    // The argument's values win; its fallbacks and prefixes follow the receiver's.
    GitEnvironmentOverrides merging(const GitEnvironmentOverrides &other) const;

    // Removal first (case-sensitive name prefixes), then the fallbacks in order, then the values.
    QProcessEnvironment applied(const QProcessEnvironment &environment) const;

    bool operator==(const GitEnvironmentOverrides &) const = default;
};

} // namespace kestrune
