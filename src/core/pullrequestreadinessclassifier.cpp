#include "core/pullrequestreadinessclassifier.h"

namespace kestrune::PullRequestReadinessClassifier {

PullRequestReadiness classify(const PullRequestHealth &health)
{
    using Mergeable = PullRequestMergeableState;
    using Checks = PullRequestChecksState;
    if (health.isMerged || health.isClosed)
        return PullRequestReadiness::completed;
    if (health.checksState == Checks::failing || health.mergeableState == Mergeable::dirty)
        return PullRequestReadiness::fixable;
    if (health.mergeableState == Mergeable::unknown || health.checksState == Checks::notStarted
        || health.checksState == Checks::pending) {
        return PullRequestReadiness::inProgress;
    }
    if (health.mergeableState == Mergeable::blocked)
        return PullRequestReadiness::blocked;
    if (health.mergeableState == Mergeable::clean)
        return PullRequestReadiness::healthy;
    return PullRequestReadiness::fixable; // unstable or behind with passing checks
}

} // namespace kestrune::PullRequestReadinessClassifier
