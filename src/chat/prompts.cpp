#include "chat/prompts.h"

#include "chat/promptstore.h"

using namespace Qt::StringLiterals;

namespace kestrune::Prompts {

static QString withCommitTemplate(const QString &base, const CommitMessageTemplate &commitTemplate)
{
    if (commitTemplate.isBlank())
        return base;
    return base + u"\n\n"_s
           + PromptStore::render(
               u"commit-template-appendix"_s,
               {{u"title_template"_s, commitTemplate.effectiveTitle()},
                {u"description_template"_s, commitTemplate.effectiveDescription()}});
}

// System prompt modules

QString agentSystem()
{
    return PromptStore::render(u"agent-system"_s);
}

QString agentSystemApple()
{
    return PromptStore::render(u"agent-system-apple"_s);
}

QString agentSystemGeneric()
{
    return PromptStore::render(u"agent-system-generic"_s);
}

QString dedicatedPlanSession()
{
    return PromptStore::render(u"dedicated-plan-session"_s);
}

QString dedicatedPlanSessionApple()
{
    return PromptStore::render(u"dedicated-plan-session-apple"_s);
}

QString dedicatedPlanSessionGeneric()
{
    return PromptStore::render(u"dedicated-plan-session-generic"_s);
}

QString claudeAppendix()
{
    return PromptStore::render(u"claude-appendix"_s);
}

QString codexAppendix()
{
    return PromptStore::render(u"codex-appendix"_s);
}

QString cursorAppendix()
{
    return PromptStore::render(u"cursor-appendix"_s);
}

QString opencodeAppendix()
{
    return PromptStore::render(u"opencode-appendix"_s);
}

QString agentNotifications()
{
    return PromptStore::render(u"agent-notifications"_s);
}

QString notificationsStateAuthorized()
{
    return PromptStore::render(u"notifications-state-authorized"_s);
}

QString notificationsStateDenied()
{
    return PromptStore::render(u"notifications-state-denied"_s);
}

QString notificationsStateUndecided()
{
    return PromptStore::render(u"notifications-state-undecided"_s);
}

QString claudeNotifications()
{
    return PromptStore::render(u"claude-notifications"_s);
}

QString codexNotifications()
{
    return PromptStore::render(u"codex-notifications"_s);
}

QString cursorNotifications()
{
    return PromptStore::render(u"cursor-notifications"_s);
}

QString opencodeNotifications()
{
    return PromptStore::render(u"opencode-notifications"_s);
}

QString agentLoops()
{
    return PromptStore::render(u"agent-loops"_s);
}

QString loadedPlan(const QString &plan)
{
    return PromptStore::render(u"loaded-plan"_s, {{u"plan"_s, plan}});
}

QString previousHandoff(const QString &handoff)
{
    return PromptStore::render(u"previous-handoff"_s, {{u"handoff"_s, handoff}});
}

QString seededTranscript(const QString &transcript)
{
    return PromptStore::render(u"seeded-transcript"_s, {{u"transcript"_s, transcript}});
}

QString acpSystemBoundary()
{
    return PromptStore::render(u"acp-system-boundary"_s);
}

QString acpProviderValidation()
{
    return PromptStore::render(u"acp-provider-validation"_s);
}

QString openCodeMandatoryTaskLifecycleReminder()
{
    return PromptStore::render(u"opencode-mandatory-task-lifecycle-reminder"_s);
}

QString openCodeTaskLifecycleReminder()
{
    return PromptStore::render(u"opencode-task-lifecycle-reminder"_s);
}

QString warmUtilitySystem()
{
    return PromptStore::render(u"warm-utility-system"_s);
}

// Catalog documents: JSON bodies that other parts parse

QString engineeringStandards()
{
    return PromptStore::render(u"engineering-standards"_s);
}

QString validationPreferences()
{
    return PromptStore::render(u"validation-preferences"_s);
}

QString mcpToolPrompts()
{
    return PromptStore::render(u"mcp-tool-prompts"_s);
}

QString agentLiveCheckPrompts()
{
    return PromptStore::render(u"agent-live-check-prompts"_s);
}

QString engineeringStandardsBlock(const QString &bodies)
{
    return PromptStore::render(u"engineering-standards-block"_s, {{u"bodies"_s, bodies}});
}

// Session context

QString sessionContext(const QString &lines)
{
    return PromptStore::render(u"session-context"_s, {{u"lines"_s, lines}});
}

QString sessionContextWorkingDirectory(const QString &worktreePath)
{
    return PromptStore::render(u"session-context-working-directory"_s,
                               {{u"worktree_path"_s, worktreePath}});
}

QString sessionContextBranch(const QString &branch)
{
    return PromptStore::render(u"session-context-branch"_s, {{u"branch"_s, branch}});
}

QString sessionContextConfig(const QString &config)
{
    return PromptStore::render(u"session-context-config"_s, {{u"config"_s, config}});
}

QString sessionContextStatus(const QString &status)
{
    return PromptStore::render(u"session-context-status"_s, {{u"status"_s, status}});
}

QString sessionContextCliPath()
{
    return PromptStore::render(u"session-context-cli-path"_s);
}

QString kestruneConfigMissing()
{
    return PromptStore::render(u"kestrune-config-missing"_s);
}

QString kestruneStatusUnavailable()
{
    return PromptStore::render(u"kestrune-status-unavailable"_s);
}

QString firstUserMessageContext(const QString &context, const QString &message)
{
    return PromptStore::render(u"first-user-message-context"_s,
                               {{u"context"_s, context}, {u"message"_s, message}});
}

QString attachmentPaths(const QString &paths, const QString &message)
{
    return PromptStore::render(u"attachment-paths"_s,
                               {{u"paths"_s, paths}, {u"message"_s, message}});
}

// Messages sent into a running chat, and the fix-it prompts

QString agentAutoContinue()
{
    return PromptStore::render(u"agent-auto-continue"_s);
}

QString stopBackgroundTasks(const QString &toolCalls)
{
    return PromptStore::render(u"stop-background-tasks"_s, {{u"tool_calls"_s, toolCalls}});
}

QString planRevisionDefault()
{
    return PromptStore::render(u"plan-revision-default"_s);
}

QString questionBarrierRecovery(const QString &answerLines)
{
    return PromptStore::render(u"question-barrier-recovery"_s, {{u"answer_lines"_s, answerLines}});
}

QString permissionDeniedDefault()
{
    return PromptStore::render(u"permission-denied-default"_s);
}

QString agentConfigChanged(const QString &current)
{
    return PromptStore::render(u"agent-config-changed"_s, {{u"current"_s, current}});
}

QString agentConfigCleared()
{
    return PromptStore::render(u"agent-config-cleared"_s);
}

QString agentConfigHidden(const QString &body)
{
    return PromptStore::render(u"agent-config-hidden"_s, {{u"body"_s, body}});
}

QString activePlanReference(const QString &path, const QString &status, const QString &timestamp)
{
    return PromptStore::render(
        u"active-plan-reference"_s,
        {{u"plan_path"_s, path}, {u"status"_s, status}, {u"timestamp"_s, timestamp}});
}

QString planStatusDrafting()
{
    return PromptStore::render(u"plan-status-drafting"_s);
}

QString planStatusApproved()
{
    return PromptStore::render(u"plan-status-approved"_s);
}

QString projectActionStarted(const QString &action)
{
    return PromptStore::render(u"project-action-started"_s, {{u"action"_s, action}});
}

QString projectActionBuildStarted()
{
    return PromptStore::render(u"project-action-build-started"_s);
}

QString projectActionRunStarted()
{
    return PromptStore::render(u"project-action-run-started"_s);
}

QString projectActionRunWithoutBuildingStarted()
{
    return PromptStore::render(u"project-action-run-without-building-started"_s);
}

QString projectActionTestStarted()
{
    return PromptStore::render(u"project-action-test-started"_s);
}

QString projectActionCleanStarted()
{
    return PromptStore::render(u"project-action-clean-started"_s);
}

QString projectActionOtherStarted()
{
    return PromptStore::render(u"project-action-other-started"_s);
}

QString projectActionStopped(const QString &action)
{
    return PromptStore::render(u"project-action-stopped"_s, {{u"action"_s, action}});
}

QString projectActionBuildStopped()
{
    return PromptStore::render(u"project-action-build-stopped"_s);
}

QString projectActionRunStopped()
{
    return PromptStore::render(u"project-action-run-stopped"_s);
}

QString projectActionTestStopped()
{
    return PromptStore::render(u"project-action-test-stopped"_s);
}

QString projectActionCleanStopped()
{
    return PromptStore::render(u"project-action-clean-stopped"_s);
}

QString projectActionOtherStopped()
{
    return PromptStore::render(u"project-action-other-stopped"_s);
}

QString planImplementation(const QString &planPath, const QString &implementationNotes)
{
    const QString implementation
        = PromptStore::render(u"plan-implementation"_s, {{u"plan_path"_s, planPath}});
    const QString notes = implementationNotes.trimmed();
    if (notes.isEmpty())
        return implementation;
    return PromptStore::render(u"plan-implementation-notes"_s, {{u"implementation_notes"_s, notes}})
           + u"\n\n"_s + implementation;
}

QString reviewComments(const QString &body)
{
    return PromptStore::render(u"review-comments"_s, {{u"body"_s, body}});
}

QString reviewCommentContext()
{
    return PromptStore::render(u"review-comment-context"_s);
}

QString fixSingleIssue(const QString &severity, const QString &displayLabel,
                       const QString &location, const QString &message)
{
    return PromptStore::render(u"fix-single-issue"_s, {{u"severity"_s, severity},
                                                       {u"display_label"_s, displayLabel},
                                                       {u"location"_s, location},
                                                       {u"message"_s, message}});
}

QString fixAllIssues(const QString &count, const QString &body)
{
    return PromptStore::render(u"all-issues"_s, {{u"count"_s, count}, {u"body"_s, body}});
}

QString fixTestFailure(const QString &testName, const QString &location, const QString &failureBody)
{
    return PromptStore::render(
        u"test-failure"_s,
        {{u"test_name"_s, testName}, {u"location"_s, location}, {u"failure_body"_s, failureBody}});
}

QString fixAllTestFailures(const QString &count, const QString &body)
{
    return PromptStore::render(u"all-test-failures"_s, {{u"count"_s, count}, {u"body"_s, body}});
}

QString testFailureNoMessage()
{
    return PromptStore::render(u"test-failure-no-message"_s);
}

QString babysitFix(const QString &intro, const QString &prNumber, const QString &failureSummary,
                   const QString &issueDetailLabel, const QString &issueDetail)
{
    return PromptStore::render(u"babysit-fix"_s, {{u"intro"_s, intro},
                                                  {u"pr_number"_s, prNumber},
                                                  {u"failure_summary"_s, failureSummary},
                                                  {u"issue_detail_label"_s, issueDetailLabel},
                                                  {u"issue_detail"_s, issueDetail}});
}

QString babysitIntroIssue()
{
    return PromptStore::render(u"babysit-intro-issue"_s);
}

QString babysitIntroFailingChecks()
{
    return PromptStore::render(u"babysit-intro-failing-checks"_s);
}

QString babysitDetailLabelReason()
{
    return PromptStore::render(u"babysit-detail-label-reason"_s);
}

QString babysitDetailLabelChecks()
{
    return PromptStore::render(u"babysit-detail-label-checks"_s);
}

QString babysitCiFailed(const QString &checks)
{
    return PromptStore::render(u"babysit-ci-failed"_s, {{u"checks"_s, checks}});
}

QString babysitMergeConflict()
{
    return PromptStore::render(u"babysit-merge-conflict"_s);
}

QString babysitBehindBase()
{
    return PromptStore::render(u"babysit-behind-base"_s);
}

QString babysitUnstableMergeState()
{
    return PromptStore::render(u"babysit-unstable-merge-state"_s);
}

QString babysitNotMergeable()
{
    return PromptStore::render(u"babysit-not-mergeable"_s);
}

QString babysitBlocked()
{
    return PromptStore::render(u"babysit-blocked"_s);
}

// Loops and Pods

QString loopMemoryScheduled(const QString &path, const QString &contents)
{
    return PromptStore::render(u"loop-memory-scheduled"_s,
                               {{u"memory_path"_s, path}, {u"memory_contents"_s, contents}});
}

QString loopMemoryFollowUp(const QString &path, const QString &contents)
{
    return PromptStore::render(u"loop-memory-follow-up"_s,
                               {{u"memory_path"_s, path}, {u"memory_contents"_s, contents}});
}

QString loopUnattended()
{
    return PromptStore::render(u"loop-unattended"_s);
}

QString loopRunSummary(const QString &heading)
{
    return PromptStore::render(u"loop-run-summary"_s, {{u"heading"_s, heading}});
}

QString loopContinuation()
{
    return PromptStore::render(u"loop-continuation"_s);
}

QString loopNewSessionNote()
{
    return PromptStore::render(u"loop-new-session-note"_s);
}

QString loopSavedSummaryLead()
{
    return PromptStore::render(u"loop-saved-summary-lead"_s);
}

QString loopNoSavedSummary()
{
    return PromptStore::render(u"loop-no-saved-summary"_s);
}

QString loopDestinationNewSimulator(const QString &device, const QString &runtime)
{
    return PromptStore::render(u"loop-destination-new-simulator"_s,
                               {{u"device"_s, device}, {u"runtime"_s, runtime}});
}

QString crowdAgentCharter(const QString &agents, const QString &outcome,
                          const QString &artifactsPath)
{
    return PromptStore::render(
        u"crowd-agent-charter"_s,
        {{u"agents"_s, agents}, {u"outcome"_s, outcome}, {u"artifacts_path"_s, artifactsPath}});
}

QString crowdPodOutcome(const QString &outcome, const QString &integrationBranch,
                        const QString &integrationPath)
{
    return PromptStore::render(u"crowd-pod-outcome"_s,
                               {{u"outcome"_s, outcome},
                                {u"integration_branch"_s, integrationBranch},
                                {u"integration_path"_s, integrationPath}});
}

QString crowdUserMessageWake()
{
    return PromptStore::render(u"crowd-user-message-wake"_s);
}

QString crowdPeerMessageWake()
{
    return PromptStore::render(u"crowd-peer-message-wake"_s);
}

QString crowdValidationRepair()
{
    return PromptStore::render(u"crowd-validation-repair"_s);
}

QString crowdAgentName()
{
    return PromptStore::render(u"crowd-agent-name"_s);
}

// Handoff, transcripts and one-shot utility turns

QString handoffSeed(const QString &sourceAgent, const QString &targetAgent, const QString &model,
                    const QString &worktreePath, const QString &messageCount,
                    const QString &transcriptPath, const QString &capsuleMarkdown)
{
    return PromptStore::render(u"handoff-seed"_s, {{u"source_agent"_s, sourceAgent},
                                                   {u"target_agent"_s, targetAgent},
                                                   {u"model"_s, model},
                                                   {u"worktree_path"_s, worktreePath},
                                                   {u"message_count"_s, messageCount},
                                                   {u"transcript_path"_s, transcriptPath},
                                                   {u"capsule_markdown"_s, capsuleMarkdown}});
}

QString handoffAcknowledgement(const QString &transcriptPath)
{
    return PromptStore::render(u"handoff-acknowledgement"_s,
                               {{u"transcript_path"_s, transcriptPath}});
}

QString seededTranscriptPrimer(const QString &transcript)
{
    return PromptStore::render(u"seeded-transcript-primer"_s, {{u"transcript"_s, transcript}});
}

QString commitSystem(const CommitMessageTemplate &commitTemplate)
{
    return withCommitTemplate(PromptStore::render(u"commit-system"_s), commitTemplate);
}

QString codexCommit(const CommitMessageTemplate &commitTemplate)
{
    return withCommitTemplate(PromptStore::render(u"codex-commit"_s), commitTemplate);
}

QString prDescriptionSystem(const QString &titleTemplate, const QString &descriptionTemplate,
                            const QString &baseBranch)
{
    return PromptStore::render(u"pr-description-system"_s,
                               {{u"title_template"_s, titleTemplate},
                                {u"description_template"_s, descriptionTemplate},
                                {u"base_branch"_s, baseBranch}});
}

QString utilityRepositoryContext(const QString &instruction, const QString &repositoryPath)
{
    return PromptStore::render(
        u"utility-repository-context"_s,
        {{u"instruction"_s, instruction}, {u"repository_path"_s, repositoryPath}});
}

QString commitGenerationKickoff(const QString &repositoryPath)
{
    return PromptStore::render(u"commit-generation-kickoff"_s,
                               {{u"repository_path"_s, repositoryPath}});
}

QString prDescriptionGenerationKickoff(const QString &repositoryPath)
{
    return PromptStore::render(u"pr-description-generation-kickoff"_s,
                               {{u"repository_path"_s, repositoryPath}});
}

QString conversationTitle(const QString &message)
{
    return PromptStore::render(u"conversation-title"_s, {{u"message"_s, message}});
}

QString conversationTitleRefresh(const QString &currentTitle, const QString &message,
                                 const QString &recentMessages, const QString &assistantReply)
{
    return PromptStore::render(u"conversation-title-refresh"_s,
                               {{u"current_title"_s, currentTitle},
                                {u"message"_s, message},
                                {u"recent_messages"_s, recentMessages},
                                {u"assistant_reply"_s, assistantReply}});
}

// Tool results: refusals and replies of the tool server for any tool

QString toolResultUnknownSession()
{
    return PromptStore::render(u"tool-result-unknown-session"_s);
}

QString toolResultUnavailable()
{
    return PromptStore::render(u"tool-result-unavailable"_s);
}

QString toolResultQuestionBarrier()
{
    return PromptStore::render(u"tool-result-question-barrier"_s);
}

QString toolResultLoopInputRequired()
{
    return PromptStore::render(u"tool-result-loop-input-required"_s);
}

QString toolResultUnattendedWorktreeChange()
{
    return PromptStore::render(u"tool-result-unattended-worktree-change"_s);
}

QString toolResultUnattendedLoopChange()
{
    return PromptStore::render(u"tool-result-unattended-loop-change"_s);
}

QString toolResultUnknownTool(const QString &toolName)
{
    return PromptStore::render(u"tool-result-unknown-tool"_s, {{u"tool_name"_s, toolName}});
}

QString dynamicToolCallUnavailable()
{
    return PromptStore::render(u"dynamic-tool-call-unavailable"_s);
}

QString mcpBridgeStructuredResult(const QString &json)
{
    return PromptStore::render(u"mcp-bridge-structured-result"_s, {{u"json"_s, json}});
}

QString mcpBridgeToolUnavailable(const QString &name)
{
    return PromptStore::render(u"mcp-bridge-tool-unavailable"_s, {{u"name"_s, name}});
}

// Tool results: kestrune_update_tasks

QString toolResultTasksUpdated(const QString &count, const QString &pluralSuffix)
{
    return PromptStore::render(u"tool-result-tasks-updated"_s,
                               {{u"count"_s, count}, {u"plural_suffix"_s, pluralSuffix}});
}

// Tool results: kestrune_notify

QString toolResultNotifyAccepted()
{
    return PromptStore::render(u"tool-result-notify-accepted"_s);
}

QString toolResultNotifySuppressed()
{
    return PromptStore::render(u"tool-result-notify-suppressed"_s);
}

QString toolResultNotifyCancelled()
{
    return PromptStore::render(u"tool-result-notify-cancelled"_s);
}

QString toolResultNotifyDeliveryFailed()
{
    return PromptStore::render(u"tool-result-notify-delivery-failed"_s);
}

QString toolResultNotifyPermissionDenied()
{
    return PromptStore::render(u"tool-result-notify-permission-denied"_s);
}

QString toolResultNotifyPermissionRequestFailed()
{
    return PromptStore::render(u"tool-result-notify-permission-request-failed"_s);
}

QString toolResultNotifyNotAccepted()
{
    return PromptStore::render(u"tool-result-notify-not-accepted"_s);
}

QString toolResultNotifyInvalidContent()
{
    return PromptStore::render(u"tool-result-notify-invalid-content"_s);
}

QString toolResultNotifyDisabled()
{
    return PromptStore::render(u"tool-result-notify-disabled"_s);
}

// Tool results: kestrune_plan

QString toolResultPlanApproved()
{
    return PromptStore::render(u"tool-result-plan-approved"_s);
}

QString toolResultPlanChangesRequested(const QString &feedback)
{
    return PromptStore::render(u"tool-result-plan-changes-requested"_s,
                               {{u"feedback"_s, feedback}});
}

QString toolResultPlanRejected()
{
    return PromptStore::render(u"tool-result-plan-rejected"_s);
}

QString toolResultPlanReviewEnded()
{
    return PromptStore::render(u"tool-result-plan-review-ended"_s);
}

QString toolResultPlanOpenForPreview()
{
    return PromptStore::render(u"tool-result-plan-open-for-preview"_s);
}

QString toolResultPlanSentToCode()
{
    return PromptStore::render(u"tool-result-plan-sent-to-code"_s);
}

QString toolResultPlanModeSubmission()
{
    return PromptStore::render(u"tool-result-plan-mode-submission"_s);
}

// Tool results: kestrune_ask_user

QString toolResultQuestionUnanswered()
{
    return PromptStore::render(u"tool-result-question-unanswered"_s);
}

QString toolResultQuestionIncomplete()
{
    return PromptStore::render(u"tool-result-question-incomplete"_s);
}

QString toolResultQuestionAnswered(const QString &lines)
{
    return PromptStore::render(u"tool-result-question-answered"_s, {{u"lines"_s, lines}});
}

// Tool results: kestrune_handoff_context

QString toolResultHandoffNotRegistered()
{
    return PromptStore::render(u"tool-result-handoff-not-registered"_s);
}

QString toolResultHandoffUnknownMode(const QString &mode)
{
    return PromptStore::render(u"tool-result-handoff-unknown-mode"_s, {{u"mode"_s, mode}});
}

// Tool results: the worktree tools

QString toolResultWorktreeCurrentNotFound()
{
    return PromptStore::render(u"tool-result-worktree-current-not-found"_s);
}

QString toolResultWorktreesList(const QString &lines)
{
    return PromptStore::render(u"tool-result-worktrees-list"_s, {{u"lines"_s, lines}});
}

QString toolResultWorktreeNotGit()
{
    return PromptStore::render(u"tool-result-worktree-not-git"_s);
}

QString toolResultWorktreeAlreadyCreating()
{
    return PromptStore::render(u"tool-result-worktree-already-creating"_s);
}

QString toolResultWorktreeCreateFailed()
{
    return PromptStore::render(u"tool-result-worktree-create-failed"_s);
}

QString toolResultWorktreeCreated(const QString &branch, const QString &path,
                                  const QString &currentPath)
{
    return PromptStore::render(
        u"tool-result-worktree-created"_s,
        {{u"branch"_s, branch}, {u"path"_s, path}, {u"current_path"_s, currentPath}});
}

QString toolResultWorktreeTargetNotFound()
{
    return PromptStore::render(u"tool-result-worktree-target-not-found"_s);
}

QString toolResultWorktreeAmbiguous(const QString &count, const QString &branch)
{
    return PromptStore::render(u"tool-result-worktree-ambiguous"_s,
                               {{u"count"_s, count}, {u"branch"_s, branch}});
}

QString toolResultWorktreeRefuseCurrent()
{
    return PromptStore::render(u"tool-result-worktree-refuse-current"_s);
}

QString toolResultWorktreeRefuseMain()
{
    return PromptStore::render(u"tool-result-worktree-refuse-main"_s);
}

QString toolResultWorktreeRefuseBlocked(const QString &path, const QString &blockers)
{
    return PromptStore::render(u"tool-result-worktree-refuse-blocked"_s,
                               {{u"path"_s, path}, {u"blockers"_s, blockers}});
}

QString toolResultWorktreeDeleteIncomplete(const QString &path)
{
    return PromptStore::render(u"tool-result-worktree-delete-incomplete"_s, {{u"path"_s, path}});
}

QString toolResultWorktreeDeleted(const QString &path)
{
    return PromptStore::render(u"tool-result-worktree-deleted"_s, {{u"path"_s, path}});
}

// Tool results: the loop tools

QString toolResultLoopsList(const QString &json)
{
    return PromptStore::render(u"tool-result-loops-list"_s, {{u"json"_s, json}});
}

QString toolResultLoopCreated(const QString &name, const QString &id, const QString &nextRun)
{
    return PromptStore::render(u"tool-result-loop-created"_s,
                               {{u"name"_s, name}, {u"id"_s, id}, {u"next_run"_s, nextRun}});
}

QString toolResultLoopEdited(const QString &name, const QString &id, const QString &nextRun)
{
    return PromptStore::render(u"tool-result-loop-edited"_s,
                               {{u"name"_s, name}, {u"id"_s, id}, {u"next_run"_s, nextRun}});
}

QString toolResultLoopDeleted(const QString &name)
{
    return PromptStore::render(u"tool-result-loop-deleted"_s, {{u"name"_s, name}});
}

QString toolResultLoopDeleteIncomplete(const QString &name, const QString &detail)
{
    return PromptStore::render(u"tool-result-loop-delete-incomplete"_s,
                               {{u"name"_s, name}, {u"detail"_s, detail}});
}

QString toolResultLoopPaused(const QString &name)
{
    return PromptStore::render(u"tool-result-loop-paused"_s, {{u"name"_s, name}});
}

QString toolResultLoopResumed(const QString &name, const QString &nextRun)
{
    return PromptStore::render(u"tool-result-loop-resumed"_s,
                               {{u"name"_s, name}, {u"next_run"_s, nextRun}});
}

QString toolResultLoopRunStarted(const QString &name)
{
    return PromptStore::render(u"tool-result-loop-run-started"_s, {{u"name"_s, name}});
}

QString toolResultLoopNotFound(const QString &id)
{
    return PromptStore::render(u"tool-result-loop-not-found"_s, {{u"id"_s, id}});
}

QString toolResultLoopProjectUnavailable()
{
    return PromptStore::render(u"tool-result-loop-project-unavailable"_s);
}

QString toolResultLoopInvalid(const QString &reason)
{
    return PromptStore::render(u"tool-result-loop-invalid"_s, {{u"reason"_s, reason}});
}

QString toolResultLoopUnknownAgent(const QString &agent, const QString &agents)
{
    return PromptStore::render(u"tool-result-loop-unknown-agent"_s,
                               {{u"agent"_s, agent}, {u"agents"_s, agents}});
}

QString toolResultLoopUnknownModel(const QString &agent, const QString &model,
                                   const QString &models)
{
    return PromptStore::render(u"tool-result-loop-unknown-model"_s,
                               {{u"agent"_s, agent}, {u"model"_s, model}, {u"models"_s, models}});
}

QString toolResultLoopUnknownEffort(const QString &effort, const QString &efforts)
{
    return PromptStore::render(u"tool-result-loop-unknown-effort"_s,
                               {{u"effort"_s, effort}, {u"efforts"_s, efforts}});
}

QString toolResultLoopEffortUnsupported()
{
    return PromptStore::render(u"tool-result-loop-effort-unsupported"_s);
}

QString toolResultLoopFullAccessDenied()
{
    return PromptStore::render(u"tool-result-loop-full-access-denied"_s);
}

QString toolResultLoopFullAccessLocked()
{
    return PromptStore::render(u"tool-result-loop-full-access-locked"_s);
}

QString toolResultLoopLimitReached(const QString &limit)
{
    return PromptStore::render(u"tool-result-loop-limit-reached"_s, {{u"limit"_s, limit}});
}

QString toolResultLoopUnknownDestination(const QString &destination, const QString &destinations)
{
    return PromptStore::render(
        u"tool-result-loop-unknown-destination"_s,
        {{u"destination"_s, destination}, {u"destinations"_s, destinations}});
}

QString toolResultLoopInvalidTimeZone(const QString &timeZone)
{
    return PromptStore::render(u"tool-result-loop-invalid-time-zone"_s,
                               {{u"time_zone"_s, timeZone}});
}

QString toolResultLoopFailed(const QString &detail)
{
    return PromptStore::render(u"tool-result-loop-failed"_s, {{u"detail"_s, detail}});
}

} // namespace kestrune::Prompts
