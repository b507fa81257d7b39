#pragma once

#include "workspace/kestruneprojecttooling.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestrune {

// One listed worktree of a workspace (a session to users).
struct WorktreeItem
{
    QString id;   // the folder's standardised path
    QString path; // the folder as git reported it
    QString branch;
    bool isMain = false;
    std::optional<QString> displayName;
    bool supportsProjectTools = false;
    std::optional<QString> preferredProjectFileURL;
    std::optional<ProjectGenerator::Manifest> generatorManifest;
    bool isGitRepository = true;
    std::optional<QDateTime> creationDate;

    // "Main Session" for the main worktree, else the display name, else the branch.
    QString title() const;
    // The identifier with every "/" as "_".
    QString accessibilityID() const;

    bool operator==(const WorktreeItem &) const = default;
};

size_t qHash(const WorktreeItem &item, size_t seed = 0);

} // namespace kestrune
