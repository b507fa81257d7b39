#pragma once

#include <QString>

#include <optional>

namespace kestrune {

// What the tool's "--version" line says.
struct KestruneCLIVersionInfo
{
    QString version; // 1.36.0, 1.36.0-beta.2
    std::optional<QString> buildHash; // lower case

    // The first non-empty line must be a version, optionally followed by a build number in
    // parentheses and a hexadecimal hash in brackets ("1.36.0 (87) [ABCDEF]"); anything else on
    // that line (a program name, say) gives none. Later lines are ignored.
    static std::optional<KestruneCLIVersionInfo> parse(const QString &output);
    bool operator==(const KestruneCLIVersionInfo &) const = default;
};

} // namespace kestrune
