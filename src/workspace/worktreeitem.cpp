#include "workspace/worktreeitem.h"

namespace kestrune {

QString WorktreeItem::title() const
{
    if (isMain)
        return QStringLiteral("Main Session");
    return displayName.value_or(branch);
}

QString WorktreeItem::accessibilityID() const
{
    return QString(id).replace(u'/', u'_');
}

size_t qHash(const WorktreeItem &item, size_t seed)
{
    QtPrivate::QHashCombine combine;
    const auto optional = [&](const auto &value) {
        seed = combine(seed, value.has_value());
        if (value)
            seed = combine(seed, *value);
    };
    seed = combine(seed, item.id);
    seed = combine(seed, item.path);
    seed = combine(seed, item.branch);
    seed = combine(seed, item.isMain);
    optional(item.displayName);
    seed = combine(seed, item.supportsProjectTools);
    optional(item.preferredProjectFileURL);
    optional(item.generatorManifest);
    seed = combine(seed, item.isGitRepository);
    optional(item.creationDate);
    return seed;
}

} // namespace kestrune
