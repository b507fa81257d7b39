#pragma once

#include "core/jsonreader.h"
#include "core/rawvalue.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace kestrune {

// A request to fix build issues, test failures or failing pull-request checks, as the card of
// the message shows it.
struct FixIssuesPayload
{
    enum class Presentation { single, list };

    struct Issue
    {
        QString severity; // "error" or "warning" as the senders write them
        QString message;
        std::optional<QString> fileLabel;
        std::optional<QString> location;

        static JsonResult<Issue> fromJson(const QJsonValue &value, const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const Issue &) const = default;
    };

    Presentation presentation = Presentation::single;
    std::optional<QString> title;
    std::optional<QString> kind; // "test_failure", "babysit_fix", or absent
    std::optional<QString> testID;
    QList<Issue> issues;

    static FixIssuesPayload single(Issue issue, std::optional<QString> title,
                                   std::optional<QString> kind, std::optional<QString> testID);

    // Issues whose severity is exactly "error" / "warning".
    qsizetype errorCount() const;
    qsizetype warningCount() const;

    static JsonResult<FixIssuesPayload> fromJson(const QJsonValue &value,
                                                 const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const FixIssuesPayload &) const = default;
};

template<>
struct RawValues<FixIssuesPayload::Presentation>
{
    using E = FixIssuesPayload::Presentation;
    static constexpr std::array values{
        std::pair{E::single, "single"},
        std::pair{E::list, "list"},
    };
};

} // namespace kestrune
