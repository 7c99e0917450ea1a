// What the installer's stages use of the world: the terminal (console.h)
// and the disks with their files (dos_services.h). The program builds the
// real one once at start; tests build their own around media held in
// memory.
#pragma once

#include "console.h"
#include "dos_services.h"

struct Services {
    Console terminal;
    dos::Disks disks;
};

// The process's own: its standard streams, and the drives the environment
// (entries "NAME=value") names, read now and not again.
void use_system_services(Services& services, const char* const* environment);
