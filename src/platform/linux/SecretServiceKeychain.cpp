/*
 * Stores, reads and removes keychain entries through QtKeychain jobs, which the coroutines start
 * and await through JobRun, mapping each job's error onto Keychain::Status. When a read comes back
 * as not found, readByServiceAndAccount talks to the Secret Service over the session bus directly:
 * it opens a plain session, searches by service and account, unlocks locked matches if needed,
 * fetches the first item's secret and closes the session. Each D-Bus step is an async call awaited
 * through QCoro, and any unexpected reply ends the lookup with no value.
 */
#include "platform/linux/SecretServiceKeychain.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <qcoro/qcorodbuspendingcall.h>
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
    // Only EntryNotFound maps to itemNotFound, the one status that lets read fall back to the
    // direct Secret Service lookup.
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

    // If the job finished before the coroutine suspends, it carries on without suspending;
    // otherwise the slot resumes it through the stored handle.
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

const QString secretsService = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");

QDBusMessage secretsCall(
    const QString &path, const QString &interface, const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(secretsService, path, interface, method);
    call.setArguments(arguments);
    return call;
}

QCoro::Task<QDBusMessage> ask(QDBusMessage call)
{
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
    co_return co_await pending;
}

QList<QDBusObjectPath> objectPaths(const QVariant &value)
{
    // A list received from the bus is still a QDBusArgument and must be demarshalled; a value
    // already holding the list type is read directly.
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QList<QDBusObjectPath>>(value.value<QDBusArgument>());
    return value.value<QList<QDBusObjectPath>>();
}

// The item a user or another tool stored under the attributes that a keychain
// item has on every platform ("service", "account"), as
//   secret-tool store --label=… service dev.elbrusk.zembra account openai_api_key
// does; QtKeychain itself files its items under attributes of its own. Only
// items that are unlocked, or that unlock without a prompt, are read.
QCoro::Task<std::optional<QByteArray>> readByServiceAndAccount(QString service, QString account)
{
    // Registers the D-Bus types once per process, the first time a lookup runs; the attribute map
    // and path lists below are marshalled with them.
    static const bool typesRegistered = []() {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        qDBusRegisterMetaType<QList<QDBusObjectPath>>();
        return true;
    }();
    Q_UNUSED(typesRegistered);

    QCoro::Task<QDBusMessage> openedCall = ask(secretsCall(secretsPath, serviceInterface, QStringLiteral("OpenSession"),
        { QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString())) }));
    const QDBusMessage opened = co_await std::move(openedCall);
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2)
        co_return std::nullopt;
    const QDBusObjectPath session = opened.arguments().at(1).value<QDBusObjectPath>();
    // Close is sent without waiting for its reply, and every return after the session opens calls
    // it.
    const auto closeSession = [session]() {
        QDBusConnection::sessionBus().asyncCall(
            secretsCall(session.path(), QStringLiteral("org.freedesktop.Secret.Session"), QStringLiteral("Close"), {}));
    };

    QMap<QString, QString> attributes { { QStringLiteral("service"), service },
        { QStringLiteral("account"), account } };
    QCoro::Task<QDBusMessage> foundCall = ask(
        secretsCall(secretsPath, serviceInterface, QStringLiteral("SearchItems"), { QVariant::fromValue(attributes) }));
    const QDBusMessage found = co_await std::move(foundCall);
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().size() != 2) {
        closeSession();
        co_return std::nullopt;
    }
    QList<QDBusObjectPath> items = objectPaths(found.arguments().at(0));
    // SearchItems answers with unlocked matches first and locked ones second.
    const QList<QDBusObjectPath> locked = objectPaths(found.arguments().at(1));
    // Locked matches are unlocked only when nothing unlocked was found; only the paths in the
    // first argument of the Unlock reply are read, and no prompt it may return is ever shown.
    if (items.isEmpty() && !locked.isEmpty()) {
        QCoro::Task<QDBusMessage> unlockedCall = ask(
            secretsCall(secretsPath, serviceInterface, QStringLiteral("Unlock"), { QVariant::fromValue(locked) }));
        const QDBusMessage unlocked = co_await std::move(unlockedCall);
        if (unlocked.type() == QDBusMessage::ReplyMessage && !unlocked.arguments().isEmpty())
            items = objectPaths(unlocked.arguments().at(0));
    }
    if (items.isEmpty()) {
        closeSession();
        co_return std::nullopt;
    }

    // Only the first match is read when several items share the attributes.
    QCoro::Task<QDBusMessage> secretCall = ask(secretsCall(items.first().path(),
        QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("GetSecret"), { QVariant::fromValue(session) }));
    const QDBusMessage secret = co_await std::move(secretCall);
    closeSession();
    if (secret.type() != QDBusMessage::ReplyMessage || secret.arguments().isEmpty()
        || !secret.arguments().first().canConvert<QDBusArgument>())
        co_return std::nullopt;
    // (session, parameters, value, content type)
    const QDBusArgument structure = secret.arguments().first().value<QDBusArgument>();
    QDBusObjectPath secretSession;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
    structure.beginStructure();
    // With a plain session the value field is the secret itself, unencrypted.
    structure >> secretSession >> parameters >> value >> contentType;
    structure.endStructure();
    co_return value;
}

} // namespace

QCoro::Task<Keychain::ReadResult> SecretServiceKeychain::read(QString account)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(account);
    co_await JobRun(*job);
    ReadResult result;
    result.status = statusOf(*job);
    // Data is taken only on success and error text only on failure; a not-found result carries
    // neither.
    if (result.status == Status::success)
        result.data = job->binaryData();
    else if (result.status == Status::failure)
        result.errorText = job->errorString();
    // Only a not-found result tries the direct lookup; a QtKeychain failure is returned as is.
    if (result.status != Status::itemNotFound)
        co_return result;

    QCoro::Task<std::optional<QByteArray>> lookup = readByServiceAndAccount(serviceName(), account);
    // When the direct lookup also finds nothing, the result stays itemNotFound.
    if (const std::optional<QByteArray> stored = co_await std::move(lookup)) {
        result.status = Status::success;
        result.data = *stored;
    }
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
