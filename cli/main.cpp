#include <cstdio>

int main() {
  std::puts("zr-updater-cli");
  return 0;
}
