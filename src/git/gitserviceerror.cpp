#include "git/gitserviceerror.h"

namespace kestrune {

QString GitServiceError::message() const
{
    switch (kind) {
    case Kind::git:
        return git.message();
    case Kind::command:
        return command.description();
    case Kind::fileSystem:
        return fileSystem.path + QStringLiteral(": ") + fileSystem.description();
    case Kind::remote:
        return remote.description();
    case Kind::urlReplacement:
        return urlReplacement.description();
    }
    return {};
}

} // namespace kestrune
