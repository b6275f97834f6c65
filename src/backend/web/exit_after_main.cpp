// In the web build the toys' main is called tramol_toy_main (a compile definition). Its
// return must end the program by exit: after the program has given the browser frames, the
// runtime no longer ends it when main returns, and the page would never learn its status.
#include <cstdlib>

int tramol_toy_main();

int main() { std::exit(tramol_toy_main()); }
