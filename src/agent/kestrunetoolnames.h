#pragma once

#include <QSet>
#include <QString>

// The names of the application's own tools on its MCP endpoint. They live beside the stream
// vocabulary rather than in the tool server, because the transcript keeps these calls out of
// view and the chat module cannot link the server (the server renders its texts through chat).
namespace kestrune::KestruneToolNames {

const QSet<QString> &all();
// Whether the name is one of the application's tools, bare or as "mcp__kestrune__<name>".
bool contains(const QString &name);

} // namespace kestrune::KestruneToolNames
