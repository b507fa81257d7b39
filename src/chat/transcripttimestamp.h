#pragma once

#include <QString>

// The time stamp at the start of each line of a raw agent transcript: the internet date-time in
// UTC with milliseconds ("2026-09-02T12:00:00.123Z"), one blank, then the line. Any thread may
// call both functions at once.
namespace kestrune::TranscriptTimestamp {

// Characters in a stamp such as "2026-09-02T12:00:00.123Z".
constexpr qsizetype minimumStampLength = 24;

// The stamp of the current time, a blank and `line`, which is not inspected.
QString prefix(const QString &line);

// `line` without its stamp when it is a stamped direction-tagged line ("[STDOUT] ", "[STDIN] ",
// "[STDERR] ", "[EVENT] ", "[STDOUT-drain] "), else unchanged. The stamp is not validated.
QString strippingStamp(const QString &line);

} // namespace kestrune::TranscriptTimestamp
