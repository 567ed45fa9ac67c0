#pragma once

#include <QEventLoop>
#include <QString>

#include <qt6keychain/keychain.h>

namespace Tabulon::Testing {

// Runs a QtKeychain job to its end, for fixtures that write or read secret-store items directly rather
// than through the code under test. Returns the job's error.
inline QKeychain::Error runKeychainJob(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    return job.error();
}

// Replaces what is stored under `service` and `key` with raw bytes, as another program could have left
// them. (Bytes are kept apart from text by the Secret Service backend, so the text item goes first.)
inline QKeychain::Error writeRawSecret(const QString& service, const QString& key, const QByteArray& bytes)
{
    QKeychain::DeletePasswordJob removal(service);
    removal.setKey(key);
    if (const QKeychain::Error error = runKeychainJob(removal);
        error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        return error;
    QKeychain::WritePasswordJob job(service);
    job.setKey(key);
    job.setBinaryData(bytes);
    return runKeychainJob(job);
}

// The text stored under `service` and `key`, or nothing when there is none or it cannot be read.
inline std::optional<QString> readRawSecret(const QString& service, const QString& key)
{
    QKeychain::ReadPasswordJob job(service);
    job.setKey(key);
    if (runKeychainJob(job) != QKeychain::NoError)
        return std::nullopt;
    return job.textData();
}

} // namespace Tabulon::Testing
