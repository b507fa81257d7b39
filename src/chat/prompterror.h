#pragma once

#include <QString>
#include <QStringList>

namespace kestrune {

// Why a template could not be rendered. It has no sentence for users; the log shows description().
struct PromptError
{
    enum class Kind { notFound, decodeFailed, missingVariables };

    Kind kind = Kind::notFound;
    // The template's name.
    QString prompt;
    // For missingVariables: the missing names, sorted.
    QStringList missing;

    static PromptError notFound(const QString &name) { return {Kind::notFound, name, {}}; }
    static PromptError decodeFailed(const QString &name) { return {Kind::decodeFailed, name, {}}; }
    static PromptError missingVariables(const QString &name, const QStringList &missing)
    {
        return {Kind::missingVariables, name, missing};
    }

    // The case name with its payload: notFound("x"), missingVariables(prompt: "x", missing: ["a"]).
    QString description() const;

    bool operator==(const PromptError &) const = default;
};

} // namespace kestrune
