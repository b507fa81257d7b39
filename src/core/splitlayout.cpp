#include "core/splitlayout.h"

namespace kestrune {

static QString leafKey() { return QStringLiteral("leaf"); }
static QString splitKey() { return QStringLiteral("split"); }
static QString payloadKey() { return QStringLiteral("_0"); }

JsonResult<SplitLayout::Leaf> SplitLayout::Leaf::fromJson(const QJsonValue &value,
                                                          const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    Leaf leaf;
    leaf.role = r.enumeration<Role>(QStringLiteral("role"));
    return r.finish(leaf);
}

QJsonObject SplitLayout::Leaf::toJson() const
{
    return QJsonObject{{QStringLiteral("role"), toRawValue(role)}};
}

SplitLayout::Split::Split(TerminalSplitAxis direction, double ratio, Node left, Node right)
    : m_direction(direction)
    , m_ratio(ratio)
    , m_left(std::make_shared<const Node>(std::move(left)))
    , m_right(std::make_shared<const Node>(std::move(right)))
{}

JsonResult<SplitLayout::Split> SplitLayout::Split::fromJson(const QJsonValue &value,
                                                            const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    const auto direction = r.enumeration<TerminalSplitAxis>(QStringLiteral("direction"));
    const double ratio = r.number(QStringLiteral("ratio"));
    Node left = r.object<Node>(QStringLiteral("left"));
    Node right = r.object<Node>(QStringLiteral("right"));
    return r.finish(Split(direction, ratio, std::move(left), std::move(right)));
}

QJsonObject SplitLayout::Split::toJson() const
{
    return QJsonObject{{QStringLiteral("direction"), toRawValue(m_direction)},
                       {QStringLiteral("ratio"), m_ratio},
                       {QStringLiteral("left"), m_left->toJson()},
                       {QStringLiteral("right"), m_right->toJson()}};
}

bool SplitLayout::Split::operator==(const Split &other) const
{
    return m_direction == other.m_direction && m_ratio == other.m_ratio
           && *m_left == *other.m_left && *m_right == *other.m_right;
}

JsonResult<SplitLayout::Node> SplitLayout::Node::fromJson(const QJsonValue &value,
                                                          const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    const bool isLeaf = r.contains(leafKey());
    const bool isSplit = r.contains(splitKey());
    if (isLeaf == isSplit) {
        r.adopt(JsonError{JsonError::Kind::typeMismatch, path,
                          QStringLiteral("Invalid number of keys found, expected one.")});
    }
    if (!r.ok())
        return std::unexpected(*r.error());

    const QString caseKey = isLeaf ? leafKey() : splitKey();
    JsonReader payload = JsonReader::fromValue(r.value(caseKey), r.pathOf(caseKey));
    if (isLeaf)
        return payload.finish(Node{payload.object<Leaf>(payloadKey())});
    std::optional<Split> split = payload.optionalObject<Split>(payloadKey());
    if (!split && payload.ok()) {
        payload.fail(payloadKey(), JsonError::Kind::missingKey,
                     QStringLiteral("No value associated with key"));
    }
    if (!split)
        return std::unexpected(*payload.error());
    return Node{std::move(*split)};
}

QJsonObject SplitLayout::Node::toJson() const
{
    if (const Leaf *leaf = std::get_if<Leaf>(&value))
        return QJsonObject{{leafKey(), QJsonObject{{payloadKey(), leaf->toJson()}}}};
    return QJsonObject{
        {splitKey(), QJsonObject{{payloadKey(), std::get<Split>(value).toJson()}}}};
}

JsonResult<SplitLayout> SplitLayout::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    SplitLayout layout;
    layout.root = r.object<Node>(QStringLiteral("root"));
    return r.finish(std::move(layout));
}

QJsonObject SplitLayout::toJson() const
{
    return QJsonObject{{QStringLiteral("root"), root.toJson()}};
}

} // namespace kestrune
