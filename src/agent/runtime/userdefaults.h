#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

namespace kestrune {

class DefaultsSuite;

// The three primitive operations of a user-defaults object, so that a store can run over a
// persisted suite or over memory alone.
class UserDefaults
{
public:
    virtual ~UserDefaults() = default;
    // An invalid QVariant when the key has no entry.
    virtual QVariant object(const QString &key) const = 0;
    // An invalid value removes the entry.
    virtual void setObject(const QString &key, const QVariant &value) = 0;
    virtual void removeObject(const QString &key) = 0;

    // A list whose every element is text; none otherwise.
    std::optional<QStringList> stringArray(const QString &key) const;
};

// Over a persisted defaults suite.
class SuiteUserDefaults final : public UserDefaults
{
public:
    explicit SuiteUserDefaults(std::shared_ptr<DefaultsSuite> suite);
    QVariant object(const QString &key) const override;
    void setObject(const QString &key, const QVariant &value) override;
    void removeObject(const QString &key) override;

private:
    const std::shared_ptr<DefaultsSuite> m_suite;
};

// Values in memory only; nothing reaches a file. Any thread.
class EphemeralDefaults final : public UserDefaults
{
public:
    QVariant object(const QString &key) const override;
    void setObject(const QString &key, const QVariant &value) override;
    void removeObject(const QString &key) override;

private:
    mutable std::mutex m_lock; // guards m_values
    QVariantMap m_values;
};

} // namespace kestrune
