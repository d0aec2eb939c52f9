// Renders every registered screen state in a light and a dark palette to PNG files, for people to look at.
// Usage: tov_screenshots [--list] [--out FOLDER] [--only SCREEN[-STATE]]...
// --list prints "<screen> <state> <tray|no-tray>" a line and renders nothing. Run by scripts/screenshots,
// which provides the display (and a tray host where a state needs one).

#include "screenregistry.h"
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

bool selected(const ScreenState& state, const QStringList& only)
{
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
    parser.addOptions({listOption, outOption, onlyOption});
    parser.process(app);
    const QStringList only = parser.values(onlyOption);

    if (parser.isSet(listOption)) {
        QTextStream out(stdout);
        for (const ScreenState& state : registeredScreens()) {
            if (selected(state, only))
                out << state.screen << ' ' << state.state << ' ' << (state.needsTray ? "tray" : "no-tray") << '\n';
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
        if (!selected(state, only))
            continue;
        for (const Look& look : looks()) {
            ++rendered;
            if (!render(state, look, folder))
                ++failures;
        }
    }
    if (rendered == 0) {
        std::fprintf(stderr, "No screen state matches\n");
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
