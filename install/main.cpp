/*
 * Sets up the signal handlers first, then passes run_installer the arguments without the program
 * name.
 */
#include "installer.h"
#include "interrupts.h"

#include <unistd.h>

int main(int argc, char** argv) {
    interrupts::install_handlers();
    Services services;
    use_system_services(services, environ);
    Installation run;
    return run_installer(services, run, {argv + 1, argv + argc});
}
