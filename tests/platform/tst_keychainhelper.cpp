/*
 * Tests the keychain helper's save, read and background save against a live Secret Service,
 * checking each result both through the helper and by querying the store directly over D-Bus. The
 * helpers in the anonymous namespace search, delete and create items and lock or unlock the
 * default collection with raw D-Bus calls, marshalling the Secret struct themselves. Each test
 * asks account() for a unique name, which is recorded in m_accounts; cleanup() deletes every item
 * under those names, for both the helper's service and the neighbour service, and then empties the
 * list. initTestCase must register the Attributes and Secret D-Bus types before any helper
 * marshals them, and it skips the whole run when there is no bus or no Secret Service.
 */
#include "platform/keychainhelper.h"
#include "opendescriptors.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusInterface>
#include <QDBusReply>
#include <QTest>
#include <QUuid>

// Runs against the Secret Service on the session bus (scripts/test starts a private one with
// gnome-keyring). Every account is unique to the run and removed afterwards.
class KeychainHelperTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void saveThenRead_data();
    void saveThenRead();
    void missingAccountReadsNone();
    void otherServicesAreLeftAlone();
    void unencodableTextKeepsTheOldValue();
    void failedSaveKeepsTheOldValue();
    void savesInBackgroundInOrder();
    void manyUsesGiveBackEveryDescriptor();

private:
    QString account(const QString& name);

    // Names handed out during the current test, so that cleanup() can delete their items even when
    // the test fails part-way.
    QStringList m_accounts;
};

namespace {

const QString secretsService = QStringLiteral("org.freedesktop.secrets");
// A service name the helper never writes under, used to plant items that the helper must neither
// read nor touch.
const QString otherService = QStringLiteral("com.tovarine.app.test-neighbour");

using Attributes = QMap<QString, QString>;

// The Secret Service's secret record (session, parameters, value, content type).
struct Secret {
    // Marshalled in declaration order as the Secret Service's (oayays) struct, so the order of
    // these fields must not change.
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument& operator<<(QDBusArgument& argument, const Secret& secret)
{
    argument.beginStructure();
    // The streaming order must match the field order of the (oayays) signature, or the service
    // rejects the argument.
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Secret& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(Secret)

namespace {

// The items the store holds under the attributes the helper writes ("server" is the service name, "user"
// the account), read straight from the Secret Service over D-Bus.
QList<QDBusObjectPath> storedItems(const QString& service, const QString& account)
{
    QDBusMessage search = QDBusMessage::createMethodCall(secretsService, QStringLiteral("/org/freedesktop/secrets"),
                                                         QStringLiteral("org.freedesktop.Secret.Service"),
                                                         QStringLiteral("SearchItems"));
    // Attributes is registered as a D-Bus type, so it goes over the wire as a{ss}; items match
    // only if both attributes are equal.
    search << QVariant::fromValue(Attributes{{QStringLiteral("server"), service}, {QStringLiteral("user"), account}});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(search);
    // SearchItems answers with two lists, unlocked and locked, and any error or other shape is
    // counted as no items.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return {};
    // Locked items are counted too, so a count taken while the collection is locked still sees
    // them.
    return qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0))
           + qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
}

void deleteStoredItems(const QString& service, const QString& account)
{
    // The replies to Delete are ignored, so cleanup never fails a test.
    for (const QDBusObjectPath& item : storedItems(service, account)) {
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            secretsService, item.path(), QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("Delete")));
    }
}

// Stores an item of another application under the same account name, in the default collection.
bool storeNeighbourItem(const QString& account, const QByteArray& value)
{
    QDBusMessage open = QDBusMessage::createMethodCall(secretsService, QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("OpenSession"));
    // The "plain" algorithm with an empty input opens a session without transport encryption, so
    // the secret value travels as given.
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = QDBusConnection::sessionBus().call(open);
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2)
        return false;
    // OpenSession's first output is the algorithm's output and the second is the session path.
    const auto session = opened.arguments().at(1).value<QDBusObjectPath>();

    QDBusMessage create = QDBusMessage::createMethodCall(
        secretsService, QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("CreateItem"));
    const QVariantMap properties{
        {QStringLiteral("org.freedesktop.Secret.Item.Label"), QStringLiteral("neighbour")},
        {QStringLiteral("org.freedesktop.Secret.Item.Attributes"),
         QVariant::fromValue(Attributes{{QStringLiteral("server"), otherService}, {QStringLiteral("user"), account}})}};
    // The parameters are empty because the plain session needs none, and the trailing false asks
    // CreateItem not to replace a matching item.
    create << properties << QVariant::fromValue(Secret{session, {}, value, QStringLiteral("text/plain")}) << false;
    return QDBusConnection::sessionBus().call(create).type() == QDBusMessage::ReplyMessage;
}

const QString defaultCollection = QStringLiteral("/org/freedesktop/secrets/aliases/default");

QDBusMessage callSecrets(const QString& method, const QVariantList& arguments,
                         const QString& interface = QStringLiteral("org.freedesktop.Secret.Service"))
{
    QDBusMessage call = QDBusMessage::createMethodCall(secretsService, QStringLiteral("/org/freedesktop/secrets"),
                                                       interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call);
}

QDBusObjectPath plainSession()
{
    const QDBusMessage opened = callSecrets(QStringLiteral("OpenSession"),
                                            {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    // If OpenSession fails, value(1) gives an empty QVariant and so an empty path, and the unlock
    // call that uses it fails.
    return opened.arguments().value(1).value<QDBusObjectPath>();
}

// Locks the default collection, so that the store refuses every write and read into it.
bool lockDefaultCollection()
{
    const QDBusMessage reply = callSecrets(
        QStringLiteral("Lock"), {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(defaultCollection)})});
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Unlocks it again with the password scripts/test-services.sh created it with, a single line feed
// (gnome-keyring's own call, which needs no prompt).
bool unlockDefaultCollection()
{
    // The alias is resolved first, and the real collection path is what UnlockWithMasterPassword
    // receives.
    const QDBusMessage resolved = callSecrets(QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    const auto collection = resolved.arguments().value(0).value<QDBusObjectPath>();
    const QDBusMessage reply = callSecrets(
        QStringLiteral("UnlockWithMasterPassword"),
        {QVariant::fromValue(collection), QVariant::fromValue(Secret{plainSession(), {}, "\n", QStringLiteral("text/plain")})},
        QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"));
    // The error is logged because the caller only sees false, and a keyring left locked would
    // break every later test.
    if (reply.type() != QDBusMessage::ReplyMessage)
        qWarning() << "unlocking the keyring failed:" << reply.errorName() << reply.errorMessage();
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

void KeychainHelperTest::initTestCase()
{
    // This is checked before the session bus is first used, so a missing bus skips the run instead
    // of failing on connection errors.
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("No session bus (DBUS_SESSION_BUS_ADDRESS is unset): run through scripts/test, which starts "
              "a private bus with gnome-keyring's Secret Service.");
    qDBusRegisterMetaType<Attributes>();
    qDBusRegisterMetaType<Secret>();
    // An invalid reply, for example when the bus daemon cannot be reached, skips the run just as
    // an absent service does.
    const QDBusReply<bool> secrets = QDBusConnection::sessionBus().interface()->isServiceRegistered(secretsService);
    if (!secrets.isValid() || !secrets.value())
        QSKIP("No Secret Service on the session bus: run through scripts/test, which starts gnome-keyring.");
}

void KeychainHelperTest::cleanup()
{
    for (const QString& name : std::as_const(m_accounts)) {
        // Both services are cleared, so neither the helper's items nor planted neighbour items
        // outlive the test.
        deleteStoredItems(QString::fromLatin1(KeychainHelper::serviceName), name);
        deleteStoredItems(otherService, name);
    }
    m_accounts.clear();
}

QString KeychainHelperTest::account(const QString& name)
{
    // The name gets a UUID suffix without braces, as in "save-<uuid>", and is recorded before it
    // is returned.
    m_accounts << name + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    return m_accounts.last();
}

void KeychainHelperTest::saveThenRead_data()
{
    // Each row's values are saved in turn, and only the last one should be read back.
    QTest::addColumn<QStringList>("values");
    QTest::newRow("one text") << QStringList{QStringLiteral("123456:ABC-def_ghi")};
    QTest::newRow("a second save replaces the first") << QStringList{QStringLiteral("first"), QStringLiteral("second")};
    // Shows that an empty text is stored as a value and is not treated as deleting the item.
    QTest::newRow("the empty text is stored, not removed") << QStringList{QString()};
    QTest::newRow("the empty text replaces a value") << QStringList{QStringLiteral("old"), QString()};
    QTest::newRow("text beyond ASCII") << QStringList{QStringLiteral("Zürich ✅ -1001234567890")};
}

void KeychainHelperTest::saveThenRead()
{
    QFETCH(QStringList, values);
    const QString name = account(QStringLiteral("save"));
    for (const QString& value : values)
        QVERIFY(KeychainHelper::save(name, value));

    // For the empty-text rows this expects an optional holding an empty string, which is not the
    // same as std::nullopt, the answer for a missing item.
    QCOMPARE(KeychainHelper::read(name), std::optional<QString>(values.last()));
    // Exactly one item after repeated saves means that a save replaces the item instead of adding
    // another.
    QCOMPARE(storedItems(QString::fromLatin1(KeychainHelper::serviceName), name).size(), 1);
}

void KeychainHelperTest::missingAccountReadsNone()
{
    QCOMPARE(KeychainHelper::read(account(QStringLiteral("never-saved"))), std::nullopt);
}

void KeychainHelperTest::otherServicesAreLeftAlone()
{
    const QString name = account(QStringLiteral("shared-name"));
    QVERIFY(storeNeighbourItem(name, "neighbour's"));

    // The neighbour item shares the "user" attribute, but the helper must not return it.
    QCOMPARE(KeychainHelper::read(name), std::nullopt);
    QVERIFY(KeychainHelper::save(name, QStringLiteral("ours")));
    QVERIFY(KeychainHelper::save(name, QStringLiteral("ours again")));

    QCOMPARE(KeychainHelper::read(name), std::optional<QString>(QStringLiteral("ours again")));
    // The neighbour item is still there, unchanged in number after two saves.
    QCOMPARE(storedItems(otherService, name).size(), 1);
}

void KeychainHelperTest::unencodableTextKeepsTheOldValue()
{
    const QString name = account(QStringLiteral("unencodable"));
    QVERIFY(KeychainHelper::save(name, QStringLiteral("kept")));

    // 0xD800 is a lone high surrogate with no UTF-8 encoding, so save must refuse it and keep the
    // stored value.
    const QString loneSurrogate(QChar(0xD800));
    QVERIFY(!KeychainHelper::save(name, QStringLiteral("a") + loneSurrogate + QStringLiteral("b")));
    QCOMPARE(KeychainHelper::read(name), std::optional<QString>(QStringLiteral("kept")));
}

void KeychainHelperTest::failedSaveKeepsTheOldValue()
{
    if (!qEnvironmentVariableIsSet("TOV_TEST_SERVICES"))
        QSKIP("Locks the keyring for a moment: only the throw-away one of scripts/test-services.sh.");
    const QString name = account(QStringLiteral("refused"));
    QVERIFY(KeychainHelper::save(name, QStringLiteral("old")));

    QVERIFY(lockDefaultCollection());
    // Both results are captured before the unlock and checked after it, so a failing check cannot
    // leave the keyring locked.
    const bool saved = KeychainHelper::save(name, QStringLiteral("new"));
    const std::optional<QString> readWhileLocked = KeychainHelper::read(name);
    QVERIFY(unlockDefaultCollection());

    QVERIFY(!saved);
    // A locked collection reads as missing rather than as an error value.
    QCOMPARE(readWhileLocked, std::nullopt);
    QCOMPARE(KeychainHelper::read(name), std::optional<QString>(QStringLiteral("old")));
}

void KeychainHelperTest::savesInBackgroundInOrder()
{
    const QString name = account(QStringLiteral("background"));
    // This queues "1" to "5"; reading "5" afterwards shows the queued saves ran in order and
    // before the read.
    for (int i = 1; i <= 5; ++i)
        KeychainHelper::saveInBackground(name, QString::number(i));
    // Reads queue behind the saves started before them.
    QCOMPARE(KeychainHelper::read(name), std::optional<QString>(QStringLiteral("5")));
}

// Saves, reads of what is missing and saves refused: the store's connection, opened on first use, is
// the only descriptor the helper keeps.
void KeychainHelperTest::manyUsesGiveBackEveryDescriptor()
{
    const QString name = account(QStringLiteral("descriptors"));
    QVERIFY(KeychainHelper::save(name, QStringLiteral("first")));
    // The snapshot is taken after a first save, so the store connection opened on first use is
    // already in the baseline.
    const QMap<int, QString> before = openDescriptors();

    // Each round mixes a save, a read, a read of a missing account and a background save, so a
    // descriptor leaked by any of these paths shows up in the comparison.
    for (int i = 0; i < 50; ++i) {
        QVERIFY(KeychainHelper::save(name, QString::number(i)));
        QCOMPARE(KeychainHelper::read(name), std::optional<QString>(QString::number(i)));
        QCOMPARE(KeychainHelper::read(name + QStringLiteral("-never-saved")), std::nullopt);
        KeychainHelper::saveInBackground(name, QString::number(i));
    }
    // The last background save wrote "49", and this read waits behind it.
    QCOMPARE(KeychainHelper::read(name), std::optional<QString>(QStringLiteral("49")));
    if (qEnvironmentVariableIsSet("TOV_TEST_SERVICES")) {
        QVERIFY(lockDefaultCollection());
        bool refused = true;
        for (int i = 0; i < 20; ++i)
            refused = !KeychainHelper::save(name, QStringLiteral("refused")) && refused;
        QVERIFY(unlockDefaultCollection());
        QVERIFY(refused);
    }
    // The failure message lists the descriptors opened since the snapshot.
    QVERIFY2(openDescriptors() == before, qPrintable(descriptorsAddedSince(before)));
}

QTEST_GUILESS_MAIN(KeychainHelperTest)
#include "tst_keychainhelper.moc"
