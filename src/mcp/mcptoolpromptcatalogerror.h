#pragma once

#include <QString>
#include <QStringList>

namespace kestrune {

// Why a tool text catalog did not build. It has no sentence of its own: holders log its
// textual form, the case name and its list.
class MCPToolPromptCatalogError
{
public:
    enum class Kind { missingKeys, missingPlaceholders, invalidJSON };

    // Key names whose text is absent or blank, in key order.
    static MCPToolPromptCatalogError missingKeys(QStringList keys)
    {
        return {Kind::missingKeys, std::move(keys)};
    }
    // "key:placeholder" for every required placeholder a text lacks.
    static MCPToolPromptCatalogError missingPlaceholders(QStringList entries)
    {
        return {Kind::missingPlaceholders, std::move(entries)};
    }
    static MCPToolPromptCatalogError invalidJSON() { return {Kind::invalidJSON, {}}; }

    Kind kind() const { return m_kind; }
    const QStringList &entries() const { return m_entries; }
    // "missingKeys([a, b])", "missingPlaceholders([k:p])", "invalidJSON".
    QString description() const;

    bool operator==(const MCPToolPromptCatalogError &) const = default;

private:
    MCPToolPromptCatalogError(Kind kind, QStringList entries)
        : m_kind(kind)
        , m_entries(std::move(entries))
    {
    }

    Kind m_kind;
    QStringList m_entries;
};

} // namespace kestrune
