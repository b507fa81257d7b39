#pragma once

#include <QString>

#include <optional>

namespace kestrune {

// Turns the running cost total the Claude Code tool reports on each result into the cost of the
// turn that just ended, across restarts of the child. The owner resets the per-child fields for
// every new child and guards the ledger with its own lock.
struct ClaudeTurnCostLedger
{
    struct ConversationTotal
    {
        QString sessionID;
        double total = 0;
        bool operator==(const ConversationTotal &) const = default;
    };

    // Tool versions from this one on continue the conversation's running total on resume;
    // older ones start from zero.
    static constexpr char16_t versionThreshold[] = u"2.1.277";

    std::optional<double> processTotal;            // the current child's last total
    std::optional<QString> resumedSessionID;       // the session the current child resumed
    std::optional<QString> cliVersion;             // the current child's tool version
    std::optional<ConversationTotal> lastConversationTotal; // survives restarts

    std::optional<double> turnCost(std::optional<double> reportedTotal,
                                   const std::optional<QString> &sessionID);
    // The fields a new child starts with; the conversation's last total is kept.
    void resetForNewChild(std::optional<QString> resumedSession);

    bool operator==(const ClaudeTurnCostLedger &) const = default;
};

} // namespace kestrune
