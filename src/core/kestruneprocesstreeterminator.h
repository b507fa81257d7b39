#pragma once

#include <QList>

#include <chrono>

namespace kestrune {
class ProcessHandle;
}

// Lists and signals process trees through the /proc table. Every descendant is signalled
// through a pidfd opened only while it still holds its pid, so a pid reused meanwhile is never
// hit. Stateless; any thread.
namespace kestrune::KestruneProcessTreeTerminator {

// `pid` followed by all its descendants, each process before its own children and a child's
// whole subtree before its next sibling; empty for a pid below 1.
QList<qint32> processTree(qint32 pid);

// SIGTERM to every descendant of `pid`, deepest first (each subtree before its parent), then
// to `pid` itself. Nothing for a pid below 1; failed sends are ignored.
void terminate(qint32 pid);
// The same for the process `root` refers to, which keeps a pid reused meanwhile out of reach.
void terminate(const kestrune::ProcessHandle &root);

// Stops `root` and its tree: SIGTERM as terminate() sends it; with a grace period, a watch in
// 10 ms steps (taking in descendants that appear meanwhile) ends as soon as all are gone, then
// SIGKILL goes to the survivors, newest-found first and `root` last, followed by a second watch
// as long. With no grace, SIGKILL follows the SIGTERM at once and nothing is watched. Blocks
// the calling thread for up to twice the grace; a zombie counts as gone.
void stop(const kestrune::ProcessHandle &root, std::chrono::milliseconds grace);

} // namespace kestrune::KestruneProcessTreeTerminator
