#pragma once

#include <QString>

#include <expected>

namespace kestrune {

// How the change discarder touches the working tree.
class GitDiscardFileSystem
{
public:
    virtual ~GitDiscardFileSystem() = default;
    // Deletes the file, link or folder (with its contents) at `path`; the error's description
    // on failure. A link is removed itself, never followed.
    virtual std::expected<void, QString> removeItem(const QString &path) = 0;
    virtual bool fileExists(const QString &path) = 0;
};

class LiveGitDiscardFileSystem final : public GitDiscardFileSystem
{
public:
    std::expected<void, QString> removeItem(const QString &path) override;
    bool fileExists(const QString &path) override;
};

} // namespace kestrune
