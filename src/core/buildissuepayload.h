#pragma once

#include "core/jsonreader.h"
#include "core/rawvalue.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrune {

// One compiler, linker, signing or other build diagnostic, as the command-line tool reports it.
struct BuildIssuePayload
{
    enum class Severity { error, warning };

    // Free-standing list of issue categories; `errorType` is not checked against it.
    enum class Category { compile, linker, codesign, provisioning, xcodebuild, system, test };

    struct Hint
    {
        QString title;
        QStringList suggestions;

        static JsonResult<Hint> fromJson(const QJsonValue &value, const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const Hint &) const = default;
    };

    Severity severity = Severity::error;
    QString errorType;
    QString message;
    std::optional<QString> filePath;
    std::optional<qint64> line;
    std::optional<qint64> column;
    std::optional<QString> targetName;
    std::optional<QString> language;
    std::optional<Hint> hint;

    static JsonResult<BuildIssuePayload> fromJson(const QJsonValue &value, const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const BuildIssuePayload &) const = default;
};

template<>
struct RawValues<BuildIssuePayload::Severity>
{
    static constexpr std::array values{
        std::pair{BuildIssuePayload::Severity::error, "error"},
        std::pair{BuildIssuePayload::Severity::warning, "warning"},
    };
};

template<>
struct RawValues<BuildIssuePayload::Category>
{
    using E = BuildIssuePayload::Category;
    static constexpr std::array values{
        std::pair{E::compile, "compile"},       std::pair{E::linker, "linker"},
        std::pair{E::codesign, "codesign"},     std::pair{E::provisioning, "provisioning"},
        std::pair{E::xcodebuild, "xcodebuild"}, std::pair{E::system, "system"},
        std::pair{E::test, "test"},
    };
};

} // namespace kestrune
