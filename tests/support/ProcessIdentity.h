#pragma once

#include <QString>

// A process known by "PID.START": its number and its start time (field 22 of
// /proc/PID/stat, clock ticks since boot). The number alone does not tell it
// from a later process given the same number once it has ended. The form of
// scripts/with-test-services, which names its session so (ZEMBRA_TEST_SESSION).
namespace ProcessIdentity {

// This process's; empty when /proc cannot be read.
QString own();

// Whether the process `identity` names still runs; a zombie has ended.
bool isRunning(const QString &identity);

// This process's pid namespace, the inode number of /proc/self/ns/pid, in
// which alone its identity means it; empty when it cannot be read. As
// scripts/lib/test-services/common.sh writes it (own_pid_namespace).
QString pidNamespace();

} // namespace ProcessIdentity
