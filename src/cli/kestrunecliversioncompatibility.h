#pragma once

#include <QString>

namespace kestrune {

// How the installed tool relates to the version the application requires.
struct KestruneCLIVersionCompatibility
{
    enum class Kind { matching, older, newer, unknown, missing, testBinary, developmentPathBinary };

    Kind kind = Kind::missing;
    QString installedVersion; // older, newer
    QString requiredVersion;  // matching, older, newer, unknown

    static KestruneCLIVersionCompatibility matching(const QString &required) { return {Kind::matching, {}, required}; }
    static KestruneCLIVersionCompatibility older(const QString &installed, const QString &required) { return {Kind::older, installed, required}; }
    static KestruneCLIVersionCompatibility newer(const QString &installed, const QString &required) { return {Kind::newer, installed, required}; }
    static KestruneCLIVersionCompatibility unknown(const QString &required) { return {Kind::unknown, {}, required}; }
    static KestruneCLIVersionCompatibility missing() { return {Kind::missing, {}, {}}; }
    static KestruneCLIVersionCompatibility testBinary() { return {Kind::testBinary, {}, {}}; }
    static KestruneCLIVersionCompatibility developmentPathBinary() { return {Kind::developmentPathBinary, {}, {}}; }

    bool requiresInstall() const
    {
        return kind == Kind::older || kind == Kind::unknown || kind == Kind::missing;
    }
    bool operator==(const KestruneCLIVersionCompatibility &) const = default;
};

} // namespace kestrune
