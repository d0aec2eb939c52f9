// Renders every registered screen state in a light and a dark palette to PNG files, for people to look at.
// Usage: tov_screenshots [--list] [--out FOLDER] [--only SCREEN[-STATE]]... [--tray-host present|absent]
// --list prints "<screen> <state> <tray|no-tray|without-tray>" a line and renders nothing: a state that
// shows the tray, one that does not care, one that shows a desktop without a tray. --tray-host says whether
// a tray host runs: "absent" renders only the states without a tray, "present" all others. Run by
// scripts/screenshots, which provides the display (and a tray host where a state needs one).

#include "screenregistry.h"
#include "views/common/keyboarduse.h"
#include "views/common/qmlsetup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QPalette>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

struct Look {
    QString name;
    QPalette palette;
};

QPalette makePalette(QColor window, QColor text, QColor base, QColor button, QColor placeholder)
{
    const QColor highlight("#3584e4");
    QPalette palette(button, window);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    palette.setColor(QPalette::Link, highlight);
    return palette;
}

// Two desktop palettes in the manner of GNOME's default light and dark themes.
QList<Look> looks()
{
    return {
        {QStringLiteral("light"), makePalette(QColor("#f6f5f4"), QColor("#1e1e1e"), QColor("#ffffff"),
                                              QColor("#ededed"), QColor("#8e8e8e"))},
        {QStringLiteral("dark"), makePalette(QColor("#242424"), QColor("#ffffff"), QColor("#1e1e1e"),
                                             QColor("#353535"), QColor("#8a8a8a"))},
    };
}

void wait(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Builds one state in one look and writes its picture. False, with the reason printed, on failure.
bool render(const ScreenState& state, const Look& look, const QString& folder)
{
    QApplication::setPalette(look.palette);
    // No state starts with the keyboard in use: its focus ring shows only where the state puts it.
    KeyboardUse::setIsActive(false);
    QQmlEngine engine;
    prepareQmlEngine(engine);
    bool written = false;
    {
        ScreenContext context(engine);
        QPointer<QObject> built = state.build(context);
        QPointer<QQuickWindow> window = qobject_cast<QQuickWindow*>(built.data());
        std::unique_ptr<QQuickWindow> ownWindow;
        if (!window) {
            auto* item = qobject_cast<QQuickItem*>(built.data());
            if (!item) {
                std::fprintf(stderr, "%s-%s: the builder gave neither a window nor an item\n",
                             qPrintable(state.screen), qPrintable(state.state));
                delete built;
                return false;
            }
            ownWindow = std::make_unique<QQuickWindow>();
            window = ownWindow.get();
            window->setColor(look.palette.color(QPalette::Window));
            window->resize(state.size);
            item->setParentItem(window->contentItem());
            item->setSize(QSizeF(state.size));
        }
        window->show();
        // Long enough to lay out, load the images and draw a few frames.
        QElapsedTimer timer;
        timer.start();
        while (!window->isExposed() && timer.elapsed() < 5000)
            wait(20);
        wait(500);
        const QImage picture =
            state.wholeScreen && window->screen() ? window->screen()->grabWindow(0).toImage() : window->grabWindow();
        const QString path = QStringLiteral("%1/%2-%3-%4.png").arg(folder, state.screen, state.state, look.name);
        written = !picture.isNull() && picture.save(path);
        if (written)
            std::printf("%s\n", qPrintable(path));
        else
            std::fprintf(stderr, "%s: could not grab or write the picture\n", qPrintable(path));
        window->hide();
        delete built;
    }
    return written;
}

QString trayNeed(const ScreenState& state)
{
    return state.withoutTray ? QStringLiteral("without-tray")
         : state.needsTray   ? QStringLiteral("tray")
                             : QStringLiteral("no-tray");
}

bool selected(const ScreenState& state, const QStringList& only, const QString& trayHost)
{
    if (trayHost == QLatin1String("absent") && !state.withoutTray)
        return false;
    if (trayHost == QLatin1String("present") && state.withoutTray)
        return false;
    if (only.isEmpty())
        return true;
    const QString full = state.screen + QLatin1Char('-') + state.state;
    for (const QString& wanted : only) {
        if (wanted == state.screen || wanted == full)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The pictures are drawn as the application draws its windows.
    chooseQuickRenderer();
    QApplication::setApplicationName(QStringLiteral("Tov"));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption listOption(QStringLiteral("list"), QStringLiteral("List the states, render nothing."));
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder for the pictures."),
                                       QStringLiteral("folder"), QStringLiteral("screenshots"));
    const QCommandLineOption onlyOption(QStringLiteral("only"), QStringLiteral("Render only this screen or screen-state."),
                                        QStringLiteral("screen"));
    const QCommandLineOption trayHostOption(QStringLiteral("tray-host"),
                                            QStringLiteral("Whether a tray host runs: present or absent."),
                                            QStringLiteral("present|absent"));
    parser.addOptions({listOption, outOption, onlyOption, trayHostOption});
    parser.process(app);
    const QStringList only = parser.values(onlyOption);
    const QString trayHost = parser.value(trayHostOption);
    if (!trayHost.isEmpty() && trayHost != QLatin1String("present") && trayHost != QLatin1String("absent")) {
        std::fprintf(stderr, "--tray-host takes present or absent\n");
        return 2;
    }

    if (parser.isSet(listOption)) {
        QTextStream out(stdout);
        for (const ScreenState& state : registeredScreens()) {
            if (selected(state, only, trayHost))
                out << state.screen << ' ' << state.state << ' ' << trayNeed(state) << '\n';
        }
        return 0;
    }

    const QString folder = parser.value(outOption);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "Cannot create %s\n", qPrintable(folder));
        return 1;
    }
    int failures = 0;
    int rendered = 0;
    for (const ScreenState& state : registeredScreens()) {
        if (!selected(state, only, trayHost))
            continue;
        // A picture of a desktop without a tray is not taken beside one.
        if (state.withoutTray && QSystemTrayIcon::isSystemTrayAvailable()) {
            std::fprintf(stderr, "%s-%s: a tray host runs\n", qPrintable(state.screen), qPrintable(state.state));
            ++failures;
            continue;
        }
        for (const Look& look : looks()) {
            ++rendered;
            if (!render(state, look, folder))
                ++failures;
        }
    }
    if (rendered == 0 && failures == 0) {
        std::fprintf(stderr, "No screen state matches\n");
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
