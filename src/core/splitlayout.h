#pragma once

#include "core/jsonreader.h"
#include "core/rawvalue.h"

#include <QJsonObject>

#include <memory>
#include <variant>

namespace kestrune {

enum class TerminalSplitAxis { horizontal, vertical };

template<>
struct RawValues<TerminalSplitAxis>
{
    static constexpr std::array values{std::pair{TerminalSplitAxis::horizontal, "horizontal"},
                                       std::pair{TerminalSplitAxis::vertical, "vertical"}};
};

// The panes of a terminal area as a binary tree: each leaf names its pane's role, each inner
// node splits its area in two along an axis at a ratio. Kept as a JSON document whose nodes are
// tagged objects ({"leaf": {"_0": {...}}} or {"split": {"_0": {...}}}).
struct SplitLayout
{
    enum class Role { primary, shell };

    struct Node;

    struct Leaf
    {
        Role role;

        static JsonResult<Leaf> fromJson(const QJsonValue &value, const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const Leaf &) const = default;
    };

    // An inner node. Its halves are shared immutable sub-trees, so copies are cheap; equality
    // compares the trees.
    class Split
    {
    public:
        Split(TerminalSplitAxis direction, double ratio, Node left, Node right);

        TerminalSplitAxis direction() const { return m_direction; }
        // Stored as given: no clamping, no default.
        double ratio() const { return m_ratio; }
        const Node &left() const { return *m_left; }
        const Node &right() const { return *m_right; }

        static JsonResult<Split> fromJson(const QJsonValue &value, const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const Split &other) const;

    private:
        TerminalSplitAxis m_direction;
        double m_ratio;
        std::shared_ptr<const Node> m_left;
        std::shared_ptr<const Node> m_right;
    };

    struct Node
    {
        std::variant<Leaf, Split> value;

        static JsonResult<Node> fromJson(const QJsonValue &value, const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const Node &) const = default;
    };

    Node root;

    static JsonResult<SplitLayout> fromJson(const QJsonValue &value, const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const SplitLayout &) const = default;
};

template<>
struct RawValues<SplitLayout::Role>
{
    static constexpr std::array values{std::pair{SplitLayout::Role::primary, "primary"},
                                       std::pair{SplitLayout::Role::shell, "shell"}};
};

} // namespace kestrune
