// The plug program's entry.
#include <cstdio>

int main() {
  std::puts("K3VPlug");
  return 0;
}
