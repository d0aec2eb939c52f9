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
// and bars, soft-wrapped lines joined or not, escape sequences in or out. Texts are compared without
// their white space and box-drawing characters, so a line broken anywhere still matches. Only the end
// of a long text is read.
namespace ScreenPrompt {

// A permission request, as Tov shows it: the tool and its detail (a Bash command, a file path, ...).
struct Permission {
    QString toolName;
    QString toolDetail;
};

// A multiple-choice question: its text and its options' labels, in order.
struct Question {
    QString text;
    QStringList options;
};

// Whether the screen ends in the agent's permission prompt for that tool and detail with "Yes" selected,
// so that Return allows it and Escape declines it. A request without a detail is never recognised: the
// screen could not show that it asks for what the user saw.
bool showsPermission(const QString& screen, const Permission& permission);

// Whether the screen ends in the prompt of that question with its first option selected and the
// question's options listed in order, so that Down `index` times and Return pick option `index`.
bool showsQuestion(const QString& screen, const Question& question, int index);

} // namespace ScreenPrompt
