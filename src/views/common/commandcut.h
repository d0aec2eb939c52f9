#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>

// Shortening a command (or any detail of a permission request) to the room a screen gives it, so that
// what it does reads as it is: the cut never joins two far-apart pieces into something that looks like one
// word, and the parts that change what a command does (its `&&`, `||`, `;`, `&` and `|`, and its end) stay
// in sight while they fit, as do the marks that stand for hidden characters ("⟨U+202E⟩"), never parted. Pure functions of the text and a measure of width, which the screens give as the
// advance of their font; tests give one unit a character. No room holds more than 1,024 characters of a
// line: a longer text is never measured, so that a command of a megabyte costs a pass or two over it.
// Whether a cut may stand beside a one-click Allow is the session's to say (TovSession::allowsOneClick).
struct CommandCut {
    using Measure = std::function<qreal(QStringView)>;

    // The command on one line: each line break (a carriage return and line feed pair as one) becomes a
    // mark, so that no line of it hides under the first.
    static QString oneLine(QStringView command);

    // The width of a text drawn in this font.
    static Measure measureOf(const QFont& font);

    // One line: the whole command when it fits. Otherwise each command of a chain is cut at its end
    // (the longest first) before its operators or the last command lose a character; only when even that
    // is too wide does the last command lose its middle, and a command with no operator loses its middle.
    static QString keepingOperators(QStringView command, qreal width, const Measure& measure);

    // The same cut over lines of the widths given (a first line that a title shares is narrower): the
    // command whole on the last line where it fits there, else from the first line on, cut for the room of
    // all the lines, each line but the last ending at a space where one is in reach. `text` is the cut on
    // one line, before it was parted into the lines.
    struct Flow {
        QStringList lines;
        QString text;
        bool cut = false;

        friend bool operator==(const Flow&, const Flow&) = default;
    };
    static Flow keepingOperatorsOver(QStringView command, const QList<qreal>& widths, const Measure& measure);

    // Two lines of a width: the command in at most two lines, broken after a space or a punctuation mark
    // where one is in reach. A longer one keeps its first line and, after an ellipsis, its end, each
    // line broken the same way. `text` holds the line break between the two lines.
    struct Lines {
        QString text;
        bool cut = false;

        friend bool operator==(const Lines&, const Lines&) = default;
    };
    static Lines twoLines(QStringView command, qreal width, const Measure& measure);

    // The same in at most `maxLines` lines: each but the last broken as the first line above.
    static Lines lines(QStringView command, qreal width, const Measure& measure, int maxLines);
};
