// Stands in where the tests are built without libX11: the window tests then say so.
#include "x_window.h"

namespace test {

bool x_window_built() { return false; }
bool ask_window_to_close(const std::string&, unsigned long) { return false; }
bool add_key(const std::string&, const std::string&) { return false; }
WindowImage window_image(const std::string&, unsigned long) { return {}; }

}  // namespace test
