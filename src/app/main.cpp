// Entry point of the vesk executable. The window shell lives in this folder; until it is built,
// the program answers the probe switch and says how to reach the commands.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--probe-personen") {
      std::puts("Die Personen-Modell-Probe ist in diesem Build nicht enthalten.");
      return 0;
    }
  }
  std::fputs("Vesk: das Programmfenster ist in diesem Build nicht enthalten; Befehle über vesk-befehl.\n", stderr);
  return 0;
}
