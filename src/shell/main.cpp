// The launcher's process entry: run does everything.
#include "app/startup.hpp"

int main() {
  vb::run();
  return 0;
}
