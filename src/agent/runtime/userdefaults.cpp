#include "agent/runtime/userdefaults.h"

#include "settings/defaultssuite.h"

namespace kestrune {

std::optional<QStringList> UserDefaults::stringArray(const QString &key) const
{
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList strings;
    for (const QVariant &element : value.toList()) {
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        strings.append(element.toString());
    }
    return strings;
}

SuiteUserDefaults::SuiteUserDefaults(std::shared_ptr<DefaultsSuite> suite)
    : m_suite(std::move(suite))
{}

QVariant SuiteUserDefaults::object(const QString &key) const
{
    return m_suite->object(key);
}

void SuiteUserDefaults::setObject(const QString &key, const QVariant &value)
{
    if (value.isValid())
        m_suite->setValue(key, value);
    else
        m_suite->remove(key);
}

void SuiteUserDefaults::removeObject(const QString &key)
{
    m_suite->remove(key);
}

QVariant EphemeralDefaults::object(const QString &key) const
{
    std::lock_guard guard(m_lock);
    return m_values.value(key);
}

void EphemeralDefaults::setObject(const QString &key, const QVariant &value)
{
    std::lock_guard guard(m_lock);
    if (value.isValid())
        m_values.insert(key, value);
    else
        m_values.remove(key);
}

void EphemeralDefaults::removeObject(const QString &key)
{
    std::lock_guard guard(m_lock);
    m_values.remove(key);
}

} // namespace kestrune
