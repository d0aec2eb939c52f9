// Whichever way Tov starts a program, the program gets standard input, output and error from Tov and
// nothing else: neither what Tov (or a library inside it) opened without close-on-exec, nor what Tov's own
// starter handed it. The test process stands for Tov and holds such descriptors: a listening socket, as
// Asio opens one, a pipe and the null device. Each program it starts is a reporter that lists the
// descriptors above standard error it found open in itself, from its own /proc/self/fd.
#include "platform/childprocess.h"
#include "platform/childprocessrunner.h"
#include "platform/urlopener.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <functional>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using Start = std::function<void(const QString& reporter, const QString& name)>;
Q_DECLARE_METATYPE(Start)

namespace {

// The reporter: writes "<fd> -> <what it names>" for each descriptor above 2 it holds, then whether it
// leads a session of its own and its process id, to <folder>/<the last part of its last argument>.
constexpr char kReporter[] = R"(#!/usr/bin/python3 -I
import os, sys
held = []
for name in os.listdir("/proc/self/fd"):
    try:
        # The descriptor that listed the folder is closed by now.
        target = os.readlink("/proc/self/fd/" + name)
    except OSError:
        continue
    if int(name) > 2:
        held.append(name + " -> " + target)
report = os.path.join(%1, sys.argv[-1].rstrip("/").rsplit("/", 1)[-1])
with open(report + ".part", "w") as out:
    out.write("\n".join(held + ["session leader: %d" % (os.getsid(0) == os.getpid()), "pid: %d" % os.getpid()]))
os.rename(report + ".part", report)
)";

ChildProcess::Options optionsFor(const QString& program, const QString& argument, const QString& folder = {})
{
    ChildProcess::Options options;
    options.program = program;
    options.arguments = {argument};
    options.workingDirectory = folder;
    return options;
}

QString quotedForPython(const QString& text)
{
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\"")) + QLatin1Char('"');
}

} // namespace

class TestChildDescriptors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void programsGetOnlyTheStandardStreams_data();
    void programsGetOnlyTheStandardStreams();
    void detachedStartThatFails_data();
    void detachedStartThatFails();

private:
    QString report(const QString& name) const { return m_dir.filePath(QStringLiteral("reports/") + name); }

    QTemporaryDir m_dir;
    QList<int> m_leaky;
    std::unique_ptr<ChildProcessRunner> m_runner;
};

void TestChildDescriptors::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("bin")) && QDir(m_dir.path()).mkpath(QStringLiteral("reports")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
    // The reporter under its own name and as the desktop's opener, first on PATH.
    QFile reporter(m_dir.filePath(QStringLiteral("bin/tov-report-descriptors")));
    QVERIFY(reporter.open(QIODevice::WriteOnly));
    reporter.write(QString::fromLatin1(kReporter).arg(quotedForPython(m_dir.filePath(QStringLiteral("reports")))).toUtf8());
    reporter.close();
    QVERIFY(reporter.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QFile::link(reporter.fileName(), m_dir.filePath(QStringLiteral("bin/xdg-open"))));
    qputenv("PATH", QFile::encodeName(m_dir.filePath(QStringLiteral("bin"))) + ':' + qgetenv("PATH"));

    // What Tov must not hand on: a listening socket opened as Asio opens one, a pipe and the null device
    // as a shell hands them to what it starts.
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QVERIFY(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(listening, 1) == 0);
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    m_leaky = {listening, ends[0], ends[1], ::open("/dev/null", O_RDONLY)};
    for (const int fd : m_leaky)
        QVERIFY(fd > 2 && (::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0);

    m_runner = std::make_unique<ChildProcessRunner>(reporter.fileName());
    UrlOpener::installForDesktopServices();
}

void TestChildDescriptors::cleanupTestCase()
{
    m_runner.reset();
    for (const int fd : std::as_const(m_leaky))
        ::close(fd);
}

void TestChildDescriptors::programsGetOnlyTheStandardStreams_data()
{
    QTest::addColumn<Start>("start");
    QTest::addColumn<bool>("detached");

    const auto run = [](const ChildProcess::Options& options) {
        const ChildProcess::Result result = ChildProcess::run(options);
        QVERIFY2(result.succeeded(), qPrintable(result.error + QString::fromUtf8(result.standardError)));
    };
    QTest::newRow("a run of a program by its path") << Start([run](const QString& reporter, const QString& name) {
        run(optionsFor(reporter, name));
    }) << false;
    QTest::newRow("a run of a program found on PATH, with input, output dropped")
        << Start([run](const QString& reporter, const QString& name) {
               ChildProcess::Options options = optionsFor(QFileInfo(reporter).fileName(), name);
               options.input = "typed";
               options.keepOutput = false;
               run(options);
           })
        << false;
    QTest::newRow("a detached start") << Start([](const QString& reporter, const QString& name) {
        QCOMPARE(ChildProcess::startDetached(optionsFor(reporter, name)), QString());
    }) << true;
    QTest::newRow("the terminal commands' runner") << Start([this](const QString& reporter, const QString& name) {
        m_runner->runProcess(reporter, {name});
    }) << false;
    QTest::newRow("the runner's script") << Start([this](const QString&, const QString& name) {
        m_runner->runAppleScript(name);
    }) << false;
    QTest::newRow("a terminal window the runner starts") << Start([this](const QString& reporter, const QString& name) {
        m_runner->startDetached(reporter, {name}, QDir::tempPath());
    }) << true;
    QTest::newRow("a link opened on the desktop") << Start([](const QString&, const QString& name) {
        QVERIFY(QDesktopServices::openUrl(QUrl(QStringLiteral("https://example.invalid/") + name)));
    }) << true;
    QTest::newRow("a file opened on the desktop") << Start([this](const QString&, const QString& name) {
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(QDesktopServices::openUrl(QUrl::fromLocalFile(file.fileName())));
    }) << true;
}

void TestChildDescriptors::programsGetOnlyTheStandardStreams()
{
    QFETCH(Start, start);
    QFETCH(bool, detached);

    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression(QStringLiteral("\\W+")), QStringLiteral("-"));
    start(m_dir.filePath(QStringLiteral("bin/tov-report-descriptors")), name);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(report(name)), 20000);
    QFile file(report(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const qint64 pid = lines.takeLast().section(QLatin1Char(' '), 1).toLongLong();
    const QString sessionLeader = lines.takeLast();
    QVERIFY2(lines.isEmpty(), qPrintable(QStringLiteral("the program held: ") + lines.join(QStringLiteral(", "))));
    // A program that outlives its start leads a session of its own, and is reaped once it ends.
    QCOMPARE(sessionLeader, QStringLiteral("session leader: %1").arg(int(detached)));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)), 20000);
}

void TestChildDescriptors::detachedStartThatFails_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("folder");
    QTest::newRow("program missing") << m_dir.filePath(QStringLiteral("bin/missing")) << QString();
    QTest::newRow("program not on PATH") << QStringLiteral("tov-no-such-program") << QString();
    QTest::newRow("folder gone") << m_dir.filePath(QStringLiteral("bin/tov-report-descriptors"))
                                 << m_dir.filePath(QStringLiteral("gone"));
}

// A detached start that cannot run the program says why.
void TestChildDescriptors::detachedStartThatFails()
{
    QFETCH(QString, program);
    QFETCH(QString, folder);
    const QString error = ChildProcess::startDetached(optionsFor(program, QStringLiteral("failed"), folder));
    QCOMPARE(error, QStringLiteral("No such file or directory"));
}

QTEST_MAIN(TestChildDescriptors)
#include "tst_childdescriptors.moc"
