// The launcher's process entry: run does everything.
#include "core/startup.hpp"

int main() {
  vb::run();
  return 0;
}
