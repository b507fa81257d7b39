#pragma once

#include "agent/runtime/userdefaults.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>

namespace kestrune {

// The tool names the user allowed always, kept sorted and without duplicates under
// "net.kestrune.agent.alwaysAllowedTools". toolsDidChange() is this store's change
// notification: only changes made through this very instance emit it, so the application
// shares one store between the settings screens and the sessions. GUI thread.
class AlwaysAllowedToolStore : public QObject
{
    Q_OBJECT

public:
    static QString defaultsKey()
    {
        return QStringLiteral("net.kestrune.agent.alwaysAllowedTools");
    }

    explicit AlwaysAllowedToolStore(std::shared_ptr<UserDefaults> defaults,
                                    QObject *parent = nullptr);
    // Over fresh EphemeralDefaults: touches no settings file.
    static std::unique_ptr<AlwaysAllowedToolStore> inMemory();

    QSet<QString> tools() const;
    QStringList names() const;        // sorted
    void add(const QString &tool);    // saves and notifies only when new
    void remove(const QString &tool); // saves and notifies only when present
    void removeAll();                 // always notifies

signals:
    void toolsDidChange();

private:
    void save(const QSet<QString> &tools);

    const std::shared_ptr<UserDefaults> m_defaults;
};

} // namespace kestrune
