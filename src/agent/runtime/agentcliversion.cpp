#include "agent/runtime/agentcliversion.h"

namespace kestrune {

namespace {

struct ParsedVersion
{
    QList<qint64> components;
    bool hasHyphenSuffix = false;
};

ParsedVersion parse(const QString &text)
{
    QString trimmed = text.trimmed();
    if (trimmed.startsWith(u'v') || trimmed.startsWith(u'V'))
        trimmed.remove(0, 1);
    qsizetype end = 0;
    while (end < trimmed.size() && (trimmed.at(end).isNumber() || trimmed.at(end) == u'.'))
        ++end;
    ParsedVersion parsed;
    for (const QString &piece : trimmed.left(end).split(u'.', Qt::SkipEmptyParts)) {
        // Pieces of other numeric characters, or beyond 64 bits, are left out.
        bool isASCII = std::all_of(piece.cbegin(), piece.cend(),
                                   [](QChar c) { return c >= u'0' && c <= u'9'; });
        bool ok = false;
        const qint64 value = piece.toLongLong(&ok);
        if (isASCII && ok)
            parsed.components.append(value);
    }
    parsed.hasHyphenSuffix = trimmed.mid(end).startsWith(u'-');
    return parsed;
}

} // namespace

std::strong_ordering AgentCLIVersion::compare(const QString &first, const QString &second)
{
    const ParsedVersion a = parse(first);
    const ParsedVersion b = parse(second);
    for (qsizetype i = 0; i < std::max(a.components.size(), b.components.size()); ++i) {
        const qint64 left = a.components.value(i, 0);
        const qint64 right = b.components.value(i, 0);
        if (left != right)
            return left <=> right;
    }
    if (a.hasHyphenSuffix != b.hasHyphenSuffix)
        return a.hasHyphenSuffix ? std::strong_ordering::less : std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

QString
AgentCLIVersionRequirement::updateCommandForInstalledVersion(const QString &installedVersion) const
{
    if (majorUpgrade
        && AgentCLIVersion::compare(installedVersion, QString::number(majorUpgrade->belowMajor))
               < 0)
        return majorUpgrade->command;
    return updateCommand;
}

namespace AgentCLIVersionRequirements {

const QList<AgentCLIVersionRequirement> &all()
{
    using Id = AgentExecutableIdentifier;
    static const QList<AgentCLIVersionRequirement> requirements{
        {Id::claudeCode, QStringLiteral("2.1.323"), QStringLiteral("claude install latest"), {}},
        {Id::codex, QStringLiteral("0.147.0"), QStringLiteral("codex update"), {}},
        {Id::opencode, QStringLiteral("2.1.4"), QStringLiteral("opencode upgrade"),
         AgentCLIVersionRequirement::MajorUpgrade{2, QStringLiteral("opencode upgrade --major")}},
        {Id::cursor,
         QStringLiteral("2026.07.23-e383d2b"),
         QStringLiteral("cursor-agent update"),
         {}},
        {Id::grok, QStringLiteral("1.0.34"), QStringLiteral("grok update"), {}},
    };
    return requirements;
}

const AgentCLIVersionRequirement &requirement(AgentExecutableIdentifier id)
{
    for (const AgentCLIVersionRequirement &entry : all()) {
        if (entry.provider == id)
            return entry;
    }
    Q_UNREACHABLE();
}

AgentCLIVersionCompliance compliance(const QString &installedVersion, AgentExecutableIdentifier id)
{
    const AgentCLIVersionRequirement &required = requirement(id);
    if (AgentCLIVersion::compare(installedVersion, required.minimumVersion) < 0)
        return AgentCLIVersionCompliance::belowMinimum(installedVersion, required.minimumVersion);
    return AgentCLIVersionCompliance::meetsMinimum();
}

} // namespace AgentCLIVersionRequirements

} // namespace kestrune
