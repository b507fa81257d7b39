// The scalar preferences of KestruneSettingsStore: their keys, defaults and write rules.

#include "settings/kestrunesettingsstore.h"

#include "settings/defaultssuite.h"
#include "settings/firstrunstate.h"

#include <QJsonDocument>

namespace kestrune {

static QSet<QString> toSet(const QStringList &texts)
{
    return QSet<QString>(texts.cbegin(), texts.cend());
}

template<HasRawValues E>
static E storedCase(const DefaultsSuite &defaults, const QString &key, E fallback)
{
    return fromRawValue<E>(defaults.string(key).value_or(QString())).value_or(fallback);
}

// A flag that reads true unless a flag is stored.
static bool flagOrTrue(const DefaultsSuite &defaults, const QString &key)
{
    const QVariant stored = defaults.object(key);
    return stored.typeId() != QMetaType::Bool || stored.toBool();
}

static double clampedToUnit(double value)
{
    if (!(value > 0)) // also NaN
        return 0;
    return value > 1 ? 1 : value;
}

QString KestruneSettingsStore::defaultBranchPrefix()
{
    return QStringLiteral("agent/");
}

QString KestruneSettingsStore::defaultAutomaticPRTargetBranch()
{
    return {};
}

QString KestruneSettingsStore::defaultCommitTitleTemplate()
{
    return QStringLiteral("[title]");
}

QString KestruneSettingsStore::defaultPRTitleTemplate()
{
    return QStringLiteral("[title]");
}

QString KestruneSettingsStore::defaultPRMergeMethod()
{
    return QStringLiteral("squash");
}

QString KestruneSettingsStore::defaultCommitDescriptionTemplate()
{
    return QStringLiteral("[Why this change was needed: the problem or motivation.]\n\n"
                          "[What changed and any tradeoffs, only if the title does not already "
                          "say it.]");
}

QString KestruneSettingsStore::defaultPRDescriptionTemplate()
{
    return QStringLiteral(
        "## What\n\n[description]\n\n[What's changed]\n\n"
        "## Why\n\n[The problem or reason. Link an issue if there is one.]\n\n"
        "## How\n\n[Notable implementation choices, tradeoffs, anything a reviewer (or future "
        "you) should know.]\n\n"
        "## Testing\n\n[How you verified it works.]\n\n"
        "## Notes\n\n[Optional: follow-ups, known limitations, screenshots.]");
}

// Workspace and window state

std::optional<QString> KestruneSettingsStore::lastRepositoryPath() const
{
    return m_defaults->string(key(u"lastRepositoryPath"));
}

void KestruneSettingsStore::setLastRepositoryPath(const std::optional<QString> &path)
{
    setOptionalText(key(u"lastRepositoryPath"), path);
}

std::optional<QString> KestruneSettingsStore::lastCreateProjectLocationPath() const
{
    return m_defaults->string(key(u"lastCreateProjectLocationPath"));
}

void KestruneSettingsStore::setLastCreateProjectLocationPath(const std::optional<QString> &path)
{
    setOptionalText(key(u"lastCreateProjectLocationPath"), path);
}

QStringList KestruneSettingsStore::openRepositoryPaths() const
{
    return m_defaults->stringList(key(u"openRepositoryPaths")).value_or(QStringList());
}

void KestruneSettingsStore::setOpenRepositoryPaths(const QStringList &paths)
{
    notify();
    QStringList kept = paths;
    kept.removeAll(QString());
    if (kept.isEmpty())
        m_defaults->remove(key(u"openRepositoryPaths"));
    else
        m_defaults->setValue(key(u"openRepositoryPaths"), kept);
}

QSet<QString> KestruneSettingsStore::collapsedRepositoryIDs() const
{
    return textSet(key(u"collapsedRepositoryIDs"));
}

void KestruneSettingsStore::setCollapsedRepositoryIDs(const QSet<QString> &identifiers)
{
    notify();
    QSet<QString> kept = identifiers;
    kept.remove(QString());
    storeSet(key(u"collapsedRepositoryIDs"), kept);
}

std::optional<QString> KestruneSettingsStore::lastSelectedWorktreeID() const
{
    return m_defaults->string(key(u"lastSelectedWorktreeID"));
}

void KestruneSettingsStore::setLastSelectedWorktreeID(const std::optional<QString> &worktreeID)
{
    setOptionalText(key(u"lastSelectedWorktreeID"), worktreeID);
}

std::optional<QString> KestruneSettingsStore::lastSelectedRepositoryID() const
{
    return m_defaults->string(key(u"lastSelectedRepositoryID"));
}

void KestruneSettingsStore::setLastSelectedRepositoryID(const std::optional<QString> &repositoryID)
{
    setOptionalText(key(u"lastSelectedRepositoryID"), repositoryID);
}

QString KestruneSettingsStore::windowFrameAutosaveName() const
{
    return QStringLiteral("KestruneMainWindow");
}

std::optional<QString> KestruneSettingsStore::windowFrame() const
{
    return m_defaults->string(key(u"windowFrame"));
}

void KestruneSettingsStore::setWindowFrame(const std::optional<QString> &frame)
{
    setOptionalText(key(u"windowFrame"), frame);
}

std::optional<double> KestruneSettingsStore::minimumWindowWidth() const
{
    if (!m_defaults->object(key(u"minimumWindowWidth")).isValid())
        return std::nullopt;
    const double width = m_defaults->real(key(u"minimumWindowWidth"));
    if (width <= 0)
        return std::nullopt;
    return width;
}

void KestruneSettingsStore::setMinimumWindowWidth(std::optional<double> width)
{
    notify();
    if (!width || !(*width > 0))
        m_defaults->remove(key(u"minimumWindowWidth"));
    else
        m_defaults->setValue(key(u"minimumWindowWidth"), *width);
}

// Onboarding and first-run flags

bool KestruneSettingsStore::onboardingWasShown() const
{
    return m_defaults->boolean(FirstRunState::Key::onboardingWasShown());
}

void KestruneSettingsStore::setOnboardingWasShown(bool shown)
{
    setFlag(FirstRunState::Key::onboardingWasShown(), shown);
}

bool KestruneSettingsStore::commandKCoachWasShown() const
{
    return m_defaults->boolean(FirstRunState::Key::commandKCoachWasShown());
}

void KestruneSettingsStore::setCommandKCoachWasShown(bool shown)
{
    setFlag(FirstRunState::Key::commandKCoachWasShown(), shown);
}

bool KestruneSettingsStore::prAutopilotCoachWasShown() const
{
    return m_defaults->boolean(FirstRunState::Key::prAutopilotCoachWasShown());
}

void KestruneSettingsStore::setPrAutopilotCoachWasShown(bool shown)
{
    setFlag(FirstRunState::Key::prAutopilotCoachWasShown(), shown);
}

bool KestruneSettingsStore::engineeringStandardsCoachWasShown() const
{
    return m_defaults->boolean(FirstRunState::Key::engineeringStandardsCoachWasShown());
}

void KestruneSettingsStore::setEngineeringStandardsCoachWasShown(bool shown)
{
    setFlag(FirstRunState::Key::engineeringStandardsCoachWasShown(), shown);
}

bool KestruneSettingsStore::mailingListCoachWasShown() const
{
    return m_defaults->boolean(FirstRunState::Key::mailingListCoachWasShown());
}

void KestruneSettingsStore::setMailingListCoachWasShown(bool shown)
{
    setFlag(FirstRunState::Key::mailingListCoachWasShown(), shown);
}

qint64 KestruneSettingsStore::successfulBuildCount() const
{
    return std::max<qint64>(0, m_defaults->integer(FirstRunState::Key::successfulBuildCount()));
}

void KestruneSettingsStore::setSuccessfulBuildCount(qint64 count)
{
    notify();
    m_defaults->setValue(FirstRunState::Key::successfulBuildCount(), std::max<qint64>(0, count));
}

bool KestruneSettingsStore::hasSeenCompanionWatchSwitchHint() const
{
    return m_defaults->boolean(FirstRunState::Key::hasSeenCompanionWatchSwitchHint());
}

void KestruneSettingsStore::setHasSeenCompanionWatchSwitchHint(bool seen)
{
    setFlag(FirstRunState::Key::hasSeenCompanionWatchSwitchHint(), seen);
}

void KestruneSettingsStore::resetFirstRunState()
{
    notify();
    FirstRunState::reset(*m_defaults, *m_standardDefaults);
}

// Agent defaults

std::optional<QString> KestruneSettingsStore::defaultPrimaryAgentIdentifier() const
{
    return m_defaults->string(key(u"defaultPrimaryAgentIdentifier"));
}

void KestruneSettingsStore::setDefaultPrimaryAgentIdentifier(
    const std::optional<QString> &identifier)
{
    setOptionalText(key(u"defaultPrimaryAgentIdentifier"), identifier);
}

std::optional<QSet<QString>> KestruneSettingsStore::enabledAgentIdentifiers() const
{
    if (!m_defaults->object(key(u"enabledAgentIdentifiers")).isValid())
        return std::nullopt;
    return toSet(m_defaults->stringList(key(u"enabledAgentIdentifiers")).value_or(QStringList()));
}

void KestruneSettingsStore::setEnabledAgentIdentifiers(
    const std::optional<QSet<QString>> &identifiers)
{
    notify();
    if (identifiers)
        writeSortedTexts(key(u"enabledAgentIdentifiers"), *identifiers);
    else
        m_defaults->remove(key(u"enabledAgentIdentifiers"));
}

QString KestruneSettingsStore::defaultPermissionMode() const
{
    return m_defaults->string(key(u"defaultPermissionMode")).value_or(QStringLiteral("default"));
}

void KestruneSettingsStore::setDefaultPermissionMode(const QString &mode)
{
    setRawText(key(u"defaultPermissionMode"), mode);
}

DefaultChatKind KestruneSettingsStore::defaultChatKind() const
{
    return storedCase(*m_defaults, key(u"defaultChatKind"),
                      RawValues<DefaultChatKind>::defaultValue);
}

void KestruneSettingsStore::setDefaultChatKind(DefaultChatKind kind)
{
    setRawText(key(u"defaultChatKind"), toRawValue(kind));
}

std::optional<QString> KestruneSettingsStore::defaultEffortLevel() const
{
    return m_defaults->string(key(u"defaultEffortLevel"));
}

void KestruneSettingsStore::setDefaultEffortLevel(const std::optional<QString> &level)
{
    setOptionalText(key(u"defaultEffortLevel"), level);
}

std::optional<QString> KestruneSettingsStore::defaultModel() const
{
    return m_defaults->string(key(u"defaultModel"));
}

void KestruneSettingsStore::setDefaultModel(const std::optional<QString> &model)
{
    setOptionalText(key(u"defaultModel"), model);
}

std::optional<QString> KestruneSettingsStore::defaultPlanAgentIdentifier() const
{
    return m_defaults->string(key(u"defaultPlanAgentIdentifier"));
}

void KestruneSettingsStore::setDefaultPlanAgentIdentifier(const std::optional<QString> &identifier)
{
    setOptionalText(key(u"defaultPlanAgentIdentifier"), identifier);
}

std::optional<QString> KestruneSettingsStore::defaultPlanModel() const
{
    return m_defaults->string(key(u"defaultPlanModel"));
}

void KestruneSettingsStore::setDefaultPlanModel(const std::optional<QString> &model)
{
    setOptionalText(key(u"defaultPlanModel"), model);
}

std::optional<QString> KestruneSettingsStore::defaultPlanEffortLevel() const
{
    return m_defaults->string(key(u"defaultPlanEffortLevel"));
}

void KestruneSettingsStore::setDefaultPlanEffortLevel(const std::optional<QString> &level)
{
    setOptionalText(key(u"defaultPlanEffortLevel"), level);
}

std::optional<QString> KestruneSettingsStore::defaultUtilityAgentIdentifier() const
{
    return m_defaults->string(key(u"defaultUtilityAgentIdentifier"));
}

void KestruneSettingsStore::setDefaultUtilityAgentIdentifier(
    const std::optional<QString> &identifier)
{
    setOptionalText(key(u"defaultUtilityAgentIdentifier"), identifier);
}

std::optional<QString> KestruneSettingsStore::defaultUtilityModel() const
{
    return m_defaults->string(key(u"defaultUtilityModel"));
}

void KestruneSettingsStore::setDefaultUtilityModel(const std::optional<QString> &model)
{
    setOptionalText(key(u"defaultUtilityModel"), model);
}

std::optional<QString> KestruneSettingsStore::defaultUtilityEffortLevel() const
{
    return m_defaults->string(key(u"defaultUtilityEffortLevel"));
}

void KestruneSettingsStore::setDefaultUtilityEffortLevel(const std::optional<QString> &level)
{
    setOptionalText(key(u"defaultUtilityEffortLevel"), level);
}

QStringList KestruneSettingsStore::recentModelIDs() const
{
    return m_defaults->stringList(key(u"recentModelIDs")).value_or(QStringList());
}

void KestruneSettingsStore::recordRecentModel(const QString &modelID)
{
    notify();
    QMutexLocker locker(&m_mutex);
    QStringList recent = recentModelIDs();
    recent.removeAll(modelID);
    const qsizetype colon = modelID.indexOf(u':');
    if (colon >= 0)
        recent.removeAll(modelID.mid(colon + 1));
    recent.prepend(modelID);
    m_defaults->setValue(key(u"recentModelIDs"), recent.mid(0, 3));
}

QSet<QString> KestruneSettingsStore::hiddenModelIDs() const
{
    return textSet(key(u"hiddenModelIDs"));
}

void KestruneSettingsStore::setHiddenModelIDs(const QSet<QString> &identifiers)
{
    notify();
    storeSet(key(u"hiddenModelIDs"), identifiers);
}

std::optional<QSet<QString>> KestruneSettingsStore::knownOpenCodeModelIDs() const
{
    const std::optional<QStringList> stored = m_defaults->stringList(key(u"knownOpenCodeModelIDs"));
    if (!stored)
        return std::nullopt;
    return toSet(*stored);
}

void KestruneSettingsStore::setKnownOpenCodeModelIDs(
    const std::optional<QSet<QString>> &identifiers)
{
    // Deliberately silent: the list is refreshed in the background and changes nothing visible.
    if (identifiers)
        writeSortedTexts(key(u"knownOpenCodeModelIDs"), *identifiers);
    else
        m_defaults->remove(key(u"knownOpenCodeModelIDs"));
}

std::optional<QSet<QString>> KestruneSettingsStore::enabledEngineeringStandardIDs() const
{
    const std::optional<QStringList> stored =
        m_defaults->stringList(FirstRunState::Key::enabledEngineeringStandardIDs());
    if (!stored)
        return std::nullopt;
    return toSet(*stored);
}

void KestruneSettingsStore::setEnabledEngineeringStandardIDs(
    const std::optional<QSet<QString>> &identifiers)
{
    notify();
    if (identifiers)
        writeSortedTexts(FirstRunState::Key::enabledEngineeringStandardIDs(), *identifiers);
    else
        m_defaults->remove(FirstRunState::Key::enabledEngineeringStandardIDs());
}

AgentValidationPreferences KestruneSettingsStore::agentValidationPreferences() const
{
    const auto balanced = AgentValidationPreferences::preset(AgentValidationLevel::balanced);
    const std::optional<QByteArray> data = m_defaults->data(key(u"agentValidationPreferences"));
    if (!data)
        return balanced;
    const JsonResult<QJsonObject> object = JsonReader::parseObject(*data);
    if (!object)
        return balanced;
    return AgentValidationPreferences::fromJson(*object).value_or(balanced);
}

void KestruneSettingsStore::setAgentValidationPreferences(
    const AgentValidationPreferences &preferences)
{
    notify();
    if (preferences == AgentValidationPreferences::preset(AgentValidationLevel::balanced)) {
        m_defaults->remove(key(u"agentValidationPreferences"));
        return;
    }
    m_defaults->setValue(key(u"agentValidationPreferences"),
                         QJsonDocument(preferences.toJson()).toJson(QJsonDocument::Compact));
}

// Git and pull-request policy

bool KestruneSettingsStore::autoGenerateGitCommitMessages() const
{
    return m_defaults->boolean(key(u"autoGenerateGitCommitMessages"));
}

void KestruneSettingsStore::setAutoGenerateGitCommitMessages(bool enabled)
{
    setFlag(key(u"autoGenerateGitCommitMessages"), enabled);
    if (!enabled && autoCommit())
        setFlag(key(u"autoCommit"), false);
}

bool KestruneSettingsStore::autoCommit() const
{
    return m_defaults->boolean(key(u"autoCommit"));
}

void KestruneSettingsStore::setAutoCommit(bool enabled)
{
    setFlag(key(u"autoCommit"), enabled);
}

bool KestruneSettingsStore::autoPushAfterCommit() const
{
    return m_defaults->boolean(key(u"autoPushAfterCommit"));
}

void KestruneSettingsStore::setAutoPushAfterCommit(bool enabled)
{
    setFlag(key(u"autoPushAfterCommit"), enabled);
}

bool KestruneSettingsStore::autoGeneratePRDescription() const
{
    return m_defaults->boolean(key(u"autoGeneratePRDescription"));
}

void KestruneSettingsStore::setAutoGeneratePRDescription(bool enabled)
{
    setFlag(key(u"autoGeneratePRDescription"), enabled);
    if (!enabled && autoOpenPullRequest())
        setFlag(key(u"autoOpenPullRequest"), false);
}

bool KestruneSettingsStore::autoOpenPullRequest() const
{
    return m_defaults->boolean(key(u"autoOpenPullRequest"));
}

void KestruneSettingsStore::setAutoOpenPullRequest(bool enabled)
{
    setFlag(key(u"autoOpenPullRequest"), enabled);
}

QString KestruneSettingsStore::automaticPRTargetBranch() const
{
    return m_defaults->string(key(u"automaticPRTargetBranch"))
        .value_or(defaultAutomaticPRTargetBranch());
}

void KestruneSettingsStore::setAutomaticPRTargetBranch(const QString &branch)
{
    setOptionalText(key(u"automaticPRTargetBranch"), branch.trimmed());
}

bool KestruneSettingsStore::openPullRequestInBrowserWhenDone() const
{
    return flagOrTrue(*m_defaults, key(u"openPullRequestInBrowserWhenDone"));
}

void KestruneSettingsStore::setOpenPullRequestInBrowserWhenDone(bool enabled)
{
    setFlag(key(u"openPullRequestInBrowserWhenDone"), enabled);
}

QString KestruneSettingsStore::commitTitleTemplate() const
{
    return m_defaults->string(key(u"commitTitleTemplate")).value_or(defaultCommitTitleTemplate());
}

void KestruneSettingsStore::setCommitTitleTemplate(const QString &text)
{
    notify();
    if (text == defaultCommitTitleTemplate())
        m_defaults->remove(key(u"commitTitleTemplate"));
    else
        m_defaults->setValue(key(u"commitTitleTemplate"), text);
}

QString KestruneSettingsStore::commitDescriptionTemplate() const
{
    return m_defaults->string(key(u"commitDescriptionTemplate"))
        .value_or(defaultCommitDescriptionTemplate());
}

void KestruneSettingsStore::setCommitDescriptionTemplate(const QString &text)
{
    notify();
    if (text == defaultCommitDescriptionTemplate())
        m_defaults->remove(key(u"commitDescriptionTemplate"));
    else
        m_defaults->setValue(key(u"commitDescriptionTemplate"), text);
}

QString KestruneSettingsStore::prTitleTemplate() const
{
    return m_defaults->string(key(u"prTitleTemplate")).value_or(defaultPRTitleTemplate());
}

void KestruneSettingsStore::setPrTitleTemplate(const QString &text)
{
    notify();
    if (text == defaultPRTitleTemplate())
        m_defaults->remove(key(u"prTitleTemplate"));
    else
        m_defaults->setValue(key(u"prTitleTemplate"), text);
}

QString KestruneSettingsStore::prDescriptionTemplate() const
{
    return m_defaults->string(key(u"prDescriptionTemplate"))
        .value_or(defaultPRDescriptionTemplate());
}

void KestruneSettingsStore::setPrDescriptionTemplate(const QString &text)
{
    notify();
    if (text == defaultPRDescriptionTemplate())
        m_defaults->remove(key(u"prDescriptionTemplate"));
    else
        m_defaults->setValue(key(u"prDescriptionTemplate"), text);
}

bool KestruneSettingsStore::prOpenAsDraft() const
{
    return m_defaults->boolean(key(u"prOpenAsDraft"));
}

void KestruneSettingsStore::setPrOpenAsDraft(bool enabled)
{
    setFlag(key(u"prOpenAsDraft"), enabled);
}

bool KestruneSettingsStore::prBabysitByDefault() const
{
    return m_defaults->boolean(key(u"prBabysitByDefault"));
}

void KestruneSettingsStore::setPrBabysitByDefault(bool enabled)
{
    notify();
    bool wasEnabled;
    {
        QMutexLocker locker(&m_mutex);
        wasEnabled = prBabysitByDefault();
        m_defaults->setValue(key(u"prBabysitByDefault"), enabled);
    }
    // Auto-merge survives only babysitting staying on; turning it on starts with it off.
    if (!(enabled && wasEnabled))
        setFlag(key(u"prAutoMerge"), false);
}

bool KestruneSettingsStore::prAutoMerge() const
{
    return prBabysitByDefault() && m_defaults->boolean(key(u"prAutoMerge"));
}

void KestruneSettingsStore::setPrAutoMerge(bool enabled)
{
    notify();
    QMutexLocker locker(&m_mutex);
    m_defaults->setValue(key(u"prAutoMerge"), enabled && prBabysitByDefault());
}

QString KestruneSettingsStore::prMergeMethod() const
{
    return m_defaults->string(key(u"prMergeMethod")).value_or(defaultPRMergeMethod());
}

void KestruneSettingsStore::setPrMergeMethod(const QString &method)
{
    notify();
    const QString trimmed = method.trimmed();
    if (trimmed.isEmpty() || trimmed == defaultPRMergeMethod())
        m_defaults->remove(key(u"prMergeMethod"));
    else
        m_defaults->setValue(key(u"prMergeMethod"), trimmed);
}

bool KestruneSettingsStore::prDeleteRemoteBranchAfterMerge() const
{
    return m_defaults->boolean(key(u"prDeleteRemoteBranchAfterMerge"));
}

void KestruneSettingsStore::setPrDeleteRemoteBranchAfterMerge(bool enabled)
{
    setFlag(key(u"prDeleteRemoteBranchAfterMerge"), enabled);
}

// Worktree naming

bool KestruneSettingsStore::automaticBranchNaming() const
{
    return flagOrTrue(*m_defaults, key(u"automaticBranchNaming"));
}

void KestruneSettingsStore::setAutomaticBranchNaming(bool enabled)
{
    setFlag(key(u"automaticBranchNaming"), enabled);
}

QString KestruneSettingsStore::branchPrefix() const
{
    return m_defaults->string(key(u"branchPrefix")).value_or(defaultBranchPrefix());
}

void KestruneSettingsStore::setBranchPrefix(const QString &prefix)
{
    notify();
    if (prefix == defaultBranchPrefix())
        m_defaults->remove(key(u"branchPrefix"));
    else
        m_defaults->setValue(key(u"branchPrefix"), prefix);
}

// External tools and the diff viewer

std::optional<QString> KestruneSettingsStore::defaultEditor() const
{
    return m_defaults->string(key(u"defaultEditor"));
}

void KestruneSettingsStore::setDefaultEditor(const std::optional<QString> &editor)
{
    setOptionalText(key(u"defaultEditor"), editor);
}

std::optional<QString> KestruneSettingsStore::defaultTerminal() const
{
    return m_defaults->string(key(u"defaultTerminal"));
}

void KestruneSettingsStore::setDefaultTerminal(const std::optional<QString> &terminal)
{
    setOptionalText(key(u"defaultTerminal"), terminal);
}

std::optional<QString> KestruneSettingsStore::defaultDiffTool() const
{
    return m_defaults->string(key(u"defaultDiffTool"));
}

void KestruneSettingsStore::setDefaultDiffTool(const std::optional<QString> &tool)
{
    setOptionalText(key(u"defaultDiffTool"), tool);
}

QString KestruneSettingsStore::diffViewerFontFamily() const
{
    return m_defaults->string(key(u"diffViewerFontFamily")).value_or(QStringLiteral("SF Mono"));
}

void KestruneSettingsStore::setDiffViewerFontFamily(const std::optional<QString> &family)
{
    setOptionalText(key(u"diffViewerFontFamily"), family);
}

qint64 KestruneSettingsStore::diffViewerFontSize() const
{
    const qint64 size = m_defaults->integer(key(u"diffViewerFontSize"));
    return size > 0 ? size : 12;
}

void KestruneSettingsStore::setDiffViewerFontSize(qint64 size)
{
    notify();
    m_defaults->setValue(key(u"diffViewerFontSize"), size);
}

// Chat appearance

KestruneChatFont KestruneSettingsStore::chatFont() const
{
    return storedCase(*m_defaults, key(u"chatFont"), KestruneChatFont::sans);
}

void KestruneSettingsStore::setChatFont(KestruneChatFont font)
{
    setRawText(key(u"chatFont"), toRawValue(font));
}

qint64 KestruneSettingsStore::chatFontSize() const
{
    const qint64 size = m_defaults->integer(key(u"chatFontSize"));
    return size > 0 ? size : 15;
}

void KestruneSettingsStore::setChatFontSize(qint64 size)
{
    notify();
    m_defaults->setValue(key(u"chatFontSize"), size);
}

bool KestruneSettingsStore::showReasoning() const
{
    return m_defaults->boolean(key(u"showReasoning"));
}

void KestruneSettingsStore::setShowReasoning(bool shown)
{
    setFlag(key(u"showReasoning"), shown);
}

bool KestruneSettingsStore::showToolCalls() const
{
    if (!m_defaults->object(key(u"showToolCalls")).isValid())
        return true;
    return m_defaults->boolean(key(u"showToolCalls"));
}

void KestruneSettingsStore::setShowToolCalls(bool shown)
{
    setFlag(key(u"showToolCalls"), shown);
}

// Appearance

KestruneAppearanceMode KestruneSettingsStore::uiAppearanceMode() const
{
    return storedCase(*m_defaults, key(u"uiAppearanceMode"), KestruneAppearanceMode::system);
}

void KestruneSettingsStore::setUiAppearanceMode(KestruneAppearanceMode mode)
{
    setRawText(key(u"uiAppearanceMode"), toRawValue(mode));
}

KestruneWindowTint KestruneSettingsStore::windowTint() const
{
    return kestruneWindowTint(m_defaults->string(key(u"windowTint")).value_or(QString()));
}

void KestruneSettingsStore::setWindowTint(KestruneWindowTint tint)
{
    setRawText(key(u"windowTint"), toRawValue(tint));
}

double KestruneSettingsStore::windowVibrancy() const
{
    if (!m_defaults->object(key(u"windowVibrancy")).isValid())
        return 0.5;
    return m_defaults->real(key(u"windowVibrancy"));
}

void KestruneSettingsStore::setWindowVibrancy(double vibrancy)
{
    notify();
    m_defaults->setValue(key(u"windowVibrancy"), clampedToUnit(vibrancy));
}

double KestruneSettingsStore::windowVibrancyDark() const
{
    if (!m_defaults->object(key(u"windowVibrancyDark")).isValid())
        return 0.5;
    return m_defaults->real(key(u"windowVibrancyDark"));
}

void KestruneSettingsStore::setWindowVibrancyDark(double vibrancy)
{
    notify();
    m_defaults->setValue(key(u"windowVibrancyDark"), clampedToUnit(vibrancy));
}

KestruneLogViewerTheme KestruneSettingsStore::logViewerTheme() const
{
    return storedCase(*m_defaults, key(u"logViewerTheme"), KestruneLogViewerTheme::dark);
}

void KestruneSettingsStore::setLogViewerTheme(KestruneLogViewerTheme theme)
{
    setRawText(key(u"logViewerTheme"), toRawValue(theme));
}

} // namespace kestrune
