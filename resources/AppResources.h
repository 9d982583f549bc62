// Registration of the program's compiled-in resources.
#pragma once

// Makes the ":/" files of resources.qrc and the translations available. Resources linked from a
// static library are not registered by themselves; call this before the first
// use. Safe to call any number of times, from any thread.
void initAppResources();
