#include "settings/buildsettingsfilestoreerror.h"

namespace kestrune {

static QString fixedText(BuildSettingsFileStoreError::Kind kind)
{
    using Kind = BuildSettingsFileStoreError::Kind;
    switch (kind) {
    case Kind::readFailed:
        return QStringLiteral("Could not read build settings at ");
    case Kind::decodeFailed:
        return QStringLiteral("Could not parse build settings at ");
    case Kind::encodeFailed:
        return QStringLiteral("Could not encode build settings for ");
    case Kind::writeFailed:
        return QStringLiteral("Could not write build settings to ");
    case Kind::directoryCreateFailed:
        return QStringLiteral("Could not create directory at ");
    }
    return {};
}

QString BuildSettingsFileStoreError::description() const
{
    return fixedText(kind) + path + QStringLiteral(": ") + underlying;
}

} // namespace kestrune
