#include "chat/prompts.h"
#include "chat/promptstore.h"
#include "promptlogcapture.h"
#include "support/testsupport.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <functional>
#include <utility>
#include <vector>

using namespace kestrune;
using namespace Qt::StringLiterals;

// Hands out a distinct sample value per variable and remembers which it handed out.
class Sample
{
public:
    QString operator()(const char16_t *variable)
    {
        const QString value = u"<sample "_s + QString::fromUtf16(variable) + u'>';
        values.append(value);
        return value;
    }
    QStringList values;
};

struct Accessor
{
    QStringList templates;
    std::function<QString(Sample &)> render;
};

static std::vector<Accessor> accessors()
{
    return {
        {{u"agent-system"_s}, [](Sample &) { return Prompts::agentSystem(); }},
        {{u"agent-system-apple"_s}, [](Sample &) { return Prompts::agentSystemApple(); }},
        {{u"agent-system-generic"_s}, [](Sample &) { return Prompts::agentSystemGeneric(); }},
        {{u"dedicated-plan-session"_s}, [](Sample &) { return Prompts::dedicatedPlanSession(); }},
        {{u"dedicated-plan-session-apple"_s},
         [](Sample &) { return Prompts::dedicatedPlanSessionApple(); }},
        {{u"dedicated-plan-session-generic"_s},
         [](Sample &) { return Prompts::dedicatedPlanSessionGeneric(); }},
        {{u"claude-appendix"_s}, [](Sample &) { return Prompts::claudeAppendix(); }},
        {{u"codex-appendix"_s}, [](Sample &) { return Prompts::codexAppendix(); }},
        {{u"cursor-appendix"_s}, [](Sample &) { return Prompts::cursorAppendix(); }},
        {{u"opencode-appendix"_s}, [](Sample &) { return Prompts::opencodeAppendix(); }},
        {{u"agent-notifications"_s}, [](Sample &) { return Prompts::agentNotifications(); }},
        {{u"notifications-state-authorized"_s},
         [](Sample &) { return Prompts::notificationsStateAuthorized(); }},
        {{u"notifications-state-denied"_s},
         [](Sample &) { return Prompts::notificationsStateDenied(); }},
        {{u"notifications-state-undecided"_s},
         [](Sample &) { return Prompts::notificationsStateUndecided(); }},
        {{u"claude-notifications"_s}, [](Sample &) { return Prompts::claudeNotifications(); }},
        {{u"codex-notifications"_s}, [](Sample &) { return Prompts::codexNotifications(); }},
        {{u"cursor-notifications"_s}, [](Sample &) { return Prompts::cursorNotifications(); }},
        {{u"opencode-notifications"_s}, [](Sample &) { return Prompts::opencodeNotifications(); }},
        {{u"agent-loops"_s}, [](Sample &) { return Prompts::agentLoops(); }},
        {{u"loaded-plan"_s}, [](Sample &s) { return Prompts::loadedPlan(s(u"plan")); }},
        {{u"previous-handoff"_s},
         [](Sample &s) { return Prompts::previousHandoff(s(u"handoff")); }},
        {{u"seeded-transcript"_s},
         [](Sample &s) { return Prompts::seededTranscript(s(u"transcript")); }},
        {{u"acp-system-boundary"_s}, [](Sample &) { return Prompts::acpSystemBoundary(); }},
        {{u"acp-provider-validation"_s}, [](Sample &) { return Prompts::acpProviderValidation(); }},
        {{u"opencode-mandatory-task-lifecycle-reminder"_s},
         [](Sample &) { return Prompts::openCodeMandatoryTaskLifecycleReminder(); }},
        {{u"opencode-task-lifecycle-reminder"_s},
         [](Sample &) { return Prompts::openCodeTaskLifecycleReminder(); }},
        {{u"warm-utility-system"_s}, [](Sample &) { return Prompts::warmUtilitySystem(); }},
        {{u"engineering-standards"_s}, [](Sample &) { return Prompts::engineeringStandards(); }},
        {{u"validation-preferences"_s}, [](Sample &) { return Prompts::validationPreferences(); }},
        {{u"mcp-tool-prompts"_s}, [](Sample &) { return Prompts::mcpToolPrompts(); }},
        {{u"agent-live-check-prompts"_s},
         [](Sample &) { return Prompts::agentLiveCheckPrompts(); }},
        {{u"engineering-standards-block"_s},
         [](Sample &s) { return Prompts::engineeringStandardsBlock(s(u"bodies")); }},
        {{u"session-context"_s}, [](Sample &s) { return Prompts::sessionContext(s(u"lines")); }},
        {{u"session-context-working-directory"_s},
         [](Sample &s) { return Prompts::sessionContextWorkingDirectory(s(u"worktree_path")); }},
        {{u"session-context-branch"_s},
         [](Sample &s) { return Prompts::sessionContextBranch(s(u"branch")); }},
        {{u"session-context-config"_s},
         [](Sample &s) { return Prompts::sessionContextConfig(s(u"config")); }},
        {{u"session-context-status"_s},
         [](Sample &s) { return Prompts::sessionContextStatus(s(u"status")); }},
        {{u"session-context-cli-path"_s},
         [](Sample &) { return Prompts::sessionContextCliPath(); }},
        {{u"kestrune-config-missing"_s}, [](Sample &) { return Prompts::kestruneConfigMissing(); }},
        {{u"kestrune-status-unavailable"_s},
         [](Sample &) { return Prompts::kestruneStatusUnavailable(); }},
        {{u"first-user-message-context"_s},
         [](Sample &s) { return Prompts::firstUserMessageContext(s(u"context"), s(u"message")); }},
        {{u"attachment-paths"_s},
         [](Sample &s) { return Prompts::attachmentPaths(s(u"paths"), s(u"message")); }},
        {{u"agent-auto-continue"_s}, [](Sample &) { return Prompts::agentAutoContinue(); }},
        {{u"stop-background-tasks"_s},
         [](Sample &s) { return Prompts::stopBackgroundTasks(s(u"tool_calls")); }},
        {{u"plan-revision-default"_s}, [](Sample &) { return Prompts::planRevisionDefault(); }},
        {{u"question-barrier-recovery"_s},
         [](Sample &s) { return Prompts::questionBarrierRecovery(s(u"answer_lines")); }},
        {{u"permission-denied-default"_s},
         [](Sample &) { return Prompts::permissionDeniedDefault(); }},
        {{u"agent-config-changed"_s},
         [](Sample &s) { return Prompts::agentConfigChanged(s(u"current")); }},
        {{u"agent-config-cleared"_s}, [](Sample &) { return Prompts::agentConfigCleared(); }},
        {{u"agent-config-hidden"_s},
         [](Sample &s) { return Prompts::agentConfigHidden(s(u"body")); }},
        {{u"active-plan-reference"_s},
         [](Sample &s) {
             return Prompts::activePlanReference(s(u"plan_path"), s(u"status"), s(u"timestamp"));
         }},
        {{u"plan-status-drafting"_s}, [](Sample &) { return Prompts::planStatusDrafting(); }},
        {{u"plan-status-approved"_s}, [](Sample &) { return Prompts::planStatusApproved(); }},
        {{u"project-action-started"_s},
         [](Sample &s) { return Prompts::projectActionStarted(s(u"action")); }},
        {{u"project-action-build-started"_s},
         [](Sample &) { return Prompts::projectActionBuildStarted(); }},
        {{u"project-action-run-started"_s},
         [](Sample &) { return Prompts::projectActionRunStarted(); }},
        {{u"project-action-run-without-building-started"_s},
         [](Sample &) { return Prompts::projectActionRunWithoutBuildingStarted(); }},
        {{u"project-action-test-started"_s},
         [](Sample &) { return Prompts::projectActionTestStarted(); }},
        {{u"project-action-clean-started"_s},
         [](Sample &) { return Prompts::projectActionCleanStarted(); }},
        {{u"project-action-other-started"_s},
         [](Sample &) { return Prompts::projectActionOtherStarted(); }},
        {{u"project-action-stopped"_s},
         [](Sample &s) { return Prompts::projectActionStopped(s(u"action")); }},
        {{u"project-action-build-stopped"_s},
         [](Sample &) { return Prompts::projectActionBuildStopped(); }},
        {{u"project-action-run-stopped"_s},
         [](Sample &) { return Prompts::projectActionRunStopped(); }},
        {{u"project-action-test-stopped"_s},
         [](Sample &) { return Prompts::projectActionTestStopped(); }},
        {{u"project-action-clean-stopped"_s},
         [](Sample &) { return Prompts::projectActionCleanStopped(); }},
        {{u"project-action-other-stopped"_s},
         [](Sample &) { return Prompts::projectActionOtherStopped(); }},
        {{u"review-comments"_s}, [](Sample &s) { return Prompts::reviewComments(s(u"body")); }},
        {{u"review-comment-context"_s}, [](Sample &) { return Prompts::reviewCommentContext(); }},
        {{u"fix-single-issue"_s},
         [](Sample &s) {
             return Prompts::fixSingleIssue(s(u"severity"), s(u"display_label"), s(u"location"),
                                            s(u"message"));
         }},
        {{u"all-issues"_s},
         [](Sample &s) { return Prompts::fixAllIssues(s(u"count"), s(u"body")); }},
        {{u"test-failure"_s},
         [](Sample &s) {
             return Prompts::fixTestFailure(s(u"test_name"), s(u"location"), s(u"failure_body"));
         }},
        {{u"all-test-failures"_s},
         [](Sample &s) { return Prompts::fixAllTestFailures(s(u"count"), s(u"body")); }},
        {{u"test-failure-no-message"_s}, [](Sample &) { return Prompts::testFailureNoMessage(); }},
        {{u"babysit-fix"_s},
         [](Sample &s) {
             return Prompts::babysitFix(s(u"intro"), s(u"pr_number"), s(u"failure_summary"),
                                        s(u"issue_detail_label"), s(u"issue_detail"));
         }},
        {{u"babysit-intro-issue"_s}, [](Sample &) { return Prompts::babysitIntroIssue(); }},
        {{u"babysit-intro-failing-checks"_s},
         [](Sample &) { return Prompts::babysitIntroFailingChecks(); }},
        {{u"babysit-detail-label-reason"_s},
         [](Sample &) { return Prompts::babysitDetailLabelReason(); }},
        {{u"babysit-detail-label-checks"_s},
         [](Sample &) { return Prompts::babysitDetailLabelChecks(); }},
        {{u"babysit-ci-failed"_s},
         [](Sample &s) { return Prompts::babysitCiFailed(s(u"checks")); }},
        {{u"babysit-merge-conflict"_s}, [](Sample &) { return Prompts::babysitMergeConflict(); }},
        {{u"babysit-behind-base"_s}, [](Sample &) { return Prompts::babysitBehindBase(); }},
        {{u"babysit-unstable-merge-state"_s},
         [](Sample &) { return Prompts::babysitUnstableMergeState(); }},
        {{u"babysit-not-mergeable"_s}, [](Sample &) { return Prompts::babysitNotMergeable(); }},
        {{u"babysit-blocked"_s}, [](Sample &) { return Prompts::babysitBlocked(); }},
        {{u"loop-memory-scheduled"_s},
         [](Sample &s) {
             return Prompts::loopMemoryScheduled(s(u"memory_path"), s(u"memory_contents"));
         }},
        {{u"loop-memory-follow-up"_s},
         [](Sample &s) {
             return Prompts::loopMemoryFollowUp(s(u"memory_path"), s(u"memory_contents"));
         }},
        {{u"loop-unattended"_s}, [](Sample &) { return Prompts::loopUnattended(); }},
        {{u"loop-run-summary"_s}, [](Sample &s) { return Prompts::loopRunSummary(s(u"heading")); }},
        {{u"loop-continuation"_s}, [](Sample &) { return Prompts::loopContinuation(); }},
        {{u"loop-new-session-note"_s}, [](Sample &) { return Prompts::loopNewSessionNote(); }},
        {{u"loop-saved-summary-lead"_s}, [](Sample &) { return Prompts::loopSavedSummaryLead(); }},
        {{u"loop-no-saved-summary"_s}, [](Sample &) { return Prompts::loopNoSavedSummary(); }},
        {{u"loop-destination-new-simulator"_s},
         [](Sample &s) {
             return Prompts::loopDestinationNewSimulator(s(u"device"), s(u"runtime"));
         }},
        {{u"crowd-agent-charter"_s},
         [](Sample &s) {
             return Prompts::crowdAgentCharter(s(u"agents"), s(u"outcome"), s(u"artifacts_path"));
         }},
        {{u"crowd-pod-outcome"_s},
         [](Sample &s) {
             return Prompts::crowdPodOutcome(s(u"outcome"), s(u"integration_branch"),
                                             s(u"integration_path"));
         }},
        {{u"crowd-user-message-wake"_s}, [](Sample &) { return Prompts::crowdUserMessageWake(); }},
        {{u"crowd-peer-message-wake"_s}, [](Sample &) { return Prompts::crowdPeerMessageWake(); }},
        {{u"crowd-validation-repair"_s}, [](Sample &) { return Prompts::crowdValidationRepair(); }},
        {{u"crowd-agent-name"_s}, [](Sample &) { return Prompts::crowdAgentName(); }},
        {{u"handoff-seed"_s},
         [](Sample &s) {
             return Prompts::handoffSeed(s(u"source_agent"), s(u"target_agent"), s(u"model"),
                                         s(u"worktree_path"), s(u"message_count"),
                                         s(u"transcript_path"), s(u"capsule_markdown"));
         }},
        {{u"handoff-acknowledgement"_s},
         [](Sample &s) { return Prompts::handoffAcknowledgement(s(u"transcript_path")); }},
        {{u"seeded-transcript-primer"_s},
         [](Sample &s) { return Prompts::seededTranscriptPrimer(s(u"transcript")); }},
        {{u"pr-description-system"_s},
         [](Sample &s) {
             return Prompts::prDescriptionSystem(s(u"title_template"), s(u"description_template"),
                                                 s(u"base_branch"));
         }},
        {{u"utility-repository-context"_s},
         [](Sample &s) {
             return Prompts::utilityRepositoryContext(s(u"instruction"), s(u"repository_path"));
         }},
        {{u"commit-generation-kickoff"_s},
         [](Sample &s) { return Prompts::commitGenerationKickoff(s(u"repository_path")); }},
        {{u"pr-description-generation-kickoff"_s},
         [](Sample &s) { return Prompts::prDescriptionGenerationKickoff(s(u"repository_path")); }},
        {{u"conversation-title"_s},
         [](Sample &s) { return Prompts::conversationTitle(s(u"message")); }},
        {{u"conversation-title-refresh"_s},
         [](Sample &s) {
             return Prompts::conversationTitleRefresh(s(u"current_title"), s(u"message"),
                                                      s(u"recent_messages"), s(u"assistant_reply"));
         }},
        {{u"tool-result-unknown-session"_s},
         [](Sample &) { return Prompts::toolResultUnknownSession(); }},
        {{u"tool-result-unavailable"_s}, [](Sample &) { return Prompts::toolResultUnavailable(); }},
        {{u"tool-result-question-barrier"_s},
         [](Sample &) { return Prompts::toolResultQuestionBarrier(); }},
        {{u"tool-result-loop-input-required"_s},
         [](Sample &) { return Prompts::toolResultLoopInputRequired(); }},
        {{u"tool-result-unattended-worktree-change"_s},
         [](Sample &) { return Prompts::toolResultUnattendedWorktreeChange(); }},
        {{u"tool-result-unattended-loop-change"_s},
         [](Sample &) { return Prompts::toolResultUnattendedLoopChange(); }},
        {{u"tool-result-unknown-tool"_s},
         [](Sample &s) { return Prompts::toolResultUnknownTool(s(u"tool_name")); }},
        {{u"dynamic-tool-call-unavailable"_s},
         [](Sample &) { return Prompts::dynamicToolCallUnavailable(); }},
        {{u"mcp-bridge-structured-result"_s},
         [](Sample &s) { return Prompts::mcpBridgeStructuredResult(s(u"json")); }},
        {{u"mcp-bridge-tool-unavailable"_s},
         [](Sample &s) { return Prompts::mcpBridgeToolUnavailable(s(u"name")); }},
        {{u"tool-result-tasks-updated"_s},
         [](Sample &s) {
             return Prompts::toolResultTasksUpdated(s(u"count"), s(u"plural_suffix"));
         }},
        {{u"tool-result-notify-accepted"_s},
         [](Sample &) { return Prompts::toolResultNotifyAccepted(); }},
        {{u"tool-result-notify-suppressed"_s},
         [](Sample &) { return Prompts::toolResultNotifySuppressed(); }},
        {{u"tool-result-notify-cancelled"_s},
         [](Sample &) { return Prompts::toolResultNotifyCancelled(); }},
        {{u"tool-result-notify-delivery-failed"_s},
         [](Sample &) { return Prompts::toolResultNotifyDeliveryFailed(); }},
        {{u"tool-result-notify-permission-denied"_s},
         [](Sample &) { return Prompts::toolResultNotifyPermissionDenied(); }},
        {{u"tool-result-notify-permission-request-failed"_s},
         [](Sample &) { return Prompts::toolResultNotifyPermissionRequestFailed(); }},
        {{u"tool-result-notify-not-accepted"_s},
         [](Sample &) { return Prompts::toolResultNotifyNotAccepted(); }},
        {{u"tool-result-notify-invalid-content"_s},
         [](Sample &) { return Prompts::toolResultNotifyInvalidContent(); }},
        {{u"tool-result-notify-disabled"_s},
         [](Sample &) { return Prompts::toolResultNotifyDisabled(); }},
        {{u"tool-result-plan-approved"_s},
         [](Sample &) { return Prompts::toolResultPlanApproved(); }},
        {{u"tool-result-plan-changes-requested"_s},
         [](Sample &s) { return Prompts::toolResultPlanChangesRequested(s(u"feedback")); }},
        {{u"tool-result-plan-rejected"_s},
         [](Sample &) { return Prompts::toolResultPlanRejected(); }},
        {{u"tool-result-plan-review-ended"_s},
         [](Sample &) { return Prompts::toolResultPlanReviewEnded(); }},
        {{u"tool-result-plan-open-for-preview"_s},
         [](Sample &) { return Prompts::toolResultPlanOpenForPreview(); }},
        {{u"tool-result-plan-sent-to-code"_s},
         [](Sample &) { return Prompts::toolResultPlanSentToCode(); }},
        {{u"tool-result-plan-mode-submission"_s},
         [](Sample &) { return Prompts::toolResultPlanModeSubmission(); }},
        {{u"tool-result-question-unanswered"_s},
         [](Sample &) { return Prompts::toolResultQuestionUnanswered(); }},
        {{u"tool-result-question-incomplete"_s},
         [](Sample &) { return Prompts::toolResultQuestionIncomplete(); }},
        {{u"tool-result-question-answered"_s},
         [](Sample &s) { return Prompts::toolResultQuestionAnswered(s(u"lines")); }},
        {{u"tool-result-handoff-not-registered"_s},
         [](Sample &) { return Prompts::toolResultHandoffNotRegistered(); }},
        {{u"tool-result-handoff-unknown-mode"_s},
         [](Sample &s) { return Prompts::toolResultHandoffUnknownMode(s(u"mode")); }},
        {{u"tool-result-worktree-current-not-found"_s},
         [](Sample &) { return Prompts::toolResultWorktreeCurrentNotFound(); }},
        {{u"tool-result-worktrees-list"_s},
         [](Sample &s) { return Prompts::toolResultWorktreesList(s(u"lines")); }},
        {{u"tool-result-worktree-not-git"_s},
         [](Sample &) { return Prompts::toolResultWorktreeNotGit(); }},
        {{u"tool-result-worktree-already-creating"_s},
         [](Sample &) { return Prompts::toolResultWorktreeAlreadyCreating(); }},
        {{u"tool-result-worktree-create-failed"_s},
         [](Sample &) { return Prompts::toolResultWorktreeCreateFailed(); }},
        {{u"tool-result-worktree-created"_s},
         [](Sample &s) {
             return Prompts::toolResultWorktreeCreated(s(u"branch"), s(u"path"),
                                                       s(u"current_path"));
         }},
        {{u"tool-result-worktree-target-not-found"_s},
         [](Sample &) { return Prompts::toolResultWorktreeTargetNotFound(); }},
        {{u"tool-result-worktree-ambiguous"_s},
         [](Sample &s) { return Prompts::toolResultWorktreeAmbiguous(s(u"count"), s(u"branch")); }},
        {{u"tool-result-worktree-refuse-current"_s},
         [](Sample &) { return Prompts::toolResultWorktreeRefuseCurrent(); }},
        {{u"tool-result-worktree-refuse-main"_s},
         [](Sample &) { return Prompts::toolResultWorktreeRefuseMain(); }},
        {{u"tool-result-worktree-refuse-blocked"_s},
         [](Sample &s) {
             return Prompts::toolResultWorktreeRefuseBlocked(s(u"path"), s(u"blockers"));
         }},
        {{u"tool-result-worktree-delete-incomplete"_s},
         [](Sample &s) { return Prompts::toolResultWorktreeDeleteIncomplete(s(u"path")); }},
        {{u"tool-result-worktree-deleted"_s},
         [](Sample &s) { return Prompts::toolResultWorktreeDeleted(s(u"path")); }},
        {{u"tool-result-loops-list"_s},
         [](Sample &s) { return Prompts::toolResultLoopsList(s(u"json")); }},
        {{u"tool-result-loop-created"_s},
         [](Sample &s) {
             return Prompts::toolResultLoopCreated(s(u"name"), s(u"id"), s(u"next_run"));
         }},
        {{u"tool-result-loop-edited"_s},
         [](Sample &s) {
             return Prompts::toolResultLoopEdited(s(u"name"), s(u"id"), s(u"next_run"));
         }},
        {{u"tool-result-loop-deleted"_s},
         [](Sample &s) { return Prompts::toolResultLoopDeleted(s(u"name")); }},
        {{u"tool-result-loop-delete-incomplete"_s},
         [](Sample &s) {
             return Prompts::toolResultLoopDeleteIncomplete(s(u"name"), s(u"detail"));
         }},
        {{u"tool-result-loop-paused"_s},
         [](Sample &s) { return Prompts::toolResultLoopPaused(s(u"name")); }},
        {{u"tool-result-loop-resumed"_s},
         [](Sample &s) { return Prompts::toolResultLoopResumed(s(u"name"), s(u"next_run")); }},
        {{u"tool-result-loop-run-started"_s},
         [](Sample &s) { return Prompts::toolResultLoopRunStarted(s(u"name")); }},
        {{u"tool-result-loop-not-found"_s},
         [](Sample &s) { return Prompts::toolResultLoopNotFound(s(u"id")); }},
        {{u"tool-result-loop-project-unavailable"_s},
         [](Sample &) { return Prompts::toolResultLoopProjectUnavailable(); }},
        {{u"tool-result-loop-invalid"_s},
         [](Sample &s) { return Prompts::toolResultLoopInvalid(s(u"reason")); }},
        {{u"tool-result-loop-unknown-agent"_s},
         [](Sample &s) { return Prompts::toolResultLoopUnknownAgent(s(u"agent"), s(u"agents")); }},
        {{u"tool-result-loop-unknown-model"_s},
         [](Sample &s) {
             return Prompts::toolResultLoopUnknownModel(s(u"agent"), s(u"model"), s(u"models"));
         }},
        {{u"tool-result-loop-unknown-effort"_s},
         [](Sample &s) {
             return Prompts::toolResultLoopUnknownEffort(s(u"effort"), s(u"efforts"));
         }},
        {{u"tool-result-loop-effort-unsupported"_s},
         [](Sample &) { return Prompts::toolResultLoopEffortUnsupported(); }},
        {{u"tool-result-loop-full-access-denied"_s},
         [](Sample &) { return Prompts::toolResultLoopFullAccessDenied(); }},
        {{u"tool-result-loop-full-access-locked"_s},
         [](Sample &) { return Prompts::toolResultLoopFullAccessLocked(); }},
        {{u"tool-result-loop-limit-reached"_s},
         [](Sample &s) { return Prompts::toolResultLoopLimitReached(s(u"limit")); }},
        {{u"tool-result-loop-unknown-destination"_s},
         [](Sample &s) {
             return Prompts::toolResultLoopUnknownDestination(s(u"destination"),
                                                              s(u"destinations"));
         }},
        {{u"tool-result-loop-invalid-time-zone"_s},
         [](Sample &s) { return Prompts::toolResultLoopInvalidTimeZone(s(u"time_zone")); }},
        {{u"tool-result-loop-failed"_s},
         [](Sample &s) { return Prompts::toolResultLoopFailed(s(u"detail")); }},
        {{u"plan-implementation"_s, u"plan-implementation-notes"_s},
         [](Sample &s) {
             return Prompts::planImplementation(s(u"plan_path"), s(u"implementation_notes"));
         }},
        {{u"commit-system"_s, u"commit-template-appendix"_s},
         [](Sample &s) {
             return Prompts::commitSystem({s(u"title_template"), s(u"description_template")});
         }},
        {{u"codex-commit"_s, u"commit-template-appendix"_s},
         [](Sample &s) {
             return Prompts::codexCommit({s(u"title_template"), s(u"description_template")});
         }},
    };
}

static QStringList applicationTemplateNames()
{
    QStringList names;
    QDirIterator it(u":/prompts"_s, QDir::Files);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).completeBaseName();
        if (!name.startsWith(u"fixture-"))
            names.append(name);
    }
    names.sort();
    return names;
}

// Every accessor renders its template without a log entry, uses every value it passes and
// leaves no placeholder of its own unfilled; and every template has an accessor.
TEST(Prompts, EveryAccessorRendersCleanly)
{
    // Catalog documents keep the placeholders that their own readers fill.
    const QSet<QString> catalogs{u"mcp-tool-prompts"_s, u"agent-live-check-prompts"_s,
                                 u"engineering-standards"_s, u"validation-preferences"_s};
    // Filled later by the agent store from live project context.
    const QSet<QString> deferred{u"{worktree_path}"_s, u"{branch}"_s, u"{kestrune_config}"_s,
                                 u"{kestrune_status}"_s};
    const QRegularExpression placeholder(u"\\{[a-z]+(_[a-z]+)*\\}"_s);
    QSet<QString> reached;
    for (const Accessor &accessor : accessors()) {
        const QString name = accessor.templates.first();
        PromptLogCapture log;
        Sample sample;
        const QString text = accessor.render(sample);
        EXPECT_TRUE(log.entries().isEmpty())
            << name.toStdString() << ": " << log.entries().join(u'\n').toStdString();
        EXPECT_FALSE(text.trimmed().isEmpty()) << name.toStdString();
        for (const QString &value : sample.values)
            EXPECT_TRUE(text.contains(value))
                << name.toStdString() << " does not use " << value.toStdString();
        for (const auto &match :
             placeholder.globalMatch(catalogs.contains(name) ? QString() : text)) {
            EXPECT_TRUE(name == u"agent-system" && deferred.contains(match.captured()))
                << name.toStdString() << " leaves " << match.captured().toStdString();
        }
        for (const QString &covered : accessor.templates)
            reached.insert(covered);
    }
    QStringList unreached;
    for (const QString &name : applicationTemplateNames()) {
        if (!reached.contains(name))
            unreached.append(name);
    }
    EXPECT_TRUE(unreached.isEmpty())
        << "templates without an accessor: " << unreached.join(u", ").toStdString();
}

TEST(Prompts, DeferredSystemPromptPlaceholdersSurvive)
{
    const QString system = Prompts::agentSystem();
    for (const char16_t *name :
         {u"{worktree_path}", u"{branch}", u"{kestrune_config}", u"{kestrune_status}"})
        EXPECT_TRUE(system.contains(QStringView(name))) << QString::fromUtf16(name).toStdString();
}

TEST(Prompts, CommitPromptsAppendTheUsersTemplates)
{
    const QString base = PromptStore::render(u"commit-system"_s);
    EXPECT_EQ(Prompts::commitSystem(CommitMessageTemplate::none()), base);
    EXPECT_EQ(Prompts::codexCommit({u" "_s, u"\n"_s}), PromptStore::render(u"codex-commit"_s));

    const QString appendix = *PromptStore::renderChecked(
        u"commit-template-appendix"_s,
        {{u"title_template"_s, u"[title]"_s}, {u"description_template"_s, u"Why: {why}"_s}});
    EXPECT_EQ(Prompts::commitSystem({u"   "_s, u" Why: {why} "_s}), base + u"\n\n"_s + appendix);
}

TEST(Prompts, PlanImplementationPutsNotesFirst)
{
    const QString plan = *PromptStore::renderChecked(u"plan-implementation"_s,
                                                     {{u"plan_path"_s, u"/p/plan.md"_s}});
    EXPECT_EQ(Prompts::planImplementation(u"/p/plan.md"_s, u" \n\t\n"_s), plan);
    EXPECT_EQ(Prompts::planImplementation(u"/p/plan.md"_s, QString()), plan);

    const QString notes = *PromptStore::renderChecked(
        u"plan-implementation-notes"_s, {{u"implementation_notes"_s, u"Keep {it} small"_s}});
    EXPECT_EQ(Prompts::planImplementation(u"/p/plan.md"_s, u"\n Keep {it} small \n"_s),
              notes + u"\n\n"_s + plan);
}

static QJsonObject catalog(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_TRUE(document.isObject());
    return document.object();
}

// Checks that `document` holds exactly `keys`, each with a non-blank text.
static void expectKeys(const QJsonObject &document, const QStringList &keys)
{
    for (const QString &key : keys) {
        const QJsonValue value = document.value(key);
        EXPECT_TRUE(value.isString() && !value.toString().trimmed().isEmpty()) << key.toStdString();
    }
    for (const QString &key : document.keys())
        EXPECT_TRUE(keys.contains(key)) << "unexpected key " << key.toStdString();
}

TEST(Prompts, ToolTextCatalogHoldsEveryKeyWithItsPlaceholders)
{
    // The tool-text keys in declaration order, with the placeholders each text must carry.
    const std::vector<std::pair<const char *, QStringList>> keys = {
        {"ask_user.tool.description", {}},
        {"ask_user.option.label.description", {}},
        {"ask_user.option.description.description", {}},
        {"ask_user.question.description", {}},
        {"ask_user.header.description", {}},
        {"ask_user.options.description", {}},
        {"ask_user.multi_select.description", {}},
        {"ask_user.questions.description", {}},
        {"notify.tool.description", {}},
        {"notify.title.description", {}},
        {"notify.text.description", {}},
        {"update_tasks.tool.description", {}},
        {"update_tasks.tasks.description", {}},
        {"update_tasks.title.description", {}},
        {"update_tasks.status.description", {}},
        {"plan.tool.description", {}},
        {"plan.markdown.description", {}},
        {"plan.title.description", {}},
        {"plan.tldr.description", {}},
        {"handoff_context.tool.description", {}},
        {"handoff_context.mode.description", {}},
        {"handoff_context.count.description", {}},
        {"handoff_context.file.description", {}},
        {"handoff_context.phrase.description", {}},
        {"handoff_context.max_characters.description", {}},
        {"worktree_list.tool.description", {}},
        {"worktree_create.tool.description", {}},
        {"worktree_create.branch_name.description", {}},
        {"worktree_create.base_ref.description", {}},
        {"worktree_create.display_name.description", {}},
        {"worktree_create.primary_agent.description", {}},
        {"worktree_delete.tool.description", {}},
        {"worktree_delete.path.description", {}},
        {"worktree_delete.branch_name.description", {}},
        {"worktree_delete.delete_branch.description", {}},
        {"worktree_delete.force.description", {}},
        {"server.instructions", {}},
        {"crowd_board.tool.description", {}},
        {"ask_user.error.questions_required", {}},
        {"ask_user.error.question_required", {}},
        {"ask_user.error.too_few_options", {"minimum", "question", "count"}},
        {"ask_user.error.malformed_question", {}},
        {"ask_user.error.duplicate_question", {"question"}},
        {"ask_user.error.duplicate_option", {"question"}},
        {"update_tasks.error.tasks_required", {}},
        {"update_tasks.error.unreadable_titles", {"count", "title_keys"}},
        {"update_tasks.result.cleared", {}},
        {"update_tasks.result.all_completed", {}},
        {"update_tasks.result.continue", {}},
        {"notify.error.invalid_arguments",
         {"minimum_length", "maximum_title_length", "maximum_text_length"}},
        {"plan.error.markdown_required", {}},
        {"handoff_context.error.mode_required", {}},
        {"worktree_create.error.branch_name_required", {}},
        {"worktree_delete.error.target_required", {}},
        {"crowd_board.error.operation_invalid", {}},
        {"crowd_board.error.submission_version_invalid", {}},
        {"crowd_board.error.round_invalid", {}},
        {"crowd_board.error.cursor_invalid", {}},
        {"crowd_board.error.field_required", {"name", "field"}},
        {"crowd.error.unknown_agent", {"id"}},
        {"crowd.error.unknown_task", {"id"}},
        {"crowd.error.coordination_pending", {}},
        {"crowd.error.already_claimed", {"owner"}},
        {"crowd.error.not_task_owner", {"owner"}},
        {"crowd.error.task_already_done", {}},
        {"crowd.error.task_not_ready_for_review", {}},
        {"crowd.error.task_owner_cannot_review", {}},
        {"crowd.error.user_response_not_owned", {"responder"}},
        {"crowd.error.user_response_already_sent", {}},
        {"crowd.error.direct_user_response_unavailable", {}},
        {"crowd.error.stale_submission_review", {"actual", "expected"}},
        {"crowd.error.stale_user_response", {"actual"}},
        {"crowd.error.publication_task_not_claimed", {}},
        {"crowd.error.unfinished_tasks", {}},
        {"crowd.error.invalid_phase_transition", {"from", "next", "to"}},
        {"crowd.error.pod_complete", {}},
        {"crowd.error.phase_requirements_not_met", {"phase"}},
        {"crowd.error.operation_unavailable", {"phase"}},
        {"crowd.error.unsupported_state_version", {"version"}},
        {"crowd.status.unknown_agent", {}},
        {"crowd.status.no_updates", {}},
        {"crowd.status.updates_available", {}},
        {"crowd.status.synchronized", {}},
        {"crowd.status.task_added", {}},
        {"crowd.status.task_claimed", {}},
        {"crowd.status.task_submitted", {}},
        {"crowd.status.review_approved", {}},
        {"crowd.status.task_reopened", {}},
        {"crowd.status.message_posted", {}},
        {"crowd.status.user_response_sent", {}},
        {"crowd.status.output_published", {}},
        {"crowd.status.completion_recorded", {}},
        {"crowd.status.phase_advanced", {}},
        {"loop_list.tool.description", {}},
        {"loop_create.tool.description", {}},
        {"loop_edit.tool.description", {}},
        {"loop_delete.tool.description", {}},
        {"loop_control.tool.description", {}},
        {"loop_create.name.description", {}},
        {"loop_create.prompt.description", {}},
        {"loop_create.schedule.description", {}},
        {"loop_create.schedule.frequency.description", {}},
        {"loop_create.schedule.time.description", {}},
        {"loop_create.schedule.weekday.description", {}},
        {"loop_create.schedule.start_date.description", {}},
        {"loop_create.schedule.interval_count.description", {}},
        {"loop_create.schedule.interval_unit.description", {}},
        {"loop_create.schedule.time_zone.description", {}},
        {"loop_create.agent.description", {}},
        {"loop_create.model.description", {}},
        {"loop_create.effort.description", {}},
        {"loop_create.permission.description", {}},
        {"loop_create.source_branch.description", {}},
        {"loop_create.destination.description", {}},
        {"loop_create.self_improving.description", {}},
        {"loop_edit.loop_id.description", {}},
        {"loop_edit.name.description", {}},
        {"loop_edit.prompt.description", {}},
        {"loop_edit.schedule.description", {}},
        {"loop_edit.schedule.frequency.description", {}},
        {"loop_edit.schedule.time.description", {}},
        {"loop_edit.schedule.weekday.description", {}},
        {"loop_edit.schedule.start_date.description", {}},
        {"loop_edit.schedule.interval_count.description", {}},
        {"loop_edit.schedule.interval_unit.description", {}},
        {"loop_edit.schedule.time_zone.description", {}},
        {"loop_edit.agent.description", {}},
        {"loop_edit.model.description", {}},
        {"loop_edit.effort.description", {}},
        {"loop_edit.permission.description", {}},
        {"loop_edit.source_branch.description", {}},
        {"loop_edit.destination.description", {}},
        {"loop_edit.self_improving.description", {}},
        {"loop_delete.loop_id.description", {}},
        {"loop_control.loop_id.description", {}},
        {"loop_control.action.description", {}},
        {"loop.error.name_required", {"tool"}},
        {"loop.error.name_invalid", {"tool", "max"}},
        {"loop.error.prompt_too_long", {"tool", "max"}},
        {"loop.error.schedule_field_not_applicable", {"tool", "field", "frequency"}},
        {"loop.error.prompt_required", {"tool"}},
        {"loop.error.schedule_required", {"tool"}},
        {"loop.error.schedule_invalid", {"tool"}},
        {"loop.error.invalid_enum", {"tool", "argument", "value", "allowed"}},
        {"loop.error.invalid_time", {"tool", "value"}},
        {"loop.error.invalid_date", {"tool", "value"}},
        {"loop.error.custom_interval_required", {"tool"}},
        {"loop.error.loop_id_required", {"tool"}},
        {"loop.error.invalid_loop_id", {"tool", "value"}},
        {"loop.error.action_required", {"tool"}},
        {"loop.error.no_changes", {"tool"}},
        {"loop.error.invalid_type", {"tool", "argument", "expected"}},
    };
    ASSERT_EQ(keys.size(), 152u);
    const QJsonObject document = catalog(Prompts::mcpToolPrompts());
    QStringList names;
    for (const auto &[key, placeholders] : keys) {
        names.append(QString::fromUtf8(key));
        for (const QString &name : placeholders) {
            EXPECT_TRUE(
                document.value(QString::fromUtf8(key)).toString().contains(u'{' + name + u'}'))
                << key << " lacks {" << name.toStdString() << "}";
        }
    }
    expectKeys(document, names);
}

TEST(Prompts, StandardsValidationAndLiveCheckCatalogsAreComplete)
{
    expectKeys(catalog(Prompts::engineeringStandards()),
               {u"process.tdd"_s,
                u"process.stay-in-scope"_s,
                u"process.debug-by-evidence"_s,
                u"process.completion-reports"_s,
                u"craft.comments-explain-why"_s,
                u"craft.test-behavior-not-implementation"_s,
                u"craft.no-duplication"_s,
                u"craft.refactor-safely"_s,
                u"craft.new-dependency-review"_s,
                u"architecture.module-boundaries"_s,
                u"architecture.composition-root"_s,
                u"architecture.incremental-ratchet"_s,
                u"collaboration.git-hygiene"_s,
                u"collaboration.pull-requests"_s,
                u"collaboration.documentation-updates"_s,
                u"collaboration.no-agent-attribution"_s,
                u"swift.protocols-as-boundaries"_s,
                u"swift.state-ownership"_s,
                u"swift.type-and-api-design"_s,
                u"swift.typography-strings"_s,
                u"swift.crash-safety"_s,
                u"swift.memory-and-lifetime"_s,
                u"swift.sensitive-data"_s,
                u"swift.testing-contract"_s});

    QStringList validation{u"heading"_s, u"invariants"_s, u"preset.custom"_s};
    const std::pair<const char16_t *, QStringList> choices[] = {
        {u"preset.", {u"lean"_s, u"balanced"_s, u"thorough"_s}},
        {u"runtime.", {u"onlyWhenNecessary"_s, u"changedFeatures"_s, u"extendedChecks"_s}},
        {u"screenshots.", {u"never"_s, u"whenNecessary"_s, u"always"_s}},
        {u"recordings.", {u"never"_s, u"whenNecessary"_s, u"always"_s}},
        {u"targets.", {u"savedTargetOnly"_s, u"whenNecessary"_s, u"multipleTargets"_s}},
        {u"report.", {u"brief"_s, u"standard"_s, u"detailed"_s}},
    };
    for (const auto &[prefix, values] : choices) {
        for (const QString &value : values)
            validation.append(QString::fromUtf16(prefix) + value);
    }
    expectKeys(catalog(Prompts::validationPreferences()), validation);

    const QStringList liveChecks{
        u"basic"_s,
        u"app_hosted_target_selection"_s,
        u"codex_dynamic_tools"_s,
        u"question_wait_barrier"_s,
        u"question_wait_direct_mcp_route"_s,
        u"question_wait_bootstrapped_direct_mcp"_s,
        u"question_wait_cursor_cli_route"_s,
        u"cursor_kestrune_ask_user_step"_s,
        u"cursor_kestrune_plan_step"_s,
        u"codex_kestrune_tools"_s,
        u"codex_multi_agent_v2_lifecycle"_s,
        u"codex_kestrune_update_tasks_step"_s,
        u"codex_kestrune_ask_user_step"_s,
        u"codex_kestrune_plan_step"_s,
        u"codex_kestrune_ask_user_bootstrap_step"_s,
        u"codex_kestrune_plan_bootstrap_step"_s,
        u"codex_kestrune_handoff_context_step"_s,
        u"codex_kestrune_worktree_list_step"_s,
        u"codex_skip_permissions"_s,
        u"codex_skip_permissions_field_task"_s,
        u"codex_reasoning_tool_alternation"_s,
        u"claude_kestrune_tools"_s,
        u"claude_subagent_activity"_s,
        u"opencode_kestrune_tools"_s,
        u"pod_collaboration_mindset"_s,
        u"pod_collaboration_revision"_s,
        u"cursor_kestrune_tools"_s,
        u"cursor_composer_stress"_s,
        u"worktree_tool_lifecycle"_s,
        u"task_management_lifecycle"_s,
        u"implicit_task_management_lifecycle"_s,
        u"acp_steering_start"_s,
        u"acp_steering_follow_up"_s,
        u"tool_use"_s,
        u"permission_tool"_s,
        u"cancellation_probe"_s,
        u"rapid_reconfigure"_s,
        u"long_running"_s,
        u"plan_finish"_s,
        u"plan_approval"_s,
        u"user_input"_s,
        u"claude_plan_ready_question_barrier"_s,
        u"probe_ok"_s,
        u"probe_plan_markdown_required"_s,
        u"probe_unknown_task"_s,
        u"probe_task_claim_recorded"_s,
        u"probe_read_claim_only"_s,
        u"probe_board_updates_synchronized"_s,
        u"probe_task_not_added"_s,
        u"probe_task_not_claimed"_s,
        u"probe_task_not_submitted"_s,
        u"probe_task_not_reviewed"_s,
        u"probe_lifecycle_only"_s,
        u"probe_board_state_synchronized"_s,
        u"probe_board_updates_available"_s,
        u"probe_board_mutation_recorded"_s,
        u"probe_question_unanswered"_s,
        u"probe_task_list_updated"_s,
        u"probe_plan_approved"_s,
        u"probe_plan_tool_description"_s,
        u"probe_progress_description_integration"_s,
        u"probe_progress_description_blocking"_s,
        u"probe_question_answered"_s,
        u"probe_handoff_retrieved"_s,
        u"probe_worktrees_list"_s,
        u"probe_worktree_created"_s,
        u"probe_worktree_deleted"_s,
        u"probe_unknown_tool"_s,
        u"probe_plan_ready_result"_s,
        u"typed_crowd_board"_s,
        u"codex_two_worker_author"_s,
        u"codex_two_worker_worker"_s,
        u"codex_two_worker_reviewer"_s,
        u"cursor_kestrune_update_tasks_step"_s,
        u"cursor_kestrune_handoff_context_step"_s,
        u"cursor_kestrune_worktree_list_step"_s,
    };
    ASSERT_EQ(liveChecks.size(), 76);
    expectKeys(catalog(Prompts::agentLiveCheckPrompts()), liveChecks);
}
