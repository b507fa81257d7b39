#include "chat/agentdefaultresolver.h"
#include "support/testsupport.h"

using namespace kestrune;
using namespace Qt::StringLiterals;

namespace {

QList<ModelOption> options(const QStringList &ids, const QString &recommended = {})
{
    QList<ModelOption> list;
    for (const QString &id : ids)
        list.append({id, id, QString(), id == recommended});
    return list;
}

TEST(AgentDefaultResolver, TheExactModelWinsOnlyWhenItIsOfferedAndAllowed)
{
    const auto installed = options({u"model-4"_s, u"model-5"_s, u"other"_s}, u"other"_s);
    const auto notFive = [](const QString &id) { return id != u"model-5"; };
    struct Case
    {
        std::optional<QString> model;
        std::optional<QString> match;
        AgentDefaultResolver::ModelFilter filter;
        std::optional<QString> preferred;
        std::optional<QString> resolved;
    };
    const Case cases[] = {
        {u"model-5"_s, u"model-*"_s, {}, u"model-5"_s, u"model-5"_s},
        {u"model-5"_s, u"model-*"_s, notFive, u"model-4"_s, u"model-4"_s},
        {u"Model-5"_s, std::nullopt, {}, std::nullopt, u"other"_s},
        {u"model-9"_s, u"MODEL-*"_s, {}, u"model-5"_s, u"model-5"_s},
        {u"model-9"_s, std::nullopt, {}, std::nullopt, u"other"_s},
        {std::nullopt, u"nothing-*"_s, {}, std::nullopt, u"other"_s},
        {std::nullopt, std::nullopt, {}, std::nullopt, u"other"_s},
        {std::nullopt, std::nullopt, [](const QString &id) { return id != u"other"; },
         std::nullopt, u"model-4"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model.value_or(u"-"_s).toStdString() + " "
                     + c.match.value_or(u"-"_s).toStdString());
        EXPECT_EQ(AgentDefaultResolver::resolvePreferred(installed, c.model, c.match, c.filter),
                  c.preferred);
        EXPECT_EQ(AgentDefaultResolver::resolve(installed, c.model, c.match, c.filter),
                  c.resolved);
    }
    EXPECT_FALSE(AgentDefaultResolver::resolve({}, std::nullopt, u"*"_s));
    EXPECT_FALSE(AgentDefaultResolver::resolve(installed, std::nullopt, std::nullopt,
                                               [](const QString &) { return false; }));
}

TEST(AgentDefaultResolver, TheNewestMatchComparesNumberRunsInOrder)
{
    struct Case { QStringList ids; QString glob; std::optional<QString> newest; };
    const QString twentyNines(20, u'9');
    const Case cases[] = {
        {{u"m-4"_s, u"m-4-1"_s}, u"*"_s, u"m-4-1"_s},
        {{u"m-10"_s, u"m-9"_s}, u"m-*"_s, u"m-10"_s},
        {{u"m-10-1"_s, u"m-2024"_s}, u"*"_s, u"m-2024"_s},
        {{u"alpha"_s, u"beta"_s, u"m-1"_s}, u"*"_s, u"m-1"_s},
        {{u"alpha"_s, u"beta"_s}, u"*"_s, u"alpha"_s},
        {{u"m-4-fast"_s, u"m-4-slow"_s}, u"m-4-*"_s, u"m-4-fast"_s},
        {{u"m-501"_s}, u"m-5.1*"_s, std::nullopt},
        {{u"m-5.1-x"_s}, u"m-5.1*"_s, u"m-5.1-x"_s},
        {{u"a?b"_s, u"axb"_s}, u"a?b"_s, u"a?b"_s},
        {{u"m-3"_s, u"m-" + twentyNines + u"-2"}, u"*"_s, u"m-3"_s},
        {{u"xm-1"_s}, u"m-*"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.glob.toStdString());
        const auto best = AgentDefaultResolver::newest(options(c.ids), c.glob);
        EXPECT_EQ(best ? std::optional(best->id) : std::nullopt, c.newest);
    }
    EXPECT_EQ(AgentDefaultResolver::version(u"m-" + twentyNines + u"-2"), QList<qint64>{2});
    EXPECT_EQ(AgentDefaultResolver::version(u"v١٢-3.10"_s), (QList<qint64>{3, 10}));
    EXPECT_TRUE(AgentDefaultResolver::version(u"none"_s).isEmpty());
}

} // namespace
