#include "settings/kestrunesettingsstore.h"

#include "core/cliconfig.h"
#include "settings/defaultssuite.h"
#include "settings/firstrunstate.h"

#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>

namespace kestrune {

static std::shared_ptr<DefaultsSuite> openSharedSuite()
{
    if (std::shared_ptr<DefaultsSuite> suite =
            DefaultsSuite::named(KestruneSettingsStore::sharedSuiteName())) {
        return suite;
    }
    return DefaultsSuite::standard();
}

KestruneSettingsStore::KestruneSettingsStore()
    : KestruneSettingsStore(openSharedSuite(), true)
{}

KestruneSettingsStore::KestruneSettingsStore(std::shared_ptr<DefaultsSuite> defaults,
                                             bool runsMigrations,
                                             std::shared_ptr<DefaultsSuite> standardDefaults)
    : m_defaults(std::move(defaults))
    , m_standardDefaults(standardDefaults ? std::move(standardDefaults) : DefaultsSuite::standard())
{
    if (!runsMigrations)
        return;
    migrateLegacySuites(*m_defaults, sharedSuiteName());
    seedSuccessfulBuildCount(*m_defaults);
}

KestruneSettingsStore::~KestruneSettingsStore() = default;

QString KestruneSettingsStore::sharedSuiteName()
{
    return CLIConfig::sharedDefaultsSuiteName();
}

QString KestruneSettingsStore::key(QStringView member)
{
    return QStringLiteral("kestrune.") + member;
}

QStringList KestruneSettingsStore::sortedByCodePoint(QStringList texts)
{
    // QString's own order compares UTF-16 code units, which puts characters above U+FFFF before
    // those of U+E000...U+FFFF.
    std::sort(texts.begin(), texts.end(),
              [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
    return texts;
}

void KestruneSettingsStore::migrateLegacySuites(DefaultsSuite &defaults, const QString &suiteName)
{
    const QString migratedFlag = key(u"legacySuitesMigrated.v1");
    if (defaults.boolean(migratedFlag))
        return;
    // The legacy suite is a sibling file of the new one.
    const QString directory = QFileInfo(defaults.filePath()).absolutePath();
    for (const QString &legacyName : {QStringLiteral("com.maplebrook.kestrune")}) {
        if (legacyName == suiteName)
            continue;
        const std::optional<QString> path = DefaultsSuite::filePath(legacyName, directory);
        if (!path || !QFileInfo::exists(*path))
            continue;
        DefaultsSuite legacy(*path);
        const QVariantMap entries = legacy.dictionaryRepresentation();
        if (entries.isEmpty())
            continue;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            if (!defaults.object(it.key()).isValid())
                defaults.setValue(it.key(), it.value());
        }
        legacy.removePersistentDomain();
    }
    defaults.setValue(migratedFlag, true);
}

void KestruneSettingsStore::seedSuccessfulBuildCount(DefaultsSuite &defaults)
{
    if (defaults.object(FirstRunState::Key::successfulBuildCount()).isValid())
        return;
    const QVariant legacy =
        defaults.object(FirstRunState::Key::legacyCommandKCoachCompletedBuildCount());
    if (legacy.typeId() != QMetaType::LongLong)
        return;
    defaults.setValue(FirstRunState::Key::successfulBuildCount(),
                      std::max<qint64>(0, legacy.toLongLong()));
}

const SettingsChangePublisher &KestruneSettingsStore::changePublisher() const
{
    return m_changePublisher;
}

void KestruneSettingsStore::notify()
{
    emit m_changePublisher.changed();
}

std::expected<std::optional<GitCommitIdentityPreferences>, GitCommitIdentityPreferencesError>
KestruneSettingsStore::loadGitCommitIdentityPreferences() const
{
    const QVariant stored = m_defaults->object(key(u"gitCommitIdentity"));
    if (!stored.isValid())
        return std::nullopt;
    // Anything stored that is not the identity's JSON is reported, and left where it is.
    if (stored.typeId() == QMetaType::QByteArray) {
        if (JsonResult<QJsonObject> object = JsonReader::parseObject(stored.toByteArray())) {
            if (auto identity = GitCommitIdentityPreferences::fromJson(*object))
                return *identity;
        }
    }
    return std::unexpected(GitCommitIdentityPreferencesError::corruptStoredValue);
}

void KestruneSettingsStore::saveGitCommitIdentityPreferences(
    const std::optional<GitCommitIdentityPreferences> &identity)
{
    if (!identity) {
        m_defaults->remove(key(u"gitCommitIdentity"));
        return;
    }
    m_defaults->setValue(key(u"gitCommitIdentity"),
                         QJsonDocument(identity->toJson()).toJson(QJsonDocument::Compact));
}

void KestruneSettingsStore::setOptionalText(const QString &key, const std::optional<QString> &value)
{
    notify();
    if (!value || value->isEmpty())
        m_defaults->remove(key);
    else
        m_defaults->setValue(key, *value);
}

void KestruneSettingsStore::setFlag(const QString &key, bool value)
{
    notify();
    m_defaults->setValue(key, value);
}

void KestruneSettingsStore::setRawText(const QString &key, const QString &value)
{
    notify();
    m_defaults->setValue(key, value);
}

void KestruneSettingsStore::writeSortedTexts(const QString &key, const QSet<QString> &texts)
{
    m_defaults->setValue(key, sortedByCodePoint(QStringList(texts.cbegin(), texts.cend())));
}

} // namespace kestrune
