#pragma once

#include <QString>

// The addresses of the outside services, each a build-time default that a
// user-defaults key overrides (deployments and tests point them elsewhere).
// An override that is not acceptable (not https, or http to a host other than
// this machine, or not a URL) is ignored with a log line; the build default
// then applies. Base URLs come back without a trailing slash.
namespace EndpointSettings {

inline constexpr auto relayFrontDoorKey = "relayFrontDoorBaseURL";
inline constexpr auto relayDirectKey = "relayDirectBaseURL";
inline constexpr auto openAIOriginKey = "openAIAPIOrigin";
inline constexpr auto crashReportingDSNKey = "crashReportingDSN";

QString relayFrontDoorBaseURL();
QString relayDirectBaseURL();
QString openAIAPIOrigin();
// Empty when no reporting service is configured.
QString crashReportingDSN();

} // namespace EndpointSettings
