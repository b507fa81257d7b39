#include "agent/agentmodelselection.h"
#include "support/testsupport.h"

#include <QSet>

using namespace kestrune;

static QList<EffortLevel> levels(const QStringList &ids)
{
    QList<EffortLevel> result;
    for (const QString &id : ids)
        result.append({id, id.toUpper(), QString(), std::nullopt});
    return result;
}

TEST(EffortLevel, PreferredDefault)
{
    struct Case { QStringList ids; std::optional<QString> explicitID; std::optional<QString> expected; };
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt},
        {{}, "high", std::nullopt},
        {{"auto", "low", "high"}, std::nullopt, "low"},
        {{"low", "high", "xhigh", "max"}, std::nullopt, "high"},
        {{"low", "medium", "high"}, std::nullopt, "medium"},
        {{"minimal", "low", "high", "xhigh", "max", "ultra"}, std::nullopt, "high"},
        {{"one"}, std::nullopt, "one"},
        {{"auto", "low", "high"}, "high", "high"},
        {{"auto", "low", "high"}, "HIGH", "low"},      // ids match exactly
        {{"auto", "low", "high"}, "Auto", "low"},      // pseudo ids are ignored in any case
        {{"standard", "low", "high"}, "standard", "low"},
        {{"auto", "none", "standard"}, std::nullopt, "auto"},
        {{"auto", "none"}, "none", "auto"},
        {{"low", "high"}, "missing", "low"},
    };
    for (const Case &c : cases) {
        const std::optional<EffortLevel> chosen = EffortLevel::preferredDefault(levels(c.ids), c.explicitID);
        EXPECT_EQ(chosen ? std::optional(chosen->id) : std::nullopt, c.expected)
            << c.ids.join(',').toStdString() << " / " << c.explicitID.value_or("-").toStdString();
    }
}

TEST(EffortLevel, PseudoAndMediumLevelsAreRecognisedByAnyName)
{
    // A level whose display name or CLI value says "auto" is a pseudo level; one whose CLI value
    // says " Medium " is the medium level.
    const QList<EffortLevel> list = {
        {"a", " Auto ", "", std::nullopt},
        {"b", "Low", "", "low"},
        {"c", "Balanced", "", " Medium "},
        {"d", "High", "", "high"},
        {"e", "Default", "", "standard"},
    };
    EXPECT_EQ(EffortLevel::preferredDefault(list, std::nullopt)->id, "c");
    EXPECT_EQ(EffortLevel::preferredDefault(list, "e")->id, "e"); // an explicit id that is not a pseudo word
}

TEST(ModelOption, EqualityAndHashCoverEveryField)
{
    const ModelOption a{"m", "Model", "Fast", true};
    ModelOption b = a;
    b.isRecommended = false;
    EXPECT_FALSE(a == b);
    EXPECT_EQ((QSet<ModelOption>{a, b, a}.size()), 2);

    const EffortLevel low{"low", "Low", "", std::nullopt};
    EffortLevel lowWithValue = low;
    lowWithValue.cliValue = QString();
    EXPECT_FALSE(low == lowWithValue);
    EXPECT_EQ((QSet<EffortLevel>{low, lowWithValue}.size()), 2);
    EXPECT_EQ((AgentModelSelection{a, low}), (AgentModelSelection{a, low}));
    EXPECT_FALSE((AgentModelSelection{a, low}) == (AgentModelSelection{a, std::nullopt}));
}
