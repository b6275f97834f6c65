// A headless machine in the test's own process, installed for the library's calls as the
// program's entry point installs one: the toys' code and the library run inside the test.
#pragma once

#include <string>

#include "machine.h"

namespace test {

// A fresh machine from these settings (headless; the input script read from
// settings.input_path when set), replacing the one before. Every test program that links
// this starts with one without script or files.
pc::Machine& install_headless_machine(const pc::Settings& settings = {});

// The machine installed now.
pc::Machine& machine();

// A fresh machine running `script`, with frame files in <dir>/frames; returns dir.
std::string prepare_headless_here(const std::string& script);

}  // namespace test
