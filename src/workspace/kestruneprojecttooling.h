#pragma once

#include "core/rawvalue.h"

#include <QHashFunctions>
#include <QString>

#include <functional>
#include <optional>

namespace kestrune {

// Project-generator support: the manifests from which an Xcode project can be generated.
namespace ProjectGenerator {

enum class Kind { xcodegen };

// A generator's spec file in a worktree.
struct Manifest
{
    Kind kind = Kind::xcodegen;
    QString url; // the manifest file

    QString workingDirectory() const;

    bool operator==(const Manifest &) const = default;
};

size_t qHash(const Manifest &manifest, size_t seed = 0);

// The nearest "project.yml" or "project.yaml", one beside `preferredProjectFile` winning at
// equal depth.
std::optional<Manifest> detectManifest(const QString &folder,
                                       const std::optional<QString> &preferredProjectFile);
// With `requiresMissingProjectFile`, none when the folder has a preferred project file.
std::optional<Manifest> detectManifest(const QString &folder, bool requiresMissingProjectFile);

} // namespace ProjectGenerator

template<>
struct RawValues<ProjectGenerator::Kind>
{
    static constexpr std::array values{std::pair{ProjectGenerator::Kind::xcodegen, "xcodegen"}};
};

// The bounded scan of a folder for its Xcode workspace or project: at most 8 levels deep, never
// into hidden entries, packages (a project or workspace is one entry), the build and dependency
// folders of ignoredDirectoryNames, or through symbolic links. The shallowest candidate wins;
// at equal depth the better priority, then the smaller path. Reads the file system only and may
// run on any thread.
namespace KestruneProjectTooling {

inline constexpr int maximumDepth = 8;

// ".build", ".git", ".swiftpm", "DerivedData", "build", "node_modules" (exact names).
bool isIgnoredDirectoryName(const QString &name);

struct ScannedCandidate
{
    QString path; // standardised
    int depth = 0;
    int priority = 0;
};

// The entry's name and path; gives its priority (smaller is better) or none.
using Classifier = std::function<std::optional<int>(const QString &name, const QString &path)>;
std::optional<ScannedCandidate> bestCandidate(const QString &folder, const Classifier &classify);

std::optional<QString> detectPreferredProjectFile(const QString &folder);
bool supportsProjectTools(const QString &folder);
// A Package.swift in the folder, a preferred project file, or a generator manifest.
bool isAppleProject(const QString &folder);

} // namespace KestruneProjectTooling

} // namespace kestrune
