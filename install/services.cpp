/*
 * Fills a Services with the standard console and the environment's drives.
 */
#include "services.h"

void use_system_services(Services& services, const char* const* environment) {
    services.terminal = standard_console();
    dos::set_drives_from(services.disks, environment);
}
