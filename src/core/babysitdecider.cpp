#include "core/babysitdecider.h"

#include "core/pullrequestreadinessclassifier.h"

namespace kestrune::BabysitDecider {

static QString fixReason(const PullRequestHealth &health)
{
    if (health.checksState == PullRequestChecksState::failing)
        return QStringLiteral("failing checks");
    switch (health.mergeableState) {
    case PullRequestMergeableState::dirty:
        return QStringLiteral("merge conflict");
    case PullRequestMergeableState::unstable:
        return QStringLiteral("unstable merge state");
    case PullRequestMergeableState::behind:
        return QStringLiteral("behind base branch");
    default:
        return QStringLiteral("PR is not mergeable");
    }
}

BabysitAction decide(const PullRequestHealth &health)
{
    switch (PullRequestReadinessClassifier::classify(health)) {
    case PullRequestReadiness::completed:
        return BabysitAction::stop();
    case PullRequestReadiness::healthy:
        return BabysitAction::merge();
    case PullRequestReadiness::fixable:
        return BabysitAction::fix(fixReason(health));
    case PullRequestReadiness::inProgress:
    case PullRequestReadiness::blocked:
        break;
    }
    return BabysitAction::none();
}

} // namespace kestrune::BabysitDecider
