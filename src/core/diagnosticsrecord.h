#pragma once

#include "core/rawvalue.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

namespace kestrune {

// One record for the diagnostics log: a warning, error or fault message, or a named event.
struct DiagnosticsRecord
{
    enum class Level { event, warning, error, fault };

    QDateTime date;
    Level level = Level::event;
    QString category;
    std::optional<QString> event;
    std::optional<QString> message;
    QMap<QString, QString> metadata;

    // The single-line text form: timestamp, level=, category=, event=, message= and the metadata
    // in key order, with line breaks in the message and values turned into spaces.
    QString line() const;

    bool operator==(const DiagnosticsRecord &) const = default;
};

template<>
struct RawValues<DiagnosticsRecord::Level>
{
    static constexpr std::array values{
        std::pair{DiagnosticsRecord::Level::event, "event"},
        std::pair{DiagnosticsRecord::Level::warning, "warning"},
        std::pair{DiagnosticsRecord::Level::error, "error"},
        std::pair{DiagnosticsRecord::Level::fault, "fault"},
    };
};

// The receiver of diagnostics records. Called on the logging thread, possibly from several
// threads at once, so implementations serialise their own writes.
class DiagnosticsSink
{
public:
    virtual ~DiagnosticsSink() = default;
    virtual void record(const DiagnosticsRecord &record) = 0;
};

} // namespace kestrune
