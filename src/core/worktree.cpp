#include "core/worktree.h"

#include <QUrl>

namespace kestrune {

QString Worktree::id() const
{
    return QUrl::fromLocalFile(path).adjusted(QUrl::NormalizePathSegments).toLocalFile();
}

size_t qHash(const Worktree &worktree, size_t seed)
{
    return qHashMulti(seed, worktree.path, worktree.branch, worktree.isMain);
}

} // namespace kestrune
