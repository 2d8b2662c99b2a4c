// QUBWORK.OVL: performs the one archive command the shell asked for.
#include "engine/startup.h"

int main(int argc, char** argv) {
    return engine::runEngine(argc, argv);
}
