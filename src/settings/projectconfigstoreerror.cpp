#include "settings/projectconfigstoreerror.h"

namespace kestrune {

static QString fixedText(ProjectConfigStoreError::Kind kind)
{
    using Kind = ProjectConfigStoreError::Kind;
    switch (kind) {
    case Kind::readFailed:
        return QStringLiteral("Could not read project config at ");
    case Kind::decodeFailed:
        return QStringLiteral("Could not parse project config at ");
    case Kind::encodeFailed:
        return QStringLiteral("Could not encode project config for ");
    case Kind::writeFailed:
        return QStringLiteral("Could not write project config to ");
    case Kind::removeFailed:
        return QStringLiteral("Could not remove project config at ");
    case Kind::directoryCreateFailed:
        return QStringLiteral("Could not create directory at ");
    }
    return {};
}

QString ProjectConfigStoreError::description() const
{
    return fixedText(kind) + path + QStringLiteral(": ") + underlying;
}

} // namespace kestrune
