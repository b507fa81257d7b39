#pragma once

#include <QString>
#include <QStringList>

namespace kestrune {

// A request the tool carries out on one of its own commands (after its `command` word).
struct KestruneExternalCommandRequest
{
    enum class Kind { cancel };

    Kind kind = Kind::cancel;
    qint32 pid = 0;
    QString reason;

    static KestruneExternalCommandRequest cancel(qint32 pid, const QString &reason)
    {
        return {Kind::cancel, pid, reason};
    }

    // "cancel-external", "--pid", the pid, "--reason", the reason as one argument.
    QStringList arguments() const
    {
        return {QStringLiteral("cancel-external"), QStringLiteral("--pid"), QString::number(pid),
                QStringLiteral("--reason"), reason};
    }
    bool operator==(const KestruneExternalCommandRequest &) const = default;
};

} // namespace kestrune
