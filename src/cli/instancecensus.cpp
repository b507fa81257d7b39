#include "cli/instancecensus.h"

#include "cli/memorysnapshotdiffing.h"

#include <algorithm>

namespace kestrune {

InstanceCensus &InstanceCensus::shared()
{
    static InstanceCensus census;
    return census;
}

void InstanceCensus::registerInstance(QObject *object, const QString &className)
{
    std::lock_guard guard(m_lock);
    QList<QPointer<QObject>> &members = m_aliveTables[className];
    members.removeIf([](const QPointer<QObject> &member) { return member.isNull(); });
    if (!members.contains(object))
        members.append(object);
    ++m_totalCreated[className];
}

void InstanceCensus::unregisterInstance(QObject *object, const QString &className)
{
    std::lock_guard guard(m_lock);
    if (const auto it = m_aliveTables.find(className); it != m_aliveTables.end())
        it->second.removeIf([object](const QPointer<QObject> &member) { return member.isNull() || member == object; });
}

QList<InstanceCensus::ClassStats> InstanceCensus::snapshot() const
{
    std::lock_guard guard(m_lock);
    std::map<QString, ClassStats> byName;
    for (const auto &[name, members] : m_aliveTables) {
        byName[name].className = name;
        byName[name].alive = std::count_if(members.begin(), members.end(),
                                           [](const QPointer<QObject> &member) { return !member.isNull(); });
    }
    for (const auto &[name, count] : m_totalCreated) {
        byName[name].className = name;
        byName[name].totalCreated = count;
    }
    QList<ClassStats> stats;
    for (const auto &[name, entry] : byName)
        stats.append(entry);
    std::sort(stats.begin(), stats.end(), [](const ClassStats &a, const ClassStats &b) {
        return MemorySnapshotDiffing::scalarOrderLess(a.className, b.className);
    });
    return stats;
}

QList<QObject *> InstanceCensus::liveObjects(const QString &className) const
{
    std::lock_guard guard(m_lock);
    QList<QObject *> objects;
    if (const auto it = m_aliveTables.find(className); it != m_aliveTables.end()) {
        for (const QPointer<QObject> &member : it->second) {
            if (!member.isNull())
                objects.append(member.data());
        }
    }
    return objects;
}

} // namespace kestrune
