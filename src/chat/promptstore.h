#pragma once

#include "chat/parsedprompt.h"
#include "chat/prompterror.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <expected>

namespace kestrune {

// Placeholder name to replacement text.
using PromptVariables = QHash<QString, QString>;

// The named templates of every text handed to an agent, and their rendering. Internal to the chat
// module: other modules render templates only through the accessors of Prompts.
//
// Each template is a resource file ":/prompts/<name>.md" (or ".json" for the catalog documents)
// compiled into the program: an optional front matter between two "---" lines, whose first
// "required:" line lists the variables the template needs, then the body, in which "{name}" is a
// placeholder. The table of names is built once, on first use; every load reads and parses its
// template anew. Stateless after that, so any thread may call any function.
namespace PromptStore {

// The parsed template of that name: notFound when the table has no such entry, decodeFailed when
// its stored bytes are not UTF-8.
std::expected<ParsedPrompt, PromptError> load(const QString &name);

ParsedPrompt parse(QStringView text);

// One left-to-right pass: each "{name}" whose name the variables hold becomes its value, inserted
// literally (never scanned again); other placeholders and an unclosed "{" stay as written.
QString substitute(QStringView text, const PromptVariables &variables);

// Loads, checks that every required variable is given (an empty value counts) and substitutes.
std::expected<QString, PromptError> renderChecked(const QString &name,
                                                  const PromptVariables &variables);

// renderChecked that never fails: on an error it logs one entry under
// "net.kestrune.macos.prompts" and returns the unsubstituted body, or "" when the template
// cannot be loaded.
QString render(const QString &name, const PromptVariables &variables = {});

} // namespace PromptStore

} // namespace kestrune
