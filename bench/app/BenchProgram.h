// What the whole-program benchmarks share: the process's resident memory and
// a start dialog accepted on the emulated M7's port, as the start-up tests do.
#pragma once

#include <QString>

#include <functional>

class SelectUI;

long residentKiB();

// The start dialog hook: answers its questions with Yes (on stderr), picks
// the port and the M7, and presses OK.
std::function<void(SelectUI&)> acceptStartDialog(const QString& port);
