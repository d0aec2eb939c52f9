#include "views/popover/branchpanel.h"

namespace {

QString bold(const QString& branch)
{
    return QStringLiteral("<b>") + branch.toHtmlEscaped() + QStringLiteral("</b>");
}

} // namespace

BranchPanel BranchPanel::of(const std::optional<BranchCheckResult>& check, bool hasDirectory, bool isSwitching,
                            const std::optional<QString>& switchError)
{
    BranchPanel panel;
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
        panel.switchLabel = QStringLiteral("Switch to ") + check->session;
        panel.isSwitching = isSwitching;
        // Git's message: its first line says what went wrong; the rest, without blank lines, is there
        // for whoever asks for it.
        if (switchError) {
            QStringList lines = switchError->split(u'\n');
            lines.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
            panel.error = lines.value(0).trimmed();
            if (lines.size() > 1)
                panel.errorDetails = lines.join(u'\n');
        }
        break;
    case BranchCheckResult::Kind::branchDeleted:
        panel.kind = QStringLiteral("branchDeleted");
        panel.message = QStringLiteral("Branch %1 no longer exists (possibly merged). Currently on %2.")
                            .arg(bold(check->session), bold(check->current));
        break;
    case BranchCheckResult::Kind::notGitRepo:
    case BranchCheckResult::Kind::noBranch:
        break;
    }
    return panel;
}
