// The fleet server's program: the database of the fleet's panels, their jobs and events.
#include "fleet/commands.h"

int main(int argc, char **argv) {
    return fleet_main(argc, argv);
}
