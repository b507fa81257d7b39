#pragma once

#include "core/jsonreader.h"
#include "core/rawvalue.h"

#include <QJsonObject>
#include <QString>
#include <QStringView>

namespace kestrune {

// A message or result relayed from a crowd board.
struct CrowdMessagePayload
{
    enum class Kind { message, result };

    QString author;
    Kind kind = Kind::message;
    QString source; // "Message board", "Pod result"

    // One of five colour slots (0-4) for a name: the sum of its Unicode scalar values modulo 5,
    // the same on every run.
    static int colorSlot(QStringView name);
    int colorSlot() const { return colorSlot(author); }

    static JsonResult<CrowdMessagePayload> fromJson(const QJsonValue &value,
                                                    const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const CrowdMessagePayload &) const = default;
};

template<>
struct RawValues<CrowdMessagePayload::Kind>
{
    using E = CrowdMessagePayload::Kind;
    static constexpr std::array values{
        std::pair{E::message, "message"},
        std::pair{E::result, "result"},
    };
};

} // namespace kestrune
