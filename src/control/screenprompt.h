#pragma once

#include <QString>
#include <QStringList>

// Claude Code's prompts as its terminal shows them, recognised in the text of the screen (a tmux pane's
// capture, a kitty window's text): whether the prompt that a key press would answer is the one waiting
// there, at the bottom of the screen, with its first choice selected. Keys go to a terminal only after
// this says yes, so anything unexpected (another tool or command, another choice selected, the prompt
// gone or scrolled away) reads as no.
//
// The screen is read however the terminal gives it: any width, the agent's own wrapping with its margins
// and bars, soft-wrapped lines joined or not, escape sequences in or out. What a key would approve is
// compared exactly: the command as the agent shows it between its dashed lines, its wrapped lines joined
// as they are (the agent keeps a space where it breaks a line, at the start of the next one), a line break
// of the command only where the screen breaks a line; a file's path as the agent writes it under the
// prompt's header, relative to the project or whole. Nothing else on the screen counts: not the
// description above a command, nor the content of a file to be written. Only the end of a long text is
// read.
namespace ScreenPrompt {

// A permission request: the tool and the whole text the request is about (a Bash command, a file path,
// ...), never a cut of it, and the folder the agent works in, which it shows paths relative to.
struct Permission {
    QString toolName;
    QString text;
    QString projectFolder = {};
};

// A multiple-choice question: its text and its options' labels, in order.
struct Question {
    QString text;
    QStringList options;
};

// Whether the screen ends in the agent's permission prompt for that tool and text with "Yes" selected,
// so that Return allows it and Escape declines it. The text is compared whole: a screen that shows only
// its start, or more, is another request. A request without a text is never recognised: the screen could
// not show that it asks for what the user saw.
bool showsPermission(const QString& screen, const Permission& permission);

// Whether the screen ends in the agent's own input box, where it takes the user's next prompt, with no
// prompt of the agent waiting for an answer: none at the bottom, and none right above the box, where the
// agent keeps its prompt while the box holds a draft ("Send or clear your message to answer") and says one
// is coming before it draws it ("Waiting for permission…"). Anything else (a prompt, or what cannot be told
// apart from one) reads as no.
bool showsInputBox(const QString& screen);

// Whether the screen ends in the prompt of that question with its first option selected and the
// question's options listed in order, so that Down `index` times and Return pick option `index`.
bool showsQuestion(const QString& screen, const Question& question, int index);

} // namespace ScreenPrompt
