#include "platform/linux/SecretServiceKeychain.h"

#include <qt6keychain/keychain.h>

#include <coroutine>
#include <memory>

namespace {

struct JobDeleter
{
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template<typename JobType>
std::unique_ptr<JobType, JobDeleter> makeJob(const QString &account)
{
    std::unique_ptr<JobType, JobDeleter> job(new JobType(Keychain::serviceName()));
    // The job is read after finished() and then released by us.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

Keychain::Status statusOf(const QKeychain::Job &job)
{
    switch (job.error()) {
    case QKeychain::NoError:
        return Keychain::Status::success;
    case QKeychain::EntryNotFound:
        return Keychain::Status::itemNotFound;
    default:
        return Keychain::Status::failure;
    }
}

// Starts the job and resumes the awaiting coroutine once it has finished. The
// connection is made before start(), so a job that fails at once is not missed.
class JobRun
{
public:
    explicit JobRun(QKeychain::Job &job)
        : m_state(std::make_shared<State>())
    {
        std::weak_ptr<State> weak = m_state;
        m_state->connection = QObject::connect(
            &job, &QKeychain::Job::finished, &job,
            [weak]() {
                auto state = weak.lock();
                if (!state)
                    return;
                state->finished = true;
                if (state->handle)
                    state->handle.resume();
            },
            Qt::QueuedConnection);
        job.start();
    }

    bool await_ready() const noexcept { return m_state->finished; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { m_state->handle = handle; }
    void await_resume() const noexcept { QObject::disconnect(m_state->connection); }

private:
    struct State
    {
        QMetaObject::Connection connection;
        std::coroutine_handle<> handle;
        bool finished = false;
    };
    std::shared_ptr<State> m_state;
};

} // namespace

QCoro::Task<Keychain::ReadResult> SecretServiceKeychain::read(QString account)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(account);
    co_await JobRun(*job);
    ReadResult result;
    result.status = statusOf(*job);
    if (result.status == Status::success)
        result.data = job->binaryData();
    else if (result.status == Status::failure)
        result.errorText = job->errorString();
    co_return result;
}

QCoro::Task<Keychain::Status> SecretServiceKeychain::write(QString account, QByteArray data)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(account);
    job->setBinaryData(data);
    co_await JobRun(*job);
    co_return statusOf(*job);
}

QCoro::Task<Keychain::Status> SecretServiceKeychain::remove(QString account)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(account);
    co_await JobRun(*job);
    co_return statusOf(*job);
}
