#include "persistence/keychainpasswordstore.h"

#include "persistence/connectionprofile.h"
#include "persistence/keychainpasswordstoreerror.h"

#include <QStringDecoder>

#include <qt6keychain/keychain.h>

#include <coroutine>
#include <memory>

namespace Tabulon {

namespace {

// Jobs are deleted through the event loop: a job may still be inside its own finished signal when the
// awaiting coroutine is done with it.
struct DeleteLater {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};
template <typename JobType>
using JobPointer = std::unique_ptr<JobType, DeleteLater>;

template <typename JobType>
JobPointer<JobType> makeJob(const QString& service, const QUuid& profileID)
{
    JobPointer<JobType> job(new JobType(service));
    job->setAutoDelete(false);
    // Never a plain-text copy of the secret beside the secret store, even when there is no secret store.
    job->setInsecureFallback(false);
    job->setKey(uuidText(profileID));
    return job;
}

// Starts a job and resumes the awaiting coroutine from the event loop once the job has finished. The
// connection is made before the job starts, so even a job that fails at once is seen.
class JobRun {
public:
    explicit JobRun(QKeychain::Job* job)
        : m_job(job)
    {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        QKeychain::Job* job = m_job;
        QObject::connect(job, &QKeychain::Job::finished, job, [job, awaiting] {
            // Resuming inside the signal would run the rest of the caller inside the secret store's
            // callback; a queued call resumes it on a clean stack instead.
            QMetaObject::invokeMethod(
                job, [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
        });
        job->start();
    }
    void await_resume() const noexcept {}

private:
    QKeychain::Job* m_job;
};

KeychainPasswordStoreError statusError(const QKeychain::Job& job,
                                       KeychainPasswordStoreError::Operation operation)
{
    return KeychainPasswordStoreError::unexpectedStatus(qint32(job.error()), job.errorString(), operation);
}

} // namespace

KeychainPasswordStore::KeychainPasswordStore(QString service)
    : m_service(std::move(service))
{}

QCoro::Task<std::optional<QString>> KeychainPasswordStore::password(QUuid profileID)
{
    const auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, profileID);
    JobRun run(job.get());
    co_await run;
    // From here on only locals: the store may be gone.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw statusError(*job, KeychainPasswordStoreError::Operation::read);

    const QByteArray data = job->binaryData();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        throw KeychainPasswordStoreError::invalidPasswordData();
    co_return text;
}

QCoro::Task<> KeychainPasswordStore::save(QString password, QUuid profileID)
{
    // The secret store replaces an item with the same service and key, so there is no separate update.
    const auto job = makeJob<QKeychain::WritePasswordJob>(m_service, profileID);
    job->setTextData(password);
    JobRun run(job.get());
    co_await run;
    if (job->error() != QKeychain::NoError)
        throw statusError(*job, KeychainPasswordStoreError::Operation::save);
}

QCoro::Task<> KeychainPasswordStore::deletePassword(QUuid profileID)
{
    const auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, profileID);
    JobRun run(job.get());
    co_await run;
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw statusError(*job, KeychainPasswordStoreError::Operation::remove);
}

} // namespace Tabulon
