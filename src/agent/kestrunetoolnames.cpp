#include "agent/kestrunetoolnames.h"

namespace kestrune::KestruneToolNames {

const QSet<QString> &all()
{
    static const QSet<QString> names{
        QStringLiteral("kestrune_plan"),          QStringLiteral("kestrune_ask_user"),
        QStringLiteral("kestrune_notify"),        QStringLiteral("kestrune_handoff_context"),
        QStringLiteral("kestrune_update_tasks"),  QStringLiteral("kestrune_worktree_list"),
        QStringLiteral("kestrune_worktree_create"), QStringLiteral("kestrune_worktree_delete"),
        QStringLiteral("kestrune_loop_list"),     QStringLiteral("kestrune_loop_create"),
        QStringLiteral("kestrune_loop_edit"),     QStringLiteral("kestrune_loop_delete"),
        QStringLiteral("kestrune_loop_control"),  QStringLiteral("kestrune_crowd_board"),
    };
    return names;
}

bool contains(const QString &name)
{
    if (all().contains(name))
        return true;
    static constexpr QStringView qualifiedPrefix = u"mcp__kestrune__";
    return name.startsWith(qualifiedPrefix) && all().contains(name.mid(qualifiedPrefix.size()));
}

} // namespace kestrune::KestruneToolNames
