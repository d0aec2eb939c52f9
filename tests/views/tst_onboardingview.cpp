#include "onboardingfixture.h"
#include "qmltest.h"
#include "views/setup/onboardingviewmodel.h"

#include <QAccessible>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

// The setup window driven as a user drives it, offscreen, against a temporary home: what each click did
// is checked in the files and the settings it should have changed.
class TestOnboardingView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void wholeWizard();
    void hookFailureShowsTheInstallersWords();
    void keyboardWaitsOnBackWhileThePageWorks();
    void longPathStaysOnOneLine();
    void assistiveTechnologyPresses();
    void choosingTheChosenSoundKeepsItsCheckmark_data();
    void choosingTheChosenSoundKeepsItsCheckmark();

private:
    // The item named so inside the item named `within`.
    static QQuickItem* inside(QmlTest& qml, const QString& within, const QString& name)
    {
        QQuickItem* parent = qml.item(within);
        return parent ? parent->findChild<QQuickItem*>(name) : nullptr;
    }
    static bool shown(QmlTest& qml, const QString& name)
    {
        const QQuickItem* item = qml.item(name);
        return item && item->isVisible();
    }
    // Presses the item as a screen reader does, wherever it lies in a list longer than the window.
    static bool press(QmlTest& qml, const QString& name)
    {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(qml.item(name));
        if (!accessible || !accessible->actionInterface())
            return false;
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        return true;
    }
    static QString primaryTitle(QmlTest& qml) { return qml.item("onboardingPrimaryButton")->property("text").toString(); }
    // Scrolls an open sound menu, which opens at the chosen entry, until the named entry is in sight.
    static void scrollTo(QmlTest& qml, const QString& name)
    {
        QQuickItem* entry = qml.item(name);
        QQuickItem* list = qml.item(QStringLiteral("soundMenuScrollBar"))->parentItem();
        list->setProperty("contentY", std::max(0.0, entry->y() - 10));
    }
};

void TestOnboardingView::cleanup()
{
    QVERIFY(OnboardingViewModel::waitForBackgroundWork(30000));
    QCoreApplication::processEvents();
}

void TestOnboardingView::wholeWizard()
{
    OnboardingFixture fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(fixture.have(QStringLiteral("claude")));
    OnboardingEnvironment environment = fixture.environment();
    environment.askNotificationsAuthorised = [](OnboardingEnvironment::Answer answer) { answer(false); };
    OnboardingViewModel model(fixture.settings(), fixture.player, environment);
    QmlTest qml;
    QVERIFY(qml.load("SetupWindow.qml", {{"viewModel", QVariant::fromValue(&model)}}));
    QCOMPARE(qml.window()->title(), QStringLiteral("Tovarine Setup"));
    QCOMPARE(qml.window()->size(), QSize(520, 480));
    QSignalSpy completed(qml.window(), SIGNAL(completed()));

    // Welcome: no Back, the first dot orange.
    QVERIFY(qml.text(QStringLiteral("Welcome to Tovarine")));
    QVERIFY(!qml.item("onboardingBackButton")->isVisible());
    QCOMPARE(primaryTitle(qml), QStringLiteral("Get Started"));
    QVERIFY(qml.click("onboardingPrimaryButton"));

    // Capabilities: six cards; the notifications card says that this desktop cannot show them.
    QTRY_VERIFY(qml.text(QStringLiteral("What Tovarine Does")));
    QCOMPARE(qml.items("onboardingCapabilityCard").size(), 6);
    QTRY_COMPARE(qml.items("onboardingCapabilityNote").at(1)->isVisible(), true);
    QVERIFY(!qml.items("onboardingCapabilityNote").at(4)->isVisible());
    // The reason is text on the card, whole, not only a tool tip.
    QCOMPARE(qml.items("onboardingCapabilityReason").size(), 6);
    QQuickItem* reason = qml.items("onboardingCapabilityReason").at(1);
    QVERIFY(reason->isVisible());
    QCOMPARE(reason->property("text").toString(), QStringLiteral("No desktop notification service with buttons is running."));
    QVERIFY(!reason->property("truncated").toBool());
    QVERIFY(reason->opacity() == 1.0 && reason->parentItem()->opacity() == 1.0);
    QVERIFY(!qml.items("onboardingCapabilityReason").at(4)->isVisible());
    // The titles of a row's two cards line up, whatever their subtitles' lengths.
    const QList<QQuickItem*> titles = qml.items("onboardingCapabilityTitle");
    QCOMPARE(titles.size(), 6);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(titles[2 * row]->mapToScene(QPointF(0, 0)).y(), titles[2 * row + 1]->mapToScene(QPointF(0, 0)).y());
    QVERIFY(qml.click("onboardingPrimaryButton"));

    // Dependencies: Claude Code found, Python not; a re-check finds it once it is there.
    // The two checks end in either order.
    QQuickItem* claudePath = inside(qml, "onboardingClaudeRow", "dependencyPath");
    QVERIFY(claudePath);
    QTRY_VERIFY(claudePath->isVisible());
    QTRY_VERIFY(inside(qml, "onboardingPythonRow", "dependencyHint")->isVisible());
    QCOMPARE(primaryTitle(qml), QStringLiteral("Continue Anyway"));
    QCOMPARE(claudePath->property("text").toString(), fixture.path("$R/bin/claude"));
    QVERIFY(!inside(qml, "onboardingClaudeRow", "dependencyHint")->isVisible());
    QVERIFY(fixture.have(QStringLiteral("python3")));
    QVERIFY(qml.click(inside(qml, "onboardingPythonRow", "dependencyRecheckButton")));
    QTRY_VERIFY(inside(qml, "onboardingPythonRow", "dependencyPath")->isVisible());
    QCOMPARE(primaryTitle(qml), QStringLiteral("Continue"));
    // The two checks stand one under the other, and so do the paths.
    for (const QString& name : {QStringLiteral("dependencyMark"), QStringLiteral("dependencyPath")})
        QCOMPARE(inside(qml, "onboardingClaudeRow", name)->mapToScene(QPointF(0, 0)).x(),
                 inside(qml, "onboardingPythonRow", name)->mapToScene(QPointF(0, 0)).x());
    QVERIFY(qml.click("onboardingPrimaryButton"));

    // Hook: the page's own button installs the script and registers it for every event.
    QTRY_VERIFY(shown(qml, "hookInstallButton"));
    QCOMPARE(primaryTitle(qml), QStringLiteral("Install Hook"));
    QVERIFY(qml.click("hookInstallButton"));
    QTRY_VERIFY(qml.text(QStringLiteral("Hook installed. Restart Claude Code sessions to activate.")));
    // The installer's words already say to restart: the page does not say it again.
    QVERIFY(!shown(qml, "hookRestartHint"));
    const HookInstaller installer = fixture.installer();
    QVERIFY(QFileInfo(installer.hookScriptPath()).isExecutable());
    QFile settingsFile(installer.settingsPath());
    QVERIFY(settingsFile.open(QIODevice::ReadOnly));
    const QJsonObject hooks = QJsonDocument::fromJson(settingsFile.readAll()).object().value("hooks").toObject();
    QCOMPARE(hooks.keys().size(), HookInstaller::hookEvents().size());
    for (const QString& event : HookInstaller::hookEvents()) {
        const QJsonArray groups = hooks.value(event).toArray();
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.at(0)["hooks"][0]["command"].toString(), installer.hookCommand(49152));
    }
    QCOMPARE(primaryTitle(qml), QStringLiteral("Continue"));
    QVERIFY(qml.click("onboardingPrimaryButton"));

    // Sounds: a pick is stored at once; the preview plays the selection.
    QTRY_VERIFY(qml.text(QStringLiteral("Configure Sounds")));
    QVERIFY(qml.click("soundPicker-taskComplete"));
    QTRY_VERIFY(shown(qml, "soundOption-bell"));
    // The menu holds the desktop's sounds, more than the window's height: it stays inside the window and
    // scrolls, its one scroll bar in sight; its names read in one style, each whole, none a macOS name.
    {
        QQuickItem* scrollBar = qml.item("soundMenuScrollBar");
        QVERIFY(scrollBar && scrollBar->isVisible());
        QVERIFY(scrollBar->property("contentItem").value<QQuickItem*>()->opacity() > 0);
        auto* list = scrollBar->parentItem();
        const QRectF menu = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        QVERIFY(QRectF(QPointF(0, 0), qml.window()->size()).contains(menu));
        QStringList names;
        for (QQuickItem* option : list->property("contentItem").value<QQuickItem*>()->childItems()) {
            if (!option->objectName().startsWith(QStringLiteral("soundOption-")))
                continue;
            const QString name = option->property("text").toString();
            QVERIFY2(!names.contains(name), qPrintable(name));
            QVERIFY2(name.front().isUpper() && !name.contains(u'-'), qPrintable(name));
            QVERIFY2(!QStringList({"Basso", "Blow", "Funk", "Purr", "Sosumi", "Submarine", "Tink"}).contains(name),
                     qPrintable(name));
            QVERIFY2(!option->property("contentItem").value<QQuickItem*>()->property("truncated").toBool(), qPrintable(name));
            names.append(name);
        }
        QVERIFY(names.size() > 14);
    }
    QVERIFY(press(qml, "soundOption-bell"));
    QTRY_COMPARE(fixture.defaults().stringValue(QStringLiteral("sound_taskComplete")), QStringLiteral("system:bell"));
    QTRY_VERIFY(!shown(qml, "soundOption-bell"));
    QCOMPARE(qml.item("soundPicker-taskComplete")->property("displayText").toString(), QStringLiteral("Bell"));
    QVERIFY(qml.click("soundPicker-question"));
    QTRY_VERIFY(shown(qml, "soundOption-none"));
    // The menu opens at the chosen sound, "Question", far down the list.
    QVERIFY(qml.item("soundOption-window-question")->property("checked").toBool());
    scrollTo(qml, "soundOption-none");
    QVERIFY(qml.click("soundOption-none"));
    QTRY_COMPARE(fixture.defaults().stringValue(QStringLiteral("sound_question")), QStringLiteral("none"));
    QTRY_VERIFY(!shown(qml, "soundOption-none"));
    QVERIFY(qml.click("soundPreview-taskComplete"));
    QCOMPARE(fixture.player.played, QStringList{SoundService::systemSoundsFolder() + QStringLiteral("/bell.oga")});

    // Back shows the hook page as it was; forward again.
    QVERIFY(qml.click("onboardingBackButton"));
    QTRY_VERIFY(qml.text(QStringLiteral("Hook installed. Restart Claude Code sessions to activate.")));
    QVERIFY(qml.click("onboardingPrimaryButton"));
    QTRY_VERIFY(qml.text(QStringLiteral("Configure Sounds")));
    QVERIFY(qml.click("onboardingPrimaryButton"));

    // Display mode: no display here has a camera housing, so Menu Bar and Both.
    QTRY_VERIFY(qml.text(QStringLiteral("Choose Display Mode")));
    QVERIFY(qml.item("displayMode-menuBar"));
    QVERIFY(!qml.item("displayMode-notch"));
    QVERIFY(qml.click("displayMode-both"));
    QCOMPARE(fixture.defaults().stringValue(Settings::displayModeKey), QStringLiteral("both"));
    QTRY_VERIFY(inside(qml, "displayMode-both", "displayModeCheck")->isVisible());
    QVERIFY(!inside(qml, "displayMode-menuBar", "displayModeCheck")->isVisible());
    QVERIFY(qml.click("onboardingPrimaryButton"));

    // Done: Return presses the primary button, which tells the window's host that setup is complete (the
    // host stores it and closes the window). The wizard itself stores nothing.
    QTRY_VERIFY(qml.text(QStringLiteral("You're All Set!")));
    QVERIFY(!qml.item("onboardingBackButton")->isVisible());
    QCOMPARE(primaryTitle(qml), QStringLiteral("Start Using Tovarine"));
    QCOMPARE(completed.size(), 0);
    QTest::keyClick(qml.window(), Qt::Key_Return);
    QCOMPARE(completed.size(), 1);
    QVERIFY(!fixture.defaults().contains(Settings::hasCompletedOnboardingKey));
}

// A settings file that is not JSON: the page says so in one sentence, with the JSON reader's words behind
// "Show Details", the file stays as it was, and Retry tries again.
void TestOnboardingView::hookFailureShowsTheInstallersWords()
{
    OnboardingFixture fixture;
    QVERIFY(fixture.isValid());
    const QByteArray broken = "{\"hooks\": {\"Stop\": [";
    QVERIFY(OnboardingFixture::write(fixture.installer().settingsPath(), broken));
    OnboardingViewModel model(fixture.settings(), fixture.player, fixture.environment());
    QmlTest qml;
    QVERIFY(qml.load("OnboardingView.qml", {{"viewModel", QVariant::fromValue(&model)}}, QSize(520, 480)));
    while (model.currentStep() != OnboardingStep::installHook)
        model.advance();
    QTRY_VERIFY(shown(qml, "hookInstallButton"));
    QVERIFY(qml.click("onboardingPrimaryButton"));
    QTRY_VERIFY(shown(qml, "hookRetryButton"));
    // The installer's sentence, whole: it names the file as the user knows it, and where it goes wrong.
    QQuickItem* status = qml.item("hookStatusText");
    const QString sentence = status->property("text").toString();
    QCOMPARE(sentence, QStringLiteral("Install failed: ~/.claude/settings.json is not valid JSON at line 1, column 21."));
    QCOMPARE(sentence, fixture.installer().install(49152));
    QVERIFY(qml.settle());
    QVERIFY(!status->property("truncated").toBool());
    QVERIFY(status->mapToScene(QPointF(status->width(), 0)).x() <= qml.window()->width());
    // The reader's own words wait behind the disclosure.
    QVERIFY(shown(qml, "hookDetailsButton"));
    QVERIFY(!shown(qml, "hookDetailsText"));
    QVERIFY(qml.click("hookDetailsButton"));
    QTRY_VERIFY(shown(qml, "hookDetailsText"));
    QCOMPARE(qml.item("hookDetailsText")->property("text").toString(),
             QStringLiteral("syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"));
    QCOMPARE(qml.item("hookDetailsButton")->property("text").toString(), QStringLiteral("Hide Details"));
    QCOMPARE(primaryTitle(qml), QStringLiteral("Continue Anyway"));
    QFile settings(fixture.installer().settingsPath());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QCOMPARE(settings.readAll(), broken);
    settings.close();

    QVERIFY(settings.remove());
    QVERIFY(qml.click("hookRetryButton"));
    QTRY_VERIFY(qml.text(QStringLiteral("Hook installed. Restart Claude Code sessions to activate.")));
}

// Continue cannot be pressed while the dependencies are checked: the keyboard waits on Back, and goes on
// to Continue once the checks are done, so that Return then goes forward, not back.
void TestOnboardingView::keyboardWaitsOnBackWhileThePageWorks()
{
    OnboardingFixture fixture;
    QVERIFY(fixture.isValid());
    QVERIFY(fixture.have(QStringLiteral("claude")) && fixture.have(QStringLiteral("python3")));
    OnboardingEnvironment environment = fixture.environment();
    environment.checkDelay = std::chrono::milliseconds(1500);
    OnboardingViewModel model(fixture.settings(), fixture.player, environment);
    QmlTest qml;
    QVERIFY(qml.load("SetupWindow.qml", {{"viewModel", QVariant::fromValue(&model)}}));
    while (model.currentStep() != OnboardingStep::checkDependencies) {
        QVERIFY(qml.item("onboardingPrimaryButton")->isEnabled());
        QTest::keyClick(qml.window(), Qt::Key_Return);
    }
    QQuickItem* back = qml.item("onboardingBackButton");
    QQuickItem* primary = qml.item("onboardingPrimaryButton");
    QTRY_VERIFY(back->hasActiveFocus());
    QVERIFY(!primary->isEnabled());
    QTRY_VERIFY(primary->isEnabled());
    QTRY_VERIFY(primary->hasActiveFocus());
    QTest::keyClick(qml.window(), Qt::Key_Return);
    QTRY_COMPARE(model.currentStep(), OnboardingStep::installHook);
}

// A long path found is shortened in its middle, on one line within the row.
void TestOnboardingView::longPathStaysOnOneLine()
{
    OnboardingFixture fixture;
    QVERIFY(fixture.isValid());
    const QString longPath = QStringLiteral("/home/someone/.local/share/fnm/node-versions/v22.11.0/installation/bin/claude");
    QVERIFY(OnboardingFixture::write(fixture.path("$R/which"), "#!/bin/sh\necho '" + longPath.toUtf8() + "'\n"));
    OnboardingViewModel model(fixture.settings(), fixture.player, fixture.environment());
    QmlTest qml;
    QVERIFY(qml.load("OnboardingView.qml", {{"viewModel", QVariant::fromValue(&model)}}, QSize(520, 480)));
    model.advance();
    model.advance();
    QTRY_VERIFY(shown(qml, "dependencyPath"));
    QVERIFY(qml.settle());
    QQuickItem* path = inside(qml, "onboardingClaudeRow", "dependencyPath");
    QCOMPARE(path->property("text").toString(), longPath);
    QVERIFY(path->property("truncated").toBool());
    QCOMPARE(path->property("lineCount").toInt(), 1);
    const QQuickItem* row = qml.item("onboardingClaudeRow");
    QVERIFY(path->mapToItem(row, QPointF(path->width(), 0)).x() <= row->width());
}

// A screen reader's press does what a click does, on the footer's buttons, a sound picker and its options.
void TestOnboardingView::assistiveTechnologyPresses()
{
    OnboardingFixture fixture;
    QVERIFY(fixture.isValid());
    OnboardingViewModel model(fixture.settings(), fixture.player, fixture.environment());
    QmlTest qml;
    QVERIFY(qml.load("OnboardingView.qml", {{"viewModel", QVariant::fromValue(&model)}}, QSize(520, 480)));
    const auto press = [&qml](QQuickItem* item) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
        QVERIFY(accessible && accessible->actionInterface());
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    QCOMPARE(QAccessible::queryAccessibleInterface(qml.item("onboardingPrimaryButton"))->text(QAccessible::Name),
             QStringLiteral("Get Started"));
    press(qml.item("onboardingPrimaryButton"));
    QCOMPARE(model.currentStep(), OnboardingStep::capabilities);
    press(qml.item("onboardingBackButton"));
    QCOMPARE(model.currentStep(), OnboardingStep::welcome);

    while (model.currentStep() != OnboardingStep::sounds)
        model.advance();
    QTRY_VERIFY(shown(qml, "soundPicker-question"));
    QAccessibleInterface* picker = QAccessible::queryAccessibleInterface(qml.item("soundPicker-question"));
    QCOMPARE(picker->text(QAccessible::Name), QStringLiteral("Question"));
    press(qml.item("soundPicker-question"));
    QTRY_VERIFY(shown(qml, "soundOption-none"));
    press(qml.item("soundOption-none"));
    QCOMPARE(fixture.defaults().stringValue(QStringLiteral("sound_question")), QStringLiteral("none"));
}

void TestOnboardingView::choosingTheChosenSoundKeepsItsCheckmark_data()
{
    QTest::addColumn<QString>("option");   // chosen twice
    QTest::addColumn<QString>("stored");

    QTest::newRow("None") << "soundOption-none" << "none";
    QTest::newRow("a system sound") << "soundOption-dialog-error" << "system:dialog-error";
}

// Choosing the option that is already chosen leaves its checkmark, and only its, in place.
void TestOnboardingView::choosingTheChosenSoundKeepsItsCheckmark()
{
    QFETCH(QString, option);
    QFETCH(QString, stored);

    OnboardingFixture fixture;
    QVERIFY(fixture.isValid());
    OnboardingViewModel model(fixture.settings(), fixture.player, fixture.environment());
    QmlTest qml;
    QVERIFY(qml.load("OnboardingView.qml", {{"viewModel", QVariant::fromValue(&model)}}, QSize(520, 480)));
    while (model.currentStep() != OnboardingStep::sounds)
        model.advance();
    QTRY_VERIFY(shown(qml, "soundPicker-question"));
    for (int time = 0; time < 2; ++time) {
        QVERIFY(press(qml, "soundPicker-question"));
        QTRY_VERIFY(shown(qml, option));
        QVERIFY(qml.settle());
        scrollTo(qml, option);
        QVERIFY(qml.click(option));   // a pointer's click toggles a checkable item; a screen reader's press does not
        QTRY_COMPARE(fixture.defaults().stringValue(QStringLiteral("sound_question")), stored);
        QTRY_VERIFY(!shown(qml, option));
    }
    QVERIFY(press(qml, "soundPicker-question"));
    QTRY_VERIFY(shown(qml, option));
    QVERIFY2(qml.item(option)->property("checked").toBool(), "the chosen option lost its checkmark");
    QVERIFY(!qml.item(option == QLatin1String("soundOption-none") ? "soundOption-dialog-error" : "soundOption-none")
                 ->property("checked")
                 .toBool());
}

QTEST_MAIN(TestOnboardingView)
#include "tst_onboardingview.moc"
