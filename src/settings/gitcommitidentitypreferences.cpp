#include "settings/gitcommitidentitypreferences.h"

namespace kestrune {

JsonResult<GitCommitIdentityPreferences> GitCommitIdentityPreferences::fromJson(
    const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    GitCommitIdentityPreferences identity;
    identity.name = r.string(QStringLiteral("name"));
    identity.email = r.string(QStringLiteral("email"));
    return r.finish(std::move(identity));
}

QJsonObject GitCommitIdentityPreferences::toJson() const
{
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("email"), email}};
}

QString errorDescription(GitCommitIdentityPreferencesError error)
{
    switch (error) {
    case GitCommitIdentityPreferencesError::corruptStoredValue:
        return QStringLiteral("The saved Git commit identity could not be read.");
    }
    return {};
}

} // namespace kestrune
