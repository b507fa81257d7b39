#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <cstring>

// Collects what the prompt store writes to its log category while it is alive; everything else
// goes on to the previous handler. Single-threaded use only.
class PromptLogCapture
{
public:
    PromptLogCapture()
    {
        s_entries.clear();
        s_previous = qInstallMessageHandler(&PromptLogCapture::handle);
    }
    ~PromptLogCapture() { qInstallMessageHandler(s_previous); }

    const QStringList &entries() const { return s_entries; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (context.category && std::strcmp(context.category, "net.kestrune.macos.prompts") == 0) {
            s_entries.append(type == QtCriticalMsg ? message
                                                   : QStringLiteral("wrong level: ") + message);
            return;
        }
        if (s_previous)
            s_previous(type, context, message);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_entries;
};
