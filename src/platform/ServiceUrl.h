#pragma once

#include <QString>
#include <QUrl>

// The rule for every address the program sends data to (the relay, the OpenAI
// API, the crash-report DSN): https anywhere, plain http only to this machine,
// so a mistyped or planted setting cannot send audio or reports in clear text
// over the network.
namespace ServiceUrl {

bool isLoopbackHost(const QString &host);
// https with a host, or http with a loopback host; no other scheme.
bool isAcceptable(const QUrl &url);

} // namespace ServiceUrl
