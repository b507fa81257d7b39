#include "agent/runtime/alwaysallowedtoolstore.h"

namespace kestrune {

AlwaysAllowedToolStore::AlwaysAllowedToolStore(std::shared_ptr<UserDefaults> defaults,
                                               QObject *parent)
    : QObject(parent), m_defaults(std::move(defaults))
{}

std::unique_ptr<AlwaysAllowedToolStore> AlwaysAllowedToolStore::inMemory()
{
    return std::make_unique<AlwaysAllowedToolStore>(std::make_shared<EphemeralDefaults>());
}

QSet<QString> AlwaysAllowedToolStore::tools() const
{
    const QStringList stored = m_defaults->stringArray(defaultsKey()).value_or(QStringList());
    return QSet<QString>(stored.cbegin(), stored.cend());
}

QStringList AlwaysAllowedToolStore::names() const
{
    QStringList sorted = tools().values();
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

void AlwaysAllowedToolStore::add(const QString &tool)
{
    QSet<QString> current = tools();
    if (current.contains(tool))
        return;
    current.insert(tool);
    save(current);
}

void AlwaysAllowedToolStore::remove(const QString &tool)
{
    QSet<QString> current = tools();
    if (!current.remove(tool))
        return;
    save(current);
}

void AlwaysAllowedToolStore::removeAll()
{
    m_defaults->removeObject(defaultsKey());
    emit toolsDidChange();
}

void AlwaysAllowedToolStore::save(const QSet<QString> &tools)
{
    QStringList sorted = tools.values();
    std::sort(sorted.begin(), sorted.end());
    QVariantList stored; // a plain list, the form every defaults store keeps
    for (const QString &name : std::as_const(sorted))
        stored.append(name);
    m_defaults->setObject(defaultsKey(), stored);
    emit toolsDidChange();
}

} // namespace kestrune
