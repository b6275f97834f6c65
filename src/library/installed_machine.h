// The machine the toys' calls reach, installed by the program's entry point before the toy
// runs and kept until the program ends.
#pragma once

#include "machine.h"

namespace pc::library {

extern Machine* g_machine;

inline Machine& machine() { return *g_machine; }

void install(Machine& machine);

// After a start-over: the library's own state as a fresh start finds it.
void started_over();

}  // namespace pc::library
