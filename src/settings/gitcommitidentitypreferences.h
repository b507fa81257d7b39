#pragma once

#include "core/jsonreader.h"

#include <QJsonObject>
#include <QString>

namespace kestrune {

// The author name and e-mail address of the user's git commits, kept as one JSON value. Strings
// are held as given: nothing is trimmed or validated.
struct GitCommitIdentityPreferences
{
    QString name;
    QString email;

    static JsonResult<GitCommitIdentityPreferences> fromJson(const QJsonValue &value,
                                                             const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const GitCommitIdentityPreferences &) const = default;
};

enum class GitCommitIdentityPreferencesError { corruptStoredValue };

QString errorDescription(GitCommitIdentityPreferencesError error);

} // namespace kestrune
