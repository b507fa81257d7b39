#include "workspace/workspaceservices.h"

namespace kestrune {

QString KestruneErrorAlert::finalTerminalText(const QString &output)
{
    QString normalized = output;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList block;
    QStringList last;
    for (const QString &line : normalized.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            if (!block.isEmpty())
                last = std::exchange(block, {});
            continue;
        }
        block.append(trimmed);
    }
    return (block.isEmpty() ? last : block).join(u'\n');
}

} // namespace kestrune
