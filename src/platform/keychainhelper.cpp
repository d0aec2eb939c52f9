#include "platform/keychainhelper.h"

#include <QCoreApplication>
#include <QMutex>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QThread>
#include <future>
#include <qt6keychain/keychain.h>

namespace {

// Every job runs on one thread of its own with an event loop, which the store's asynchronous replies
// need. Callers on any thread only post work to it, so no caller ever spins a nested event loop, and jobs
// run one at a time in the order they were posted.
struct KeychainThread {
    QThread thread;
    QObject* context = new QObject; // lives on `thread`; posted work runs there

    KeychainThread()
    {
        thread.setObjectName(QStringLiteral("Keychain"));
        context->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, context, &QObject::deleteLater);
        thread.start();
    }
};

QMutex keychainThreadMutex;
KeychainThread* keychainThread = nullptr;

QObject* keychainContext()
{
    QMutexLocker locker(&keychainThreadMutex);
    if (!keychainThread) {
        keychainThread = new KeychainThread;
        // The thread must end before the application object goes away.
        qAddPostRoutine([] {
            QMutexLocker locker(&keychainThreadMutex);
            keychainThread->thread.quit();
            keychainThread->thread.wait();
            delete keychainThread;
            keychainThread = nullptr;
        });
    }
    return keychainThread->context;
}

// Starts the job made by `makeJob` on the keychain thread; `done` runs there with the finished job.
template<typename JobType, typename MakeJob, typename Done>
void startJob(MakeJob makeJob, Done done)
{
    QMetaObject::invokeMethod(
        keychainContext(),
        [makeJob = std::move(makeJob), done = std::move(done)]() mutable {
            JobType* job = makeJob();
            job->setAutoDelete(true);
            job->setInsecureFallback(false); // a secret is never written in the clear
            QObject::connect(job, &QKeychain::Job::finished, job,
                             [done = std::move(done)](QKeychain::Job* finished) mutable {
                                 done(static_cast<JobType*>(finished));
                             });
            job->start();
        },
        Qt::QueuedConnection);
}

bool isEncodable(const QString& value)
{
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray bytes = encoder.encode(value);
    Q_UNUSED(bytes);
    return !encoder.hasError();
}

// One write replaces the stored item (the Secret Service stores by attributes and replaces a match), so
// there is no separate delete whose success would leave the account empty when the write then fails.
template<typename Done>
void startSave(const QString& account, const QString& value, Done done)
{
    startJob<QKeychain::WritePasswordJob>(
        [account, value] {
            auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(KeychainHelper::serviceName));
            job->setKey(account);
            job->setTextData(value);
            return job;
        },
        std::move(done));
}

} // namespace

namespace KeychainHelper {

bool save(const QString& account, const QString& value)
{
    if (!isEncodable(value))
        return false;
    auto stored = std::make_shared<std::promise<bool>>();
    std::future<bool> result = stored->get_future();
    startSave(account, value, [stored](QKeychain::WritePasswordJob* job) {
        stored->set_value(job->error() == QKeychain::NoError);
    });
    return result.get();
}

std::optional<QString> read(const QString& account)
{
    auto found = std::make_shared<std::promise<std::optional<QString>>>();
    std::future<std::optional<QString>> result = found->get_future();
    startJob<QKeychain::ReadPasswordJob>(
        [account] {
            auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(serviceName));
            job->setKey(account);
            return job;
        },
        [found](QKeychain::ReadPasswordJob* job) {
            if (job->error() != QKeychain::NoError) {
                found->set_value(std::nullopt);
                return;
            }
            QStringDecoder decoder(QStringDecoder::Utf8);
            QString text = decoder.decode(job->binaryData());
            found->set_value(decoder.hasError() ? std::nullopt : std::optional<QString>(text));
        });
    return result.get();
}

void saveInBackground(const QString& account, const QString& value)
{
    if (!isEncodable(value))
        return;
    startSave(account, value, [](QKeychain::WritePasswordJob*) {});
}

} // namespace KeychainHelper
