/*
 * Tests the two helpers that describe a held permission request's suggestions:
 * permissionSuggestionPhrases turns each suggested change into one spoken phrase, and
 * alwaysAllowLabel picks the wording of the Always Allow button. Every case builds its suggestion
 * list from JSON through the local suggestions helper and compares the result with a fixed
 * expectation. The data functions supply the rows for their data-driven twins.
 */
#include "sessions/heldpermission.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

// What Always Allow keeps of a request's permission suggestions, in the words a screen reader says.
class TestHeldPermission : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void suggestionPhrases_data();
    void suggestionPhrases();
    void longSuggestionIsCut();
    void alwaysAllowLabel_data();
    void alwaysAllowLabel();
};

namespace {

// Parses a JSON array into the suggestion maps the helpers take, with each object element becoming
// a map from key to AnyCodableValue. Malformed or non-array input gives an empty list, and a
// non-object element gives an empty map, because fromJson and toObject fall back to empty values.
// The result is always engaged, so the missing-list case is checked separately.
std::optional<QList<AnyCodableMap>> suggestions(const QByteArray& json)
{
    QList<AnyCodableMap> list;
    for (const QJsonValue& value : QJsonDocument::fromJson(json).array()) {
        AnyCodableMap map;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), AnyCodableValue::fromJson(it.value()));
        list.append(map);
    }
    return list;
}

} // namespace

void TestHeldPermission::suggestionPhrases_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("phrases");

    // As Claude Code 2.1.346 sends them.
    QTest::newRow("a rule")
        << QByteArray(R"([{"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"python3 hello.py"}],"behavior":"allow","destination":"localSettings"}])")
        << QStringList{"adds the rule Bash(python3 hello.py)"};
    QTest::newRow("a directory and a mode")
        << QByteArray(R"([{"type":"addDirectories","directories":["/home/dev/projects/webapp"],"destination":"session"},{"type":"setMode","mode":"acceptEdits","destination":"session"}])")
        << QStringList{"adds the directory /home/dev/projects/webapp", "switches to the mode acceptEdits"};
    QTest::newRow("a rule of a whole tool, two rules")
        << QByteArray(R"([{"type":"addRules","rules":[{"toolName":"WebFetch"},{"toolName":"Read","ruleContent":"//etc/**"}]}])")
        << QStringList{"adds the rule WebFetch", "adds the rule Read(//etc/**)"};
    QTest::newRow("replaced and removed")
        << QByteArray(R"([{"type":"replaceRules","rules":[{"toolName":"Edit"}]},{"type":"removeDirectories","directories":["/tmp"]}])")
        << QStringList{"sets the rule Edit", "removes the directory /tmp"};
    // A suggestion type the helper does not know still gets a phrase: "applies" followed by the
    // raw type name.
    QTest::newRow("a kind not known here") << QByteArray(R"([{"type":"grantEverything"}])") << QStringList{"applies grantEverything"};
    // Neither entry yields a phrase: the first has no type, and the second has a rules value that
    // is a string instead of an array.
    QTest::newRow("no type, no rules") << QByteArray(R"([{"rules":7},{"type":"addRules","rules":"Bash"}])") << QStringList();
    QTest::newRow("none") << QByteArray("[]") << QStringList();
}

void TestHeldPermission::suggestionPhrases()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, phrases);
    QCOMPARE(permissionSuggestionPhrases(suggestions(json)), phrases);
    // A missing list (nullopt) must give no phrases, just like an empty array.
    QVERIFY(permissionSuggestionPhrases(std::nullopt).isEmpty());
}

void TestHeldPermission::longSuggestionIsCut()
{
    const QString command(100'000, u'x');
    // A rule content of 100,000 characters must still give exactly one phrase, which keeps its
    // start but stays within 300 characters.
    const QStringList phrases = permissionSuggestionPhrases(
        suggestions(R"([{"type":"addRules","rules":[{"toolName":"Bash","ruleContent":")" + command.toUtf8() + R"("}]}])"));
    QCOMPARE(phrases.size(), 1);
    QVERIFY(phrases.first().startsWith(QStringLiteral("adds the rule Bash(xxx")));
    QVERIFY(phrases.first().size() <= 300);
}

void TestHeldPermission::alwaysAllowLabel_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("label");

    QTest::newRow("a rule") << QByteArray(R"([{"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"make:*"}],"behavior":"allow"}])")
                            << "Always allow Bash(make:*)";
    QTest::newRow("a rule and a mode change")
        << QByteArray(R"([{"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"ls"}],"behavior":"allow"},{"type":"setMode","mode":"acceptEdits"}])")
        << "Always allow Bash(ls) and accept every edit from now on";
    QTest::newRow("a mode change alone") << QByteArray(R"([{"type":"setMode","mode":"acceptEdits","destination":"session"}])")
                                         << "Always accept every edit from now on";
    // A directory together with a mode change gets no specific wording, so the button falls back
    // to the ellipsis form.
    QTest::newRow("too long for a button: listed before it answers")
        << QByteArray(R"([{"type":"addDirectories","directories":["/home/dev/projects/webapp"]},{"type":"setMode","mode":"acceptEdits"}])")
        << "Always Allow…";
    // A rule whose behavior is deny must never be worded as allowing, so it falls back as well.
    QTest::newRow("a rule that denies is never said as allowing")
        << QByteArray(R"([{"type":"addRules","rules":[{"toolName":"Bash"}],"behavior":"deny"}])") << "Always Allow…";
    QTest::newRow("a kind not known here") << QByteArray(R"([{"type":"grantEverything"}])") << "Always Allow…";
    QTest::newRow("none") << QByteArray("[]") << "Always Allow…";
}

void TestHeldPermission::alwaysAllowLabel()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, label);
    // The leading :: selects the free function, because the test slot of the same name would
    // otherwise hide it.
    QCOMPARE(::alwaysAllowLabel(suggestions(json)), label);
}

QTEST_APPLESS_MAIN(TestHeldPermission)
#include "tst_heldpermission.moc"
