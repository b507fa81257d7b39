#pragma once

#include <QList>
#include <QMap>
#include <QString>

namespace kestrune {

// One named memory figure, then and now.
struct MemoryMetricDelta
{
    QString name;
    qint64 baseline = 0;
    qint64 current = 0;

    qint64 delta() const { return current - baseline; } // positive when the figure grew
    bool didChange() const { return baseline != current; }
    bool operator==(const MemoryMetricDelta &) const = default;
};

namespace MemorySnapshotDiffing {

// One row per name of either map (0 where a map lacks it), sorted by name in Unicode scalar
// order, unchanged rows included.
QList<MemoryMetricDelta> diff(const QMap<QString, qint64> &baseline, const QMap<QString, qint64> &current);

// Ordering of names by Unicode scalar values (UTF-16 order differs past the surrogates).
bool scalarOrderLess(const QString &a, const QString &b);

} // namespace MemorySnapshotDiffing

} // namespace kestrune
