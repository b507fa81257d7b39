#pragma once

#include "core/filesystemerror.h"
#include "core/usagedatapreference.h"

#include <QString>

#include <expected>

namespace kestrune {

// Reads and writes "analytics/preferences.json" under the data root. Holds no lock: concurrent
// saves each write their own temporary file and the last rename wins.
class UsageDataPreferenceStore
{
public:
    // Callers pass KestruneDataRoot::directory().
    explicit UsageDataPreferenceStore(const QString &dataRoot);

    const QString &filePath() const { return m_filePath; }

    // Never fails: a missing or unreadable file means the default (enabled).
    UsageDataPreference load() const;
    // Owner-only folder (0700, tightened when it exists) and file (0600), replaced atomically;
    // the previous file stays on failure.
    std::expected<void, FileSystemError> save(const UsageDataPreference &preference) const;

private:
    QString m_filePath;
};

} // namespace kestrune
