#pragma once

#include "core/rawvalue.h"

#include <QDateTime>
#include <QString>

namespace kestrune {

// One line of a tracked command's output.
struct KestruneCommandOutputLine
{
    enum class Stream { stdout, stderr };

    QDateTime timestamp; // when the chunk that completed the line arrived (trailing lines: the finish)
    Stream stream = Stream::stdout;
    QString line; // without its line feed and one carriage return before it

    bool operator==(const KestruneCommandOutputLine &) const = default;
};

template<>
struct RawValues<KestruneCommandOutputLine::Stream>
{
    static constexpr std::array values{
        std::pair{KestruneCommandOutputLine::Stream::stdout, "stdout"},
        std::pair{KestruneCommandOutputLine::Stream::stderr, "stderr"},
    };
};

} // namespace kestrune
