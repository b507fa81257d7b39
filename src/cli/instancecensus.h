#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <mutex>

namespace kestrune {

// The process-wide count of live objects per class name, read by the memory diagnostics.
// Objects register when created and unregister when torn down; the census holds them weakly
// (QPointer), so it never keeps one alive and a destroyed one stops counting. Names are free
// text, matched exactly, and stay once registered; counts of registrations only grow.
// Any thread; every operation holds the one lock throughout.
class InstanceCensus
{
public:
    struct ClassStats
    {
        QString className;
        qint64 alive = 0;
        qint64 totalCreated = 0;
        bool operator==(const ClassStats &) const = default;
    };

    static InstanceCensus &shared();

    // Every call counts towards totalCreated, also for an object already registered.
    void registerInstance(QObject *object, const QString &className);
    void unregisterInstance(QObject *object, const QString &className);
    // One entry per name, sorted by name in Unicode scalar order ("Zeta" before "alpha").
    QList<ClassStats> snapshot() const;
    // The live objects registered under `className`, or none at all unless every one is a T.
    template<typename T>
    QList<T *> liveInstances(const QString &className) const
    {
        QList<T *> instances;
        for (QObject *object : liveObjects(className)) {
            T *instance = qobject_cast<T *>(object);
            if (!instance)
                return {};
            instances.append(instance);
        }
        return instances;
    }

private:
    QList<QObject *> liveObjects(const QString &className) const;

    mutable std::mutex m_lock;
    std::map<QString, QList<QPointer<QObject>>> m_aliveTables;
    std::map<QString, qint64> m_totalCreated;
};

} // namespace kestrune
