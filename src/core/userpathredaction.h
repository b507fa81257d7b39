#pragma once

#include <QString>

namespace kestrune {

// Replaces the user's home folder in `text` by "~" wherever it stands as a whole path prefix
// (not inside a longer name such as /home/alice2). Applied to paths and messages before logging.
QString redactingUserPath(const QString &text);
QString redactingUserPath(const QString &text, const QString &home);

} // namespace kestrune
