/*
 * Checks two text helpers of the Bot API client with data-driven rows. withoutToken replaces each
 * occurrence of the bot token in a text with "<bot token>", whether it appears raw or
 * percent-encoded inside a URL. leftGraphemes keeps the first count user-visible characters rather
 * than UTF-16 units.
 */
#include "control/telegrambotapi.h"
#include "sessions/transcriptparser.h"

#include <QTest>

// The text helpers of the Bot API client.
class TelegramBotAPITest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void withoutToken_data();
    void withoutToken();
    void firstCharacters_data();
    void firstCharacters();
};

// Each row gives the text, the token and the exact expected result, so any leftover token fragment
// fails the comparison.
void TelegramBotAPITest::withoutToken_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("expected");

    // The token sits between "bot" and the method in the path, and the query string after it must
    // survive unchanged.
    QTest::newRow("the network layer's error names the URL")
        << QStringLiteral("Error transferring https://api.telegram.org/bot123:AB-c_d/getUpdates?offset=1&timeout=30 - "
                          "server replied: Bad Gateway")
        << QStringLiteral("123:AB-c_d")
        << QStringLiteral("Error transferring https://api.telegram.org/bot<bot token>/getUpdates?offset=1&timeout=30 - "
                          "server replied: Bad Gateway");
    // The token "1 xé" appears as "1%20x%C3%A9" (space as %20, é as its UTF-8 bytes), so matching
    // only the raw token would leave it in place.
    QTest::newRow("percent-encoded in a URL")
        << QStringLiteral("https://h/bot1%20x%C3%A9/sendMessage") << QStringLiteral("1 xé")
        << QStringLiteral("https://h/bot<bot token>/sendMessage");
    QTest::newRow("every occurrence") << QStringLiteral("9:Z and 9:Z") << QStringLiteral("9:Z")
                                      << QStringLiteral("<bot token> and <bot token>");
    // A null token must leave the text as it is, rather than matching an empty string everywhere.
    QTest::newRow("no token set") << QStringLiteral("Connection refused") << QString()
                                  << QStringLiteral("Connection refused");
}

void TelegramBotAPITest::withoutToken()
{
    QFETCH(QString, text);
    QFETCH(QString, token);
    QFETCH(QString, expected);
    // The leading :: calls the free function, because the slot of the same name hides it inside
    // the class.
    QCOMPARE(::withoutToken(text, token), expected);
}

void TelegramBotAPITest::firstCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected");

    // The first three rows cover a cut, an exact fit (count equal to length) and a text shorter
    // than the count.
    const QString twoHundred = QString(200, QLatin1Char('a'));
    QTest::newRow("200 cut to 128") << twoHundred << 128 << QString(128, QLatin1Char('a'));
    QTest::newRow("64 unchanged") << QString(64, QLatin1Char('b')) << 64 << QString(64, QLatin1Char('b'));
    QTest::newRow("shorter unchanged") << QStringLiteral("fix") << 64 << QStringLiteral("fix");
    QTest::newRow("empty") << QString() << 64 << QString();
    // A flag is two code points (four UTF-16 units), an accented letter written with a combining mark two.
    QTest::newRow("characters as the user sees them")
        << QStringLiteral("\U0001F1E9\U0001F1EAe\u0301x\U0001F600") << 3
        << QStringLiteral("\U0001F1E9\U0001F1EAe\u0301x");
}

void TelegramBotAPITest::firstCharacters()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    QFETCH(QString, expected);
    // A count of 3 on the last row keeps the flag, the e with its mark and "x", and drops the
    // final emoji.
    QCOMPARE(leftGraphemes(text, count), expected);
}

QTEST_GUILESS_MAIN(TelegramBotAPITest)
#include "tst_telegrambotapi.moc"
