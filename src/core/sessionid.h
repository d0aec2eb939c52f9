#pragma once

#include <QStringView>

// Whether a text is a session id in the agent's own form: a UUID, 36 characters of hexadecimal digits in
// groups of 8, 4, 4, 4 and 12 joined by hyphens (Claude Code writes them in lower case). Session ids reach
// command lines ("claude --resume <id>") and file names, so an id of any other form is refused where it
// enters: it cannot begin with "-" and be taken for an option, nor hold a quote, a space or a "/".
bool isAgentSessionID(QStringView text);
