#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The keys of a desktop entry's main group.
QHash<QString, QString> desktopEntry(const QString& path)
{
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    bool inEntry = false;
    for (const QByteArray& rawLine : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(rawLine);
        if (line.startsWith('['))
            inEntry = line == "[Desktop Entry]";
        else if (inEntry && line.contains('='))
            keys.insert(line.section('=', 0, 0), line.section('=', 1));
    }
    return keys;
}

// The program an Exec value runs, undoing the entry's string escapes, then the argument's quoting, then
// the doubled per cent signs.
QString execProgram(const QString& exec)
{
    QString value;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) {
            const QChar next = exec[++i];
            value += next == 's' ? QChar(' ') : next == 'n' ? QChar('\n') : next == 't' ? QChar('\t') : next;
        } else {
            value += exec[i];
        }
    }
    if (!value.startsWith('"'))
        return value.section(' ', 0, 0).replace("%%", "%");
    QString program;
    for (qsizetype i = 1; i < value.size() && value[i] != '"'; ++i) {
        if (value[i] == '\\' && i + 1 < value.size())
            ++i;
        program += value[i];
    }
    return program.replace("%%", "%");
}

} // namespace

class InstallTest : public QObject
{
    Q_OBJECT

private slots:
    // Both icons are compiled into the application; the tray's is one colour over transparency, so the
    // tray can tint it.
    void iconsAreCompiledIn()
    {
        QSvgRenderer tray(QStringLiteral(":/icons/MenuBarIcon.svg"));
        QVERIFY(tray.isValid());
        QImage image(22, 22, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        tray.render(&painter);
        painter.end();
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (qAlpha(pixel) == 0)
                    continue;
                ++opaque;
                QCOMPARE(qRed(pixel) | qGreen(pixel) | qBlue(pixel), 0);
            }
        }
        QVERIFY(opaque > 22 * 22 / 4);
        QVERIFY(opaque < 22 * 22 * 3 / 4);
        QVERIFY(QSvgRenderer(QStringLiteral(":/icons/tov.svg")).isValid());
    }

    // Installed under a prefix, Tov is an application of the desktop: its executable with the hook script
    // beside it, its icon, and a desktop entry that runs that executable.
    void installsAnApplication()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString prefix = root.filePath("my apps/$HOME%u");

        QProcess install;
        install.start(TOV_CMAKE_COMMAND, {"--install", TOV_BUILD_DIR, "--prefix", prefix});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
                 install.readAllStandardError().constData());

        const QFileInfo executable(prefix + "/bin/tov");
        QVERIFY(executable.isFile() && executable.isExecutable());
        const QFileInfo hookScript(prefix + "/bin/tov_hook.py");
        QVERIFY(hookScript.isFile() && hookScript.isExecutable());

        QSvgRenderer icon(prefix + "/share/icons/hicolor/scalable/apps/tov.svg");
        QVERIFY(icon.isValid());

        // The entry is D-Bus activatable: named after the bus name a running Tov owns, with the bus's
        // service that starts the executable when none runs.
        const QHash<QString, QString> entry = desktopEntry(prefix + "/share/applications/com.tovarine.app.desktop");
        QCOMPARE(entry.value("DBusActivatable"), QString("true"));
        QCOMPARE(entry.value("Type"), QString("Application"));
        QCOMPARE(entry.value("Name"), QString("Tovarine"));
        QCOMPARE(entry.value("Icon"), QString("tov"));
        QCOMPARE(entry.value("Categories"), QString("Development;"));
        QCOMPARE(entry.value("Terminal"), QString("false"));
        QCOMPARE(execProgram(entry.value("Exec")), executable.absoluteFilePath());
        QFile service(prefix + "/share/dbus-1/services/com.tovarine.app.service");
        QVERIFY(service.open(QIODevice::ReadOnly));
        const QList<QByteArray> serviceLines = service.readAll().split('\n');
        QVERIFY(serviceLines.contains("Name=com.tovarine.app"));
        // Single quotes: the bus reads every sign of the prefix literally.
        QVERIFY(serviceLines.contains("Exec='" + QFile::encodeName(executable.absoluteFilePath()) + "'"));

        // The installed executable runs from there.
        QProcess help;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        help.setProcessEnvironment(environment);
        help.start(executable.absoluteFilePath(), {"--help"});
        QVERIFY(help.waitForFinished(30000));
        QCOMPARE(help.exitCode(), 0);
        QVERIFY(help.readAllStandardOutput().contains("--port"));
    }
};

QTEST_GUILESS_MAIN(InstallTest)
#include "tst_install.moc"
