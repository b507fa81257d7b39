#include "agent/agentfilemutatingtools.h"

namespace kestrune::AgentFileMutatingTools {

const QSet<QString> &names()
{
    static const QSet<QString> set{
        QStringLiteral("Edit"),        QStringLiteral("Write"),
        QStringLiteral("MultiEdit"),   QStringLiteral("NotebookEdit"),
        QStringLiteral("apply_patch"), QStringLiteral("edit_file"),
        QStringLiteral("write_file"),  QStringLiteral("edit"),
        QStringLiteral("write"),       QStringLiteral("create_file"),
        QStringLiteral("str_replace_editor"), QStringLiteral("str_replace_based_edit_tool"),
    };
    return set;
}

bool isFileMutating(const QString &toolName)
{
    return names().contains(toolName);
}

} // namespace kestrune::AgentFileMutatingTools
