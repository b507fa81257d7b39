#pragma once

#include "core/diagnosticsrecord.h"

#include <QLoggingCategory>
#include <QMap>
#include <QString>

#include <concepts>
#include <memory>
#include <type_traits>

namespace kestrune {

// The category logger of every module. Messages go to Qt's logging under "<subsystem>.<category>"
// (stderr or journald); warning, error and fault also become DiagnosticsRecords for the installed
// DiagnosticsSink. Debug output is off unless a logging rule enables it
// (QT_LOGGING_RULES="net.kestrune.macos.*.debug=true").
//
// A message may be given as a callable returning the text, so it is produced only when needed.
// Any thread may log; the sink slot is guarded by a lock that is released before the sink runs.
class KestruneLogger
{
public:
    explicit KestruneLogger(const QString &category, const QString &subsystem = defaultSubsystem());

    static QString defaultSubsystem();

    static const KestruneLogger &lifecycle();
    static const KestruneLogger &window();
    static const KestruneLogger &appStore();
    static const KestruneLogger &repositories();
    static const KestruneLogger &workspace();
    static const KestruneLogger &projectRun();
    static const KestruneLogger &tests();
    static const KestruneLogger &projectSelector();
    static const KestruneLogger &cliCommand();
    static const KestruneLogger &cliListener();
    static const KestruneLogger &cliEvent();
    static const KestruneLogger &git();
    static const KestruneLogger &toolLauncher();
    static const KestruneLogger &simulator();
    static const KestruneLogger &runtime();
    static const KestruneLogger &settings();
    static const KestruneLogger &agentStore();
    static const KestruneLogger &chat();
    static const KestruneLogger &teams();
    static const KestruneLogger &analytics();
    static const KestruneLogger &logViewer();
    static const KestruneLogger &diffViewer();
    static const KestruneLogger &babysit();
    static const KestruneLogger &crash();

    const QString &category() const { return m_category; }

    template<typename Message>
    void debug(Message &&message) const
    {
        if (m_osLogger->isDebugEnabled())
            writeSystemLog(QtDebugMsg, produce(message));
    }
    template<typename Message>
    void info(Message &&message) const
    {
        if (m_osLogger->isInfoEnabled())
            writeSystemLog(QtInfoMsg, produce(message));
    }
    // Qt has no level between info and warning; notice shares info's.
    template<typename Message>
    void notice(Message &&message) const
    {
        info(std::forward<Message>(message));
    }
    // Warning is logged at the error level, as error is; they differ in the record's level.
    template<typename Message>
    void warning(Message &&message) const
    {
        logAndRecord(DiagnosticsRecord::Level::warning, message);
    }
    template<typename Message>
    void error(Message &&message) const
    {
        logAndRecord(DiagnosticsRecord::Level::error, message);
    }
    template<typename Message>
    void fault(Message &&message) const
    {
        logAndRecord(DiagnosticsRecord::Level::fault, message);
    }

    // A named event with properties, for the sink only.
    static void event(const QString &name, const QString &category,
                      const QMap<QString, QString> &metadata = {});

    // Installs the process-wide sink; nullptr removes it.
    static void installDiagnosticsSink(std::shared_ptr<DiagnosticsSink> sink);

private:
    template<typename Message>
    static QString produce(Message &message)
    {
        if constexpr (std::is_invocable_v<Message &>) {
            // A lambda returning `a + b` yields a QStringBuilder that points into the lambda's
            // own temporaries; declare such callables `-> QString`.
            static_assert(std::is_same_v<std::decay_t<std::invoke_result_t<Message &>>, QString>,
                          "message callables must return QString");
            return message();
        } else
            return QString(message);
    }

    template<typename Message>
    void logAndRecord(DiagnosticsRecord::Level level, Message &message) const
    {
        if (m_osLogger->isCriticalEnabled())
            writeSystemLog(QtCriticalMsg, produce(message));
        record(level, produce(message));
    }

    void writeSystemLog(QtMsgType type, const QString &message) const;
    void record(DiagnosticsRecord::Level level, const QString &message) const;
    static void deliver(const DiagnosticsRecord &record);

    const QLoggingCategory *m_osLogger;
    QString m_category;
};

} // namespace kestrune
