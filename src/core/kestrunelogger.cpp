#include "core/kestrunelogger.h"

#include <QDateTime>

#include <map>
#include <mutex>
#include <string>

namespace kestrune {

// QLoggingCategory keeps a pointer to its name, so categories live in a registry for the life
// of the process; map nodes never move.
struct RegisteredCategory
{
    explicit RegisteredCategory(std::string categoryName)
        : name(std::move(categoryName))
        , category(name.c_str(), QtInfoMsg)
    {}
    std::string name;
    QLoggingCategory category;
};

static const QLoggingCategory *registeredCategory(const QString &subsystem, const QString &category)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<RegisteredCategory>> registry;
    const std::string name = QString(subsystem + u'.' + category).toStdString();
    std::lock_guard lock(mutex);
    auto &entry = registry[name];
    if (!entry)
        entry = std::make_unique<RegisteredCategory>(name);
    return &entry->category;
}

static std::mutex sinkLock;
static std::shared_ptr<DiagnosticsSink> installedSink;

KestruneLogger::KestruneLogger(const QString &category, const QString &subsystem)
    : m_osLogger(registeredCategory(subsystem, category))
    , m_category(category)
{}

QString KestruneLogger::defaultSubsystem()
{
    return QStringLiteral("net.kestrune.macos");
}

#define KESTRUNE_CATEGORY_LOGGER(name)                                            \
    const KestruneLogger &KestruneLogger::name()                                  \
    {                                                                             \
        static const KestruneLogger logger(QStringLiteral(#name));                \
        return logger;                                                            \
    }

KESTRUNE_CATEGORY_LOGGER(lifecycle)
KESTRUNE_CATEGORY_LOGGER(window)
KESTRUNE_CATEGORY_LOGGER(appStore)
KESTRUNE_CATEGORY_LOGGER(repositories)
KESTRUNE_CATEGORY_LOGGER(workspace)
KESTRUNE_CATEGORY_LOGGER(projectRun)
KESTRUNE_CATEGORY_LOGGER(tests)
KESTRUNE_CATEGORY_LOGGER(projectSelector)
KESTRUNE_CATEGORY_LOGGER(cliCommand)
KESTRUNE_CATEGORY_LOGGER(cliListener)
KESTRUNE_CATEGORY_LOGGER(cliEvent)
KESTRUNE_CATEGORY_LOGGER(git)
KESTRUNE_CATEGORY_LOGGER(toolLauncher)
KESTRUNE_CATEGORY_LOGGER(simulator)
KESTRUNE_CATEGORY_LOGGER(runtime)
KESTRUNE_CATEGORY_LOGGER(settings)
KESTRUNE_CATEGORY_LOGGER(agentStore)
KESTRUNE_CATEGORY_LOGGER(chat)
KESTRUNE_CATEGORY_LOGGER(teams)
KESTRUNE_CATEGORY_LOGGER(analytics)
KESTRUNE_CATEGORY_LOGGER(logViewer)
KESTRUNE_CATEGORY_LOGGER(diffViewer)
KESTRUNE_CATEGORY_LOGGER(babysit)
KESTRUNE_CATEGORY_LOGGER(crash)

#undef KESTRUNE_CATEGORY_LOGGER

void KestruneLogger::writeSystemLog(QtMsgType type, const QString &message) const
{
    QMessageLogger logger(nullptr, 0, nullptr, m_osLogger->categoryName());
    switch (type) {
    case QtDebugMsg:
        logger.debug().noquote() << message;
        break;
    case QtInfoMsg:
        logger.info().noquote() << message;
        break;
    default:
        logger.critical().noquote() << message;
        break;
    }
}

void KestruneLogger::record(DiagnosticsRecord::Level level, const QString &message) const
{
    deliver(DiagnosticsRecord{QDateTime::currentDateTimeUtc(), level, m_category, std::nullopt,
                              message, {}});
}

void KestruneLogger::event(const QString &name, const QString &category,
                           const QMap<QString, QString> &metadata)
{
    deliver(DiagnosticsRecord{QDateTime::currentDateTimeUtc(), DiagnosticsRecord::Level::event,
                              category, name, std::nullopt, metadata});
}

void KestruneLogger::deliver(const DiagnosticsRecord &record)
{
    std::shared_ptr<DiagnosticsSink> sink;
    {
        std::lock_guard lock(sinkLock);
        sink = installedSink;
    }
    if (sink)
        sink->record(record);
}

void KestruneLogger::installDiagnosticsSink(std::shared_ptr<DiagnosticsSink> sink)
{
    std::shared_ptr<DiagnosticsSink> previous;
    {
        std::lock_guard lock(sinkLock);
        previous = std::exchange(installedSink, std::move(sink));
    }
    // `previous` is released here, outside the lock, in case its destructor logs.
}

} // namespace kestrune
