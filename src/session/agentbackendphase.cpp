#include "session/agentbackendphase.h"

namespace kestrune {

QString AgentBackendPhase::name() const
{
    switch (value) {
    case Case::starting:
        return QStringLiteral("starting");
    case Case::dormant:
        return QStringLiteral("dormant");
    case Case::restoring:
        return QStringLiteral("restoring");
    case Case::running:
        return QStringLiteral("running");
    case Case::stopping:
        return QStringLiteral("stopping");
    case Case::failed:
        return QStringLiteral("failed");
    }
    return {};
}

bool AgentBackendPhase::canMove(Case target) const
{
    switch (target) {
    case Case::starting:
        return true;
    case Case::running:
        return value == Case::starting;
    case Case::failed:
        return value == Case::starting || value == Case::running;
    case Case::stopping:
        return value == Case::starting;
    case Case::dormant:
        return value == Case::restoring || value == Case::running || value == Case::stopping
               || value == Case::failed;
    case Case::restoring:
        return value == Case::dormant;
    }
    return false;
}

} // namespace kestrune
