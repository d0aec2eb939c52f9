#include "views/common/symbolicons.h"

#include "views/common/symbolimageprovider.h"

#include <QHash>

namespace {

// Symbolic icons of the Adwaita theme: one colour with transparency, so tinting keeps their shape. A
// user's theme that has the same name draws its own. Each is chosen for what it says at a glance, not
// for its likeness to the symbol's name: Send is a sending envelope (a bare arrow reads as "scroll up"),
// a cancel or clear is a cross (Adwaita's clear is a backspace key, which reads as "delete text"), the
// hook installation is an add-on (Adwaita's link is a glyph nobody reads as one), and code (Python's
// symbol) is a program (Adwaita's text editor is a pencil, which reads as "edit"). A question is our own
// artwork, a disc or a bare question mark: the themes draw theirs in a diamond, which reads as the sign of
// a character that could not be shown.
const QHash<QString, QString>& symbolTable()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("emblem-synchronizing-symbolic")},
        {QStringLiteral("arrow.triangle.branch"), QStringLiteral("emblem-shared-symbolic")},
        {QStringLiteral("arrow.up.circle.fill"), QStringLiteral("mail-send-symbolic")},
        {QStringLiteral("arrow.uturn.backward.circle"), QStringLiteral("edit-undo-symbolic")},
        {QStringLiteral("bell.badge.fill"), QStringLiteral("preferences-system-notifications-symbolic")},
        {QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("user-available-symbolic")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select-symbolic")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-default-symbolic")},
        {QStringLiteral("chevron.down"), QStringLiteral("go-down-symbolic")},
        {QStringLiteral("chevron.left"), QStringLiteral("go-previous-symbolic")},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"),
         QStringLiteral(":/icons/symbols/chevron.left.forwardslash.chevron.right.svg")},
        {QStringLiteral("chevron.right"), QStringLiteral("go-next-symbolic")},
        {QStringLiteral("circle.fill"), QStringLiteral("media-record-symbolic")},
        {QStringLiteral("command"), QStringLiteral("input-keyboard-symbolic")},
        {QStringLiteral("doc.badge.plus"), QStringLiteral("document-new-symbolic")},
        {QStringLiteral("doc.text"), QStringLiteral("x-office-document-symbolic")},
        {QStringLiteral("doc.text.below.ecg"), QStringLiteral("view-list-ordered-symbolic")},
        {QStringLiteral("exclamationmark"), QStringLiteral("emblem-important-symbolic")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("folder"), QStringLiteral("folder-symbolic")},
        {QStringLiteral("folder.badge.questionmark"), QStringLiteral("help-faq-symbolic")},
        {QStringLiteral("gearshape"), QStringLiteral("emblem-system-symbolic")},
        {QStringLiteral("globe"), QStringLiteral("web-browser-symbolic")},
        {QStringLiteral("hand.raised"), QStringLiteral("action-unavailable-symbolic")},
        {QStringLiteral("hand.thumbsup.fill"), QStringLiteral("changes-allow-symbolic")},
        {QStringLiteral("info.circle"), QStringLiteral("help-about-symbolic")},
        {QStringLiteral("link.badge.plus"), QStringLiteral("application-x-addon-symbolic")},
        {QStringLiteral("macwindow"), QStringLiteral("focus-windows-symbolic")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("system-search-symbolic")},
        {QStringLiteral("menubar.rectangle"), QStringLiteral("focus-top-bar-symbolic")},
        {QStringLiteral("MenuBarIcon"), QStringLiteral(":/icons/MenuBarIcon.svg")},
        {QStringLiteral("message"), QStringLiteral("user-available-symbolic")},
        {QStringLiteral("mic"), QStringLiteral("audio-input-microphone-symbolic")},
        {QStringLiteral("mic.fill"), QStringLiteral("audio-input-microphone-symbolic")},
        {QStringLiteral("pencil"), QStringLiteral("document-edit-symbolic")},
        {QStringLiteral("play.fill"), QStringLiteral("media-playback-start-symbolic")},
        {QStringLiteral("plus.circle"), QStringLiteral("list-add-symbolic")},
        {QStringLiteral("plus.circle.fill"), QStringLiteral("list-add-symbolic")},
        {QStringLiteral("power"), QStringLiteral("system-shutdown-symbolic")},
        {QStringLiteral("questionmark"), QStringLiteral(":/icons/symbols/questionmark.svg")},
        {QStringLiteral("questionmark.circle.fill"), QStringLiteral(":/icons/symbols/questionmark.circle.fill.svg")},
        {QStringLiteral("rectangle.inset.filled.and.cursorarrow"), QStringLiteral("utilities-terminal-symbolic")},
        {QStringLiteral("rectangle.stack.fill"), QStringLiteral("view-paged-symbolic")},
        {QStringLiteral("rectangle.topthird.inset.filled"), QStringLiteral("preferences-desktop-display-symbolic")},
        {QStringLiteral("sparkle"), QStringLiteral("starred-symbolic")},
        {QStringLiteral("sparkles"), QStringLiteral("starred-symbolic")},
        {QStringLiteral("speaker.wave.2.fill"), QStringLiteral("audio-volume-high-symbolic")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("view-grid-symbolic")},
        {QStringLiteral("square.on.square"), QStringLiteral("edit-copy-symbolic")},
        {QStringLiteral("terminal"), QStringLiteral("utilities-terminal-symbolic")},
        {QStringLiteral("text.bubble"), QStringLiteral("user-available-symbolic")},
        {QStringLiteral("text.magnifyingglass"), QStringLiteral("edit-find-symbolic")},
        {QStringLiteral("wrench"), QStringLiteral("system-run-symbolic")},
        {QStringLiteral("wrench.and.screwdriver"), QStringLiteral("preferences-system-symbolic")},
        {QStringLiteral("xmark.circle"), QStringLiteral("process-stop-symbolic")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("window-close-symbolic")},
    };
    return table;
}

} // namespace

SymbolIcons::SymbolIcons(QObject* parent)
    : QObject(parent)
{
}

QString SymbolIcons::iconName(QStringView symbolName)
{
    return symbolTable().value(symbolName.toString());
}

QString SymbolIcons::themeIconName(const QString& symbolName) const
{
    return iconName(symbolName);
}

QUrl SymbolIcons::source(const QString& symbolName, const QColor& color) const
{
    return SymbolImageProvider::source(symbolName, color);
}
