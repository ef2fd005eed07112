#pragma once

#include <QString>

// The recorder's diagnostic lines go to standard output, one line each.
void printRecorderLine(const QString &line);
