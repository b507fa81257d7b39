#pragma once

#include "core/pullrequesthealth.h"

namespace kestrune {

enum class PullRequestReadiness { inProgress, healthy, fixable, blocked, completed };

// Whether an open pull request may be merged, needs a fix, waits or is done. Merging is offered
// only for `healthy`.
namespace PullRequestReadinessClassifier {

PullRequestReadiness classify(const PullRequestHealth &health);

} // namespace PullRequestReadinessClassifier

} // namespace kestrune
