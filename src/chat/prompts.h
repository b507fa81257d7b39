#pragma once

#include "chat/commitmessagetemplate.h"

#include <QString>

// One accessor per named template: each passes its arguments as the template's variables and
// returns the rendered text. Accessors never fail; a broken or missing template gives its raw body
// or "" and one log entry. Numbers, lists and absent values are formatted by the caller.
namespace kestrune::Prompts {

// System prompt modules
// Keeps "{worktree_path}", "{branch}", "{kestrune_config}" and "{kestrune_status}" for the agent
// store, which fills them from the session's live context.
QString agentSystem();
QString agentSystemApple();
QString agentSystemGeneric();
QString dedicatedPlanSession();
QString dedicatedPlanSessionApple();
QString dedicatedPlanSessionGeneric();
QString claudeAppendix();
QString codexAppendix();
QString cursorAppendix();
QString opencodeAppendix();
QString agentNotifications();
QString notificationsStateAuthorized();
QString notificationsStateDenied();
QString notificationsStateUndecided();
QString claudeNotifications();
QString codexNotifications();
QString cursorNotifications();
QString opencodeNotifications();
QString agentLoops();
QString loadedPlan(const QString &plan);
QString previousHandoff(const QString &handoff);
QString seededTranscript(const QString &transcript);
QString acpSystemBoundary();
QString acpProviderValidation();
QString openCodeMandatoryTaskLifecycleReminder();
QString openCodeTaskLifecycleReminder();
QString warmUtilitySystem();

// Catalog documents: JSON bodies that other parts parse
QString engineeringStandards();
QString validationPreferences();
QString mcpToolPrompts();
QString agentLiveCheckPrompts();
QString engineeringStandardsBlock(const QString &bodies);

// Session context
QString sessionContext(const QString &lines);
QString sessionContextWorkingDirectory(const QString &worktreePath);
QString sessionContextBranch(const QString &branch);
QString sessionContextConfig(const QString &config);
QString sessionContextStatus(const QString &status);
QString sessionContextCliPath();
QString kestruneConfigMissing();
QString kestruneStatusUnavailable();
QString firstUserMessageContext(const QString &context, const QString &message);
QString attachmentPaths(const QString &paths, const QString &message);

// Messages sent into a running chat, and the fix-it prompts
QString agentAutoContinue();
QString stopBackgroundTasks(const QString &toolCalls);
QString planRevisionDefault();
QString questionBarrierRecovery(const QString &answerLines);
QString permissionDeniedDefault();
QString agentConfigChanged(const QString &current);
QString agentConfigCleared();
QString agentConfigHidden(const QString &body);
QString activePlanReference(const QString &path, const QString &status, const QString &timestamp);
QString planStatusDrafting();
QString planStatusApproved();
QString projectActionStarted(const QString &action);
QString projectActionBuildStarted();
QString projectActionRunStarted();
QString projectActionRunWithoutBuildingStarted();
QString projectActionTestStarted();
QString projectActionCleanStarted();
QString projectActionOtherStarted();
QString projectActionStopped(const QString &action);
QString projectActionBuildStopped();
QString projectActionRunStopped();
QString projectActionTestStopped();
QString projectActionCleanStopped();
QString projectActionOtherStopped();
// "plan-implementation", preceded by "plan-implementation-notes" and a blank line when the
// notes are not blank after trimming.
QString planImplementation(const QString &planPath, const QString &implementationNotes);
QString reviewComments(const QString &body);
QString reviewCommentContext();
QString fixSingleIssue(const QString &severity, const QString &displayLabel,
                       const QString &location, const QString &message);
QString fixAllIssues(const QString &count, const QString &body);
QString fixTestFailure(const QString &testName, const QString &location,
                       const QString &failureBody);
QString fixAllTestFailures(const QString &count, const QString &body);
QString testFailureNoMessage();
QString babysitFix(const QString &intro, const QString &prNumber, const QString &failureSummary,
                   const QString &issueDetailLabel, const QString &issueDetail);
QString babysitIntroIssue();
QString babysitIntroFailingChecks();
QString babysitDetailLabelReason();
QString babysitDetailLabelChecks();
QString babysitCiFailed(const QString &checks);
QString babysitMergeConflict();
QString babysitBehindBase();
QString babysitUnstableMergeState();
QString babysitNotMergeable();
QString babysitBlocked();

// Loops and Pods
QString loopMemoryScheduled(const QString &path, const QString &contents);
QString loopMemoryFollowUp(const QString &path, const QString &contents);
QString loopUnattended();
QString loopRunSummary(const QString &heading);
QString loopContinuation();
QString loopNewSessionNote();
QString loopSavedSummaryLead();
QString loopNoSavedSummary();
QString loopDestinationNewSimulator(const QString &device, const QString &runtime);
QString crowdAgentCharter(const QString &agents, const QString &outcome,
                          const QString &artifactsPath);
QString crowdPodOutcome(const QString &outcome, const QString &integrationBranch,
                        const QString &integrationPath);
QString crowdUserMessageWake();
QString crowdPeerMessageWake();
QString crowdValidationRepair();
QString crowdAgentName();

// Handoff, transcripts and one-shot utility turns
QString handoffSeed(const QString &sourceAgent, const QString &targetAgent, const QString &model,
                    const QString &worktreePath, const QString &messageCount,
                    const QString &transcriptPath, const QString &capsuleMarkdown);
QString handoffAcknowledgement(const QString &transcriptPath);
QString seededTranscriptPrimer(const QString &transcript);
// "commit-system" / "codex-commit", followed by a blank line and "commit-template-appendix"
// with the template's effective title and description unless the template is blank.
QString commitSystem(const CommitMessageTemplate &commitTemplate);
QString codexCommit(const CommitMessageTemplate &commitTemplate);
QString prDescriptionSystem(const QString &titleTemplate, const QString &descriptionTemplate,
                            const QString &baseBranch);
QString utilityRepositoryContext(const QString &instruction, const QString &repositoryPath);
QString commitGenerationKickoff(const QString &repositoryPath);
QString prDescriptionGenerationKickoff(const QString &repositoryPath);
QString conversationTitle(const QString &message);
QString conversationTitleRefresh(const QString &currentTitle, const QString &message,
                                 const QString &recentMessages, const QString &assistantReply);

// Tool results: refusals and replies of the tool server for any tool
QString toolResultUnknownSession();
QString toolResultUnavailable();
QString toolResultQuestionBarrier();
QString toolResultLoopInputRequired();
QString toolResultUnattendedWorktreeChange();
QString toolResultUnattendedLoopChange();
QString toolResultUnknownTool(const QString &toolName);
QString dynamicToolCallUnavailable();
QString mcpBridgeStructuredResult(const QString &json);
QString mcpBridgeToolUnavailable(const QString &name);

// Tool results: kestrune_update_tasks
QString toolResultTasksUpdated(const QString &count, const QString &pluralSuffix);

// Tool results: kestrune_notify
QString toolResultNotifyAccepted();
QString toolResultNotifySuppressed();
QString toolResultNotifyCancelled();
QString toolResultNotifyDeliveryFailed();
QString toolResultNotifyPermissionDenied();
QString toolResultNotifyPermissionRequestFailed();
QString toolResultNotifyNotAccepted();
QString toolResultNotifyInvalidContent();
QString toolResultNotifyDisabled();

// Tool results: kestrune_plan
QString toolResultPlanApproved();
QString toolResultPlanChangesRequested(const QString &feedback);
QString toolResultPlanRejected();
QString toolResultPlanReviewEnded();
QString toolResultPlanOpenForPreview();
QString toolResultPlanSentToCode();
QString toolResultPlanModeSubmission();

// Tool results: kestrune_ask_user
QString toolResultQuestionUnanswered();
QString toolResultQuestionIncomplete();
QString toolResultQuestionAnswered(const QString &lines);

// Tool results: kestrune_handoff_context
QString toolResultHandoffNotRegistered();
QString toolResultHandoffUnknownMode(const QString &mode);

// Tool results: the worktree tools
QString toolResultWorktreeCurrentNotFound();
QString toolResultWorktreesList(const QString &lines);
QString toolResultWorktreeNotGit();
QString toolResultWorktreeAlreadyCreating();
QString toolResultWorktreeCreateFailed();
QString toolResultWorktreeCreated(const QString &branch, const QString &path,
                                  const QString &currentPath);
QString toolResultWorktreeTargetNotFound();
QString toolResultWorktreeAmbiguous(const QString &count, const QString &branch);
QString toolResultWorktreeRefuseCurrent();
QString toolResultWorktreeRefuseMain();
QString toolResultWorktreeRefuseBlocked(const QString &path, const QString &blockers);
QString toolResultWorktreeDeleteIncomplete(const QString &path);
QString toolResultWorktreeDeleted(const QString &path);

// Tool results: the loop tools
QString toolResultLoopsList(const QString &json);
QString toolResultLoopCreated(const QString &name, const QString &id, const QString &nextRun);
QString toolResultLoopEdited(const QString &name, const QString &id, const QString &nextRun);
QString toolResultLoopDeleted(const QString &name);
QString toolResultLoopDeleteIncomplete(const QString &name, const QString &detail);
QString toolResultLoopPaused(const QString &name);
QString toolResultLoopResumed(const QString &name, const QString &nextRun);
QString toolResultLoopRunStarted(const QString &name);
QString toolResultLoopNotFound(const QString &id);
QString toolResultLoopProjectUnavailable();
QString toolResultLoopInvalid(const QString &reason);
QString toolResultLoopUnknownAgent(const QString &agent, const QString &agents);
QString toolResultLoopUnknownModel(const QString &agent, const QString &model,
                                   const QString &models);
QString toolResultLoopUnknownEffort(const QString &effort, const QString &efforts);
QString toolResultLoopEffortUnsupported();
QString toolResultLoopFullAccessDenied();
QString toolResultLoopFullAccessLocked();
QString toolResultLoopLimitReached(const QString &limit);
QString toolResultLoopUnknownDestination(const QString &destination, const QString &destinations);
QString toolResultLoopInvalidTimeZone(const QString &timeZone);
QString toolResultLoopFailed(const QString &detail);

} // namespace kestrune::Prompts
