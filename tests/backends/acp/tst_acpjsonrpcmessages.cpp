#include "backends/acp/acpjsonrpcmessagebuilder.h"
#include "support/testsupport.h"

#include <QSet>

using namespace kestrune;
using M = ACPJSONRPCMethod;

TEST(ACPJSONRPCMethod, WireNamesRoundTripInTableOrderAndMatchExactly)
{
    const std::vector<M> cases = allCases<M>();
    ASSERT_EQ(cases.size(), 23u);
    EXPECT_EQ(cases.front(), M::initialize);
    EXPECT_EQ(cases.back(), M::cancelRequest);
    for (M method : cases)
        EXPECT_EQ(fromRawValue<M>(toRawValue(method)), method);

    EXPECT_EQ(fromRawValue<M>(u"$/cancel_request"), M::cancelRequest);
    for (const char *near : {"Session/prompt", "session/prompt ", "session_prompt", ""})
        EXPECT_EQ(fromRawValue<M>(QString::fromUtf8(near)), std::nullopt) << near;
}

TEST(ACPJSONRPCMethod, EveryMethodHasExactlyOneKindAndOneList)
{
    using T = RawValues<M>;
    const QList<QList<M>> lists{T::agentRequestMethods(), T::agentNotificationMethods(),
                                T::clientRequestMethods(), T::clientNotificationMethods(),
                                T::protocolNotificationMethods()};
    EXPECT_EQ(lists[0].size(), 12);
    EXPECT_EQ(lists[2].size(), 8);
    for (M method : allCases<M>()) {
        int memberships = 0;
        for (const QList<M> &list : lists)
            memberships += int(list.count(method));
        EXPECT_EQ(memberships, 1) << toRawValue(method).toStdString();
        EXPECT_NE(supportsRequest(method), supportsNotification(method))
            << toRawValue(method).toStdString();
    }
    QSet<M> notifications;
    for (M method : allCases<M>()) {
        if (supportsNotification(method))
            notifications.insert(method);
    }
    EXPECT_EQ(notifications, (QSet<M>{M::sessionCancel, M::sessionUpdate, M::cancelRequest}));
}

TEST(ACPJSONRPCMessageBuilder, RefusesTheWrongKindWithItsSentence)
{
    for (M method : {M::sessionCancel, M::sessionUpdate, M::cancelRequest}) {
        const auto request = ACPJSONRPCMessageBuilder::request(AgentJSONValue::integer(1), method);
        ASSERT_FALSE(request.has_value());
        EXPECT_EQ(request.error().kind,
                  ACPJSONRPCMessageBuilderError::Kind::methodIsNotificationOnly);
    }
    EXPECT_EQ(ACPJSONRPCMessageBuilder::request(AgentJSONValue::integer(1), M::sessionUpdate)
                  .error()
                  .errorDescription(),
              QStringLiteral("ACP method session/update is notification-only."));
    EXPECT_EQ(ACPJSONRPCMessageBuilder::notification(M::sessionPrompt).error().errorDescription(),
              QStringLiteral("ACP method session/prompt is request-only."));

    const auto cancel = ACPJSONRPCMessageBuilder::notification(M::sessionCancel);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->method, QStringLiteral("session/cancel"));
    EXPECT_EQ(cancel->jsonrpc, QStringLiteral("2.0"));
}

TEST(ACPJSONRPCRequest, WritesParamsOnlyWhenPresent)
{
    const auto bare = ACPJSONRPCMessageBuilder::request(AgentJSONValue::integer(7), M::initialize);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->toJson(),
              test::jsonObject(R"({"jsonrpc":"2.0","id":7,"method":"initialize"})"));

    const AgentJSONValue params
        = AgentJSONValue::object({{QStringLiteral("cwd"), AgentJSONValue::string(u"/w"_qs)}});
    const auto full = ACPJSONRPCMessageBuilder::request(AgentJSONValue::string(u"a"_qs),
                                                        M::sessionNew, params);
    EXPECT_EQ(full->toJson(), test::jsonObject(R"({"jsonrpc":"2.0","id":"a","method":"session/new",
                                                   "params":{"cwd":"/w"}})"));
    EXPECT_EQ(ACPJSONRPCRequest::fromJson(full->toJson()), *full);

    const auto notification = ACPJSONRPCMessageBuilder::notification(M::sessionCancel, params);
    EXPECT_EQ(notification->toJson(),
              test::jsonObject(R"({"jsonrpc":"2.0","method":"session/cancel",
                                   "params":{"cwd":"/w"}})"));
    EXPECT_EQ(ACPJSONRPCNotification::fromJson(notification->toJson()), *notification);
}

TEST(ACPJSONRPCRequest, DecodesLooselyButNeedsIdAndMethod)
{
    const auto odd = ACPJSONRPCRequest::fromJson(
        test::jsonObject(R"({"jsonrpc":"1.0","id":null,"method":"vendor/x","extra":1})"));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->jsonrpc, QStringLiteral("1.0"));
    EXPECT_EQ(odd->method, QStringLiteral("vendor/x"));
    EXPECT_TRUE(odd->id.isNull());
    EXPECT_EQ(odd->params, std::nullopt);

    EXPECT_FALSE(ACPJSONRPCRequest::fromJson(
        test::jsonObject(R"({"jsonrpc":"2.0","method":"initialize"})")));
    EXPECT_FALSE(
        ACPJSONRPCRequest::fromJson(test::jsonObject(R"({"jsonrpc":"2.0","id":1,"method":3})")));
    EXPECT_FALSE(ACPJSONRPCNotification::fromJson(test::jsonObject(R"({"method":"x"})")));
}
