#include "cli/memorysnapshotdiffing.h"

#include <algorithm>

namespace kestrune::MemorySnapshotDiffing {

bool scalarOrderLess(const QString &a, const QString &b)
{
    return a.toUcs4() < b.toUcs4();
}

QList<MemoryMetricDelta> diff(const QMap<QString, qint64> &baseline, const QMap<QString, qint64> &current)
{
    QStringList names = baseline.keys();
    for (const QString &name : current.keys()) {
        if (!baseline.contains(name))
            names.append(name);
    }
    std::sort(names.begin(), names.end(), scalarOrderLess);
    QList<MemoryMetricDelta> rows;
    for (const QString &name : names)
        rows.append({name, baseline.value(name, 0), current.value(name, 0)});
    return rows;
}

} // namespace kestrune::MemorySnapshotDiffing
