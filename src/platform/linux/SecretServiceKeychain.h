#pragma once

#include "platform/Keychain.h"

// Keychain items in the desktop's Secret Service (GNOME Keyring, KWallet)
// through QtKeychain. QtKeychain's plain-text fallback file stays off: without
// a Secret Service every operation fails instead of writing secrets to disk.
// A read that QtKeychain does not find looks for an item with the attributes
// "service" and "account" too, as people store one with secret-tool.
class SecretServiceKeychain final : public Keychain
{
public:
    QCoro::Task<ReadResult> read(QString account) override;
    QCoro::Task<Status> write(QString account, QByteArray data) override;
    QCoro::Task<Status> remove(QString account) override;
};
