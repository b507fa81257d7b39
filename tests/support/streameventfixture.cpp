#include "support/streameventfixture.h"

#include "support/testsupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace kestrune::test {

using Event = AgentStreamEvent;

static Event::StreamContentBlock block(const QJsonObject &object)
{
    using Block = Event::StreamContentBlock;
    if (object.contains(u"text"))
        return {Block::Text{object.value(u"text").toString()}};
    if (object.contains(u"thinking"))
        return {Block::Thinking{object.value(u"thinking").toString()}};
    if (object.contains(u"toolUse"))
        return {Block::ToolUse{object.value(u"toolUse").toString(),
                               object.value(u"name").toString(),
                               AgentJSONValue::fromJsonObject(object.value(u"input").toObject())}};
    EXPECT_TRUE(object.contains(u"toolResult")) << "unknown block in a stream-event fixture";
    return {Block::ToolResult{object.value(u"toolResult").toString(),
                              object.value(u"content").toString(),
                              object.value(u"isError").toBool()}};
}

static Event::StreamDelta delta(const QJsonObject &object)
{
    using Delta = Event::StreamDelta;
    if (object.contains(u"text"))
        return {Delta::TextDelta{object.value(u"text").toString()}};
    if (object.contains(u"thinking"))
        return {Delta::ThinkingDelta{object.value(u"thinking").toString()}};
    EXPECT_TRUE(object.contains(u"partialJSON")) << "unknown delta in a stream-event fixture";
    return {Delta::InputJSONDelta{object.value(u"partialJSON").toString()}};
}

static Event event(const QJsonObject &line)
{
    const QString kind = line.value(u"event").toString();
    const qint64 index = line.value(u"index").toInteger();
    if (kind == u"messageStart")
        return {Event::MessageStart{}};
    if (kind == u"messageStop")
        return {Event::MessageStop{}};
    if (kind == u"contentBlockStart")
        return {Event::ContentBlockStart{index, block(line.value(u"block").toObject())}};
    if (kind == u"contentBlockDelta")
        return {Event::ContentBlockDelta{index, delta(line.value(u"delta").toObject())}};
    if (kind == u"contentBlockStop")
        return {Event::ContentBlockStop{index}};
    if (kind == u"assistantMessage") {
        Event::AssistantMessageSnapshot snapshot;
        for (const QJsonValue &item : line.value(u"blocks").toArray())
            snapshot.contentBlocks.append(block(item.toObject()));
        return {snapshot};
    }
    EXPECT_EQ(kind, u"result") << "unknown event in a stream-event fixture";
    Event::Result result;
    result.isError = line.value(u"isError").toBool();
    return {result};
}

QList<AgentStreamEvent> streamEventFixture(const QString &name)
{
    QFile file(QStringLiteral(KESTRUNE_TEST_FIXTURES_DIR "/streamevents/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing stream-event fixture " << name.toStdString();
        return {};
    }
    QList<AgentStreamEvent> events;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith("//"))
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (!document.isObject()) {
            ADD_FAILURE() << "malformed line in " << name.toStdString() << ": "
                          << line.toStdString();
            continue;
        }
        events.append(event(document.object()));
    }
    return events;
}

} // namespace kestrune::test
