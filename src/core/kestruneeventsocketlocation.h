#pragma once

#include <QProcessEnvironment>
#include <QString>

// Where the command-line tool reports its events: ~/.kestrune/runtime/events.sock, always under
// the real home folder (it does not follow the data root), unless KESTRUNE_EVENT_SOCKET names
// another path.
namespace kestrune::KestruneEventSocketLocation {

inline constexpr char16_t runtimeDirectoryName[] = u"runtime";
inline constexpr char16_t socketFilename[] = u"events.sock";

QString runtimeDirectory();
QString canonicalSocketURL();
// KESTRUNE_EVENT_SOCKET when present and not empty, used untrimmed; else the canonical path.
QString resolvedSocketURL(const QProcessEnvironment &environment);

} // namespace kestrune::KestruneEventSocketLocation
