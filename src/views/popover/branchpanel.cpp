/*
 * Turns a branch check into what the branch panel shows. of() picks the kind, builds an HTML
 * message with the branch names escaped and bolded, and, for a different branch, sets the switch
 * action and any error. A switch error is given in two forms: switchFailure() matches git's text
 * against known causes to give one sentence, and reflowed() rejoins git's wrapped lines into
 * paragraphs for the details.
 */
#include "views/popover/branchpanel.h"

namespace {

QString bold(const QString& branch)
{
    // Escaped first, so a branch name holding "<" or "&" shows as text inside the bold tags.
    return QStringLiteral("<b>") + branch.toHtmlEscaped() + QStringLiteral("</b>");
}

// What checkoutBranch returns when git gave nothing to read.
const QString gitSaidNothing = QStringLiteral("Failed to switch branch");

} // namespace

QString BranchPanel::switchFailure(const QString& gitMessage, const QString& branch)
{
    // The exact fallback text from checkoutBranch gets only a full stop; of() also gives it no
    // details.
    if (gitMessage == gitSaidNothing)
        return gitSaidNothing + u'.';
    struct Cause {
        QStringList signs;   // any of these in git's message
        QString reason;
    };
    // The first cause with any matching sign wins, so the order decides when several match: a
    // message containing "index.lock" gives "Could not switch to main: another git process is
    // using this repository."
    static const QList<Cause> causes = {
        {{QStringLiteral("index.lock")}, QStringLiteral("another git process is using this repository")},
        {{QStringLiteral("would be overwritten by checkout")}, QStringLiteral("it would overwrite uncommitted changes")},
        {{QStringLiteral("did not match any file(s) known to git"), QStringLiteral("invalid reference")},
         QStringLiteral("git no longer knows that branch")},
        {{QStringLiteral("not a git repository")}, QStringLiteral("the folder is no longer a git repository")},
    };
    for (const Cause& cause : causes) {
        for (const QString& sign : cause.signs) {
            if (gitMessage.contains(sign))
                return QStringLiteral("Could not switch to %1: %2.").arg(branch, cause.reason);
        }
    }
    return QStringLiteral("Git could not switch to %1.").arg(branch);
}

QString BranchPanel::reflowed(const QString& gitMessage)
{
    QStringList paragraphs;
    QString paragraph;
    bool lastIndented = false;
    const auto endParagraph = [&] {
        if (!paragraph.isEmpty())
            paragraphs.append(paragraph);
        paragraph.clear();
    };
    for (QString line : gitMessage.split(u'\n')) {
        if (line.startsWith(QLatin1String("hint:")))
            line = line.mid(line.startsWith(QLatin1String("hint: ")) ? 6 : 5);
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        // A blank line ends a paragraph; runs of blank lines give no empty paragraphs.
        if (line.trimmed().isEmpty()) {
            endParagraph();
            continue;
        }
        // An indented line keeps a four-space indent on its own line, and so does the line after
        // it; other lines join with a space, so "a\n\tb\nc" gives "a\n    b\nc".
        const bool indented = line.front().isSpace();
        const QString text = (indented ? QStringLiteral("    ") : QString()) + line.trimmed();
        if (paragraph.isEmpty())
            paragraph = text;
        else
            paragraph += (indented || lastIndented ? QStringLiteral("\n") : QStringLiteral(" ")) + text;
        lastIndented = indented;
    }
    endParagraph();
    // Paragraphs are separated by one blank line.
    return paragraphs.join(QStringLiteral("\n\n"));
}

BranchPanel BranchPanel::of(const std::optional<BranchCheckResult>& check, bool hasDirectory, bool isSwitching,
                            const std::optional<QString>& switchError)
{
    BranchPanel panel;
    // No result yet: the kind is "checking" only when there is a directory; otherwise the kind
    // stays empty.
    if (!check) {
        if (hasDirectory)
            panel.kind = QStringLiteral("checking");
        return panel;
    }
    switch (check->kind) {
    case BranchCheckResult::Kind::sameBranch:
        panel.kind = QStringLiteral("sameBranch");
        panel.message = QStringLiteral("On branch ") + bold(check->branch);
        break;
    case BranchCheckResult::Kind::differentBranch:
        panel.kind = QStringLiteral("differentBranch");
        panel.message = QStringLiteral("Session was on %1, currently on %2").arg(bold(check->session), bold(check->current));
        panel.canSwitch = check->canSwitch;
        // The label uses the plain branch name, not the bolded HTML.
        panel.switchLabel = QStringLiteral("Switch to ") + check->session;
        panel.isSwitching = isSwitching;
        // What went wrong in a sentence; git's own words for whoever asks for them.
        if (switchError) {
            panel.error = switchFailure(*switchError, check->session);
            // The details are left empty when git gave nothing to read.
            if (*switchError != gitSaidNothing)
                panel.errorDetails = reflowed(*switchError);
        }
        break;
    case BranchCheckResult::Kind::branchDeleted:
        panel.kind = QStringLiteral("branchDeleted");
        panel.message = QStringLiteral("Branch %1 no longer exists (possibly merged). Currently on %2.")
                            .arg(bold(check->session), bold(check->current));
        break;
    case BranchCheckResult::Kind::notGitRepo:
    // These leave the panel as it was made, with an empty kind and message.
    case BranchCheckResult::Kind::noBranch:
        break;
    }
    return panel;
}
