#include <cstdio>

int main() {
  std::fputs("kavro-terminal: the PTY service is built; the window and web view are still missing.\n", stderr);
  return 1;
}
