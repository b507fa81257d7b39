#include "backends/acp/acpparsedmodelcatalog.h"
#include "support/testsupport.h"

using namespace kestrune;
using Catalog = ACPParsedModelCatalog;

TEST(ACPParsedModelCatalog, FindsTheBackendModelForASelection)
{
    Catalog catalog;
    catalog.backendModelIDsBySelection = {{{u"gpt"_qs, u"high"_qs}, u"gpt-high"_qs},
                                          {{u"gpt"_qs, u"medium"_qs}, u"gpt-medium"_qs},
                                          {{u"gpt"_qs, std::nullopt}, u"gpt-plain"_qs},
                                          {{u"sonnet"_qs, std::nullopt}, u"sonnet-4"_qs}};
    catalog.effortSupportByModelID = {{u"gpt"_qs, {{}, u"medium"_qs}}};
    struct Case
    {
        QString model;
        std::optional<QString> effort;
        QString backend;
    };
    const QList<Case> cases{
        {u"gpt"_qs, u"high"_qs, u"gpt-high"_qs},
        {u"gpt"_qs, u"ultra"_qs, u"gpt-medium"_qs}, // unknown effort: the default level
        {u"gpt"_qs, std::nullopt, u"gpt-medium"_qs},
        {u"gpt"_qs, QString(), u"gpt-medium"_qs},    // empty is not absent
        {u"sonnet"_qs, u"high"_qs, u"sonnet-4"_qs},  // no entry, no default: without effort
        {u"unknown"_qs, u"high"_qs, u"unknown"_qs},
    };
    for (const Case &c : cases)
        EXPECT_EQ(catalog.backendModelID(c.model, c.effort), c.backend) << c.model.toStdString();

    Catalog plain;
    plain.effortSupportByModelID = catalog.effortSupportByModelID;
    EXPECT_EQ(plain.backendModelID(u"gpt"_qs, u"high"_qs), u"gpt"_qs);
}

TEST(ACPParsedModelCatalog, ListsEveryKnownModelOnceInOrder)
{
    Catalog catalog;
    catalog.models = {{u"b"_qs, u"B"_qs, {}, false}, {u"a"_qs, u"A"_qs, {}, false}};
    catalog.backendModelIDsBySelection = {{{u"a"_qs, u"x"_qs}, u"a-x"_qs},
                                          {{u"b"_qs, std::nullopt}, u"b"_qs},
                                          {{u"Z"_qs, std::nullopt}, u"Z"_qs}};
    EXPECT_EQ(catalog.availableBackendModelIDs(),
              (QStringList{u"Z"_qs, u"a"_qs, u"a-x"_qs, u"b"_qs}));
    EXPECT_TRUE(Catalog{}.availableBackendModelIDs().isEmpty());
}
