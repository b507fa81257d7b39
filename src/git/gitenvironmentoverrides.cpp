#include "git/gitenvironmentoverrides.h"

#include <algorithm>

namespace kestrune {

GitEnvironmentOverrides GitEnvironmentOverrides::setting(const QString &name, const QString &value) const
{
    GitEnvironmentOverrides copy = *this;
    copy.values.insert(name, value);
    return copy;
}

GitEnvironmentOverrides GitEnvironmentOverrides::setting(const QMap<QString, QString> &entries) const
{
    GitEnvironmentOverrides copy = *this;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        copy.values.insert(it.key(), it.value());
    return copy;
}

GitEnvironmentOverrides GitEnvironmentOverrides::settingFallback(const QString &name, const QString &value,
                                                                 const QStringList &unlessPresent) const
{
    GitEnvironmentOverrides copy = *this;
    copy.fallbacks.append(Fallback{name, value, unlessPresent});
    return copy;
}

GitEnvironmentOverrides GitEnvironmentOverrides::removingVariables(const QStringList &prefixes) const
{
    GitEnvironmentOverrides copy = *this;
    copy.removedPrefixes.append(prefixes);
    return copy;
}

GitEnvironmentOverrides GitEnvironmentOverrides::merging(const GitEnvironmentOverrides &other) const
{
    GitEnvironmentOverrides copy = setting(other.values);
    copy.fallbacks.append(other.fallbacks);
    copy.removedPrefixes.append(other.removedPrefixes);
    return copy;
}

QProcessEnvironment GitEnvironmentOverrides::applied(const QProcessEnvironment &environment) const
{
    QProcessEnvironment result;
    for (const QString &name : environment.keys()) {
        const bool removed = std::ranges::any_of(removedPrefixes, [&](const QString &prefix) {
            return name.startsWith(prefix);
        });
        if (!removed)
            result.insert(name, environment.value(name));
    }
    for (const Fallback &fallback : fallbacks) {
        const bool guarded = std::ranges::any_of(fallback.unlessPresent, [&](const QString &guard) {
            return result.contains(guard);
        });
        if (!guarded)
            result.insert(fallback.key, fallback.value);
    }
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

} // namespace kestrune
