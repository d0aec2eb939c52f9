#include "views/popover/searchresultlistmodel.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

namespace {

const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

// A result per letter of `ids`, each session named after its letter and updated that many minutes ago;
// a letter followed by "*" has another prompt.
QList<SessionSearchResult> results(const QString& ids)
{
    QList<SessionSearchResult> list;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (ids[i] == u'*')
            continue;
        const bool changed = i + 1 < ids.size() && ids[i + 1] == u'*';
        TovSessionRecord record;
        record.id = QStringLiteral("session-") + ids[i];
        record.state = SessionState::ready;
        record.lastUpdated = now.addSecs(-60 * (ids[i].unicode() - u'a' + 1));
        record.startedAt = record.lastUpdated;
        record.projectName = QStringLiteral("project-") + ids[i];
        record.lastPrompt = changed ? QStringLiteral("Another prompt") : QStringLiteral("The prompt of ") + ids[i];
        list.append({std::make_shared<TovSession>(record), 0, std::nullopt});
    }
    return list;
}

QString idsShown(const SearchResultListModel& model)
{
    QString ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids += model.data(model.index(row), SearchResultListModel::SessionIdRole).toString().back();
    return ids;
}

} // namespace

// The browser's results follow a new list of results row by row: a session shown before keeps its row, so
// the view keeps its delegate, and only what changed is announced.
class TestSearchResultListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsRowByRow_data();
    void followsRowByRow();
    void snippetIsSaidWithoutMarkdown();
};

void TestSearchResultListModel::followsRowByRow_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("inserted");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("textChanges");

    QTest::newRow("the same results") << "abcd" << "abcd" << 0 << 0 << 0;
    QTest::newRow("first results") << "" << "abc" << 3 << 0 << 0;
    QTest::newRow("no results any more") << "abc" << "" << 0 << 3 << 0;
    QTest::newRow("one more at the end") << "abc" << "abcd" << 1 << 0 << 0;
    QTest::newRow("one fewer in the middle") << "abcd" << "abd" << 0 << 1 << 0;
    QTest::newRow("reordered") << "abcd" << "dbca" << 0 << 0 << 0;
    QTest::newRow("some kept, some new") << "abcdef" << "xbyd" << 2 << 4 << 0;
    QTest::newRow("a kept result with another snippet") << "abc" << "ab*c" << 0 << 0 << 1;
    QTest::newRow("all new") << "abc" << "xyz" << 3 << 3 << 0;
}

void TestSearchResultListModel::followsRowByRow()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, inserted);
    QFETCH(int, removed);
    QFETCH(int, textChanges);

    SearchResultListModel model([] { return now; });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setResults(results(before));
    QList<QPersistentModelIndex> kept;
    for (int row = 0; row < model.rowCount(); ++row)
        kept.append(QPersistentModelIndex(model.index(row)));

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy texts(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy applied(&model, &SearchResultListModel::resultsApplied);
    model.setResults(results(after));

    QCOMPARE(idsShown(model), QString(after).remove(u'*'));
    QCOMPARE(resets.count(), 0);
    QCOMPARE(inserts.count(), inserted);
    QCOMPARE(removals.count(), removed);
    QCOMPARE(texts.count(), textChanges);
    QCOMPARE(applied.count(), 1);
    // A kept session's row went with it to its new place; a gone one's index is no more.
    for (const QPersistentModelIndex& index : std::as_const(kept)) {
        if (!index.isValid())
            continue;
        const QString id = index.data(SearchResultListModel::SessionIdRole).toString();
        QVERIFY2(after.contains(id.back()), qPrintable(id));
        QCOMPARE(index.row(), idsShown(model).indexOf(id.back()));
    }
    // Each row shows its result as it is now.
    const QList<SessionSearchResult> wanted = results(after);
    for (int row = 0; row < model.rowCount(); ++row)
        QCOMPARE(model.data(model.index(row), SearchResultListModel::SnippetRole).toString(),
                 *wanted[row].session->lastPrompt());
}

// A screen reader is told a result's snippet, and the resume screen's prompt, as they read, without the
// markdown around them.
void TestSearchResultListModel::snippetIsSaidWithoutMarkdown()
{
    QList<SessionSearchResult> found = results(QStringLiteral("a"));
    found.first().session->setLastPrompt(QStringLiteral("Count the **7 tables** in `schema.sql`"));
    SearchResultListModel model([] { return now; });
    model.setResults(found);
    QCOMPARE(model.data(model.index(0), SearchResultListModel::SnippetRole).toString(),
             QStringLiteral("Count the **7 tables** in `schema.sql`"));
    QCOMPARE(model.data(model.index(0), SearchResultListModel::SpokenSnippetRole).toString(),
             QStringLiteral("Count the 7 tables in schema.sql"));
    QCOMPARE(PastSessionSummary::of(found.first(), now, PastSessionSummary::LineTrim::whiteSpace).spokenPrompt(),
             QStringLiteral("Count the 7 tables in schema.sql"));
}

QTEST_MAIN(TestSearchResultListModel)
#include "tst_searchresultlistmodel.moc"
