#pragma once

#include "core/hookevent.h"

#include <QString>
#include <optional>

// What a permission request asks, whole, as the user must read it before one press approves it: every
// field of the tool's input that changes what the tool does, in plain text, for every tool.
//
// - Bash: the command (its own `description`, the model's words about it, is left out: it never says
//   what runs); any other field on a line of its own ("timeout: 60000").
// - Write: the path, a blank line, the content.
// - Edit and MultiEdit: the path, then each change after a blank line, its old text's lines each after
//   "- " and its new text's after "+ " ("replace_all: true" above the change that has it).
// - NotebookEdit: the path, the cell and how it is changed, a blank line, the new source.
// - WebFetch: the URL, a blank line, the prompt. WebSearch: the query, then the domain lists.
// - Read, Glob, Grep: the path or pattern, then every other field given.
// - Task and Agent: the description, the agent's type, a blank line, the whole prompt.
// - ExitPlanMode: the plan.
// - Any other tool (an MCP tool, one added since): every field of its input as indented JSON.
// A known tool whose input lacks its main field is shown as any other tool is.
namespace WholeRequest {

// None when the event carried no tool input.
std::optional<QString> of(const std::optional<QString>& toolName, const std::optional<AnyCodableMap>& input);

} // namespace WholeRequest
