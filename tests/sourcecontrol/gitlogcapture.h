#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <cstring>

namespace kestrune::test {

// Collects the "git" category's lines, debug included, while it is alive. Single-threaded use.
class GitLogCapture
{
public:
    GitLogCapture()
    {
        s_lines.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("net.kestrune.macos.git.debug=true"));
        s_previous = qInstallMessageHandler(&GitLogCapture::handle);
    }
    ~GitLogCapture()
    {
        qInstallMessageHandler(s_previous);
        QLoggingCategory::setFilterRules(QString());
    }

    const QStringList &lines() const { return s_lines; }
    QStringList linesStartingWith(const QString &prefix) const
    {
        QStringList found;
        for (const QString &line : s_lines)
            if (line.startsWith(prefix))
                found.append(line);
        return found;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (context.category && std::strcmp(context.category, "net.kestrune.macos.git") == 0) {
            s_lines.append(message);
            return;
        }
        if (s_previous)
            s_previous(type, context, message);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_lines;
};

} // namespace kestrune::test
