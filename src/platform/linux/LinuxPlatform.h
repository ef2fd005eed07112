#pragma once

// Installs the Linux implementation of every platform service (see Platform).
void installLinuxPlatform();
