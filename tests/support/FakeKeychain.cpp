/*
 * Answers keychain operations at once from an in-memory map. Each call is logged in operations
 * before its result is decided, so failed calls are logged too.
 */
#include "support/FakeKeychain.h"

QCoro::Task<Keychain::ReadResult> FakeKeychain::read(QString account)
{
    m_operations.append(QStringLiteral("read ") + account);
    ReadResult result;
    // Either flag fails a read, but only unreachability fails writes and removals. While only
    // reads are failing, a write still stores its data.
    if (m_unreachable || m_readFailing) {
        result.status = Status::failure;
        result.errorText = QStringLiteral("The keychain is not reachable");
    } else if (m_items.contains(account)) {
        result.status = Status::success;
        result.data = m_items.value(account);
    } else {
        result.status = Status::itemNotFound;
    }
    co_return result;
}

QCoro::Task<Keychain::Status> FakeKeychain::write(QString account, QByteArray data)
{
    m_operations.append(QStringLiteral("write ") + account);
    if (m_unreachable)
        co_return Status::failure;
    m_items.insert(account, data);
    co_return Status::success;
}

QCoro::Task<Keychain::Status> FakeKeychain::remove(QString account)
{
    m_operations.append(QStringLiteral("remove ") + account);
    if (m_unreachable)
        co_return Status::failure;
    // Removing an account that holds nothing answers itemNotFound rather than failure.
    co_return m_items.remove(account) > 0 ? Status::success : Status::itemNotFound;
}

std::optional<QByteArray> FakeKeychain::item(const QString &account) const
{
    // Checks contains() first, so a missing item answers nothing instead of empty bytes.
    if (!m_items.contains(account))
        return std::nullopt;
    return m_items.value(account);
}
