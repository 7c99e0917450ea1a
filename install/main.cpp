#include "installer.h"
#include "interrupts.h"

int main(int argc, char** argv) {
    interrupts::install_handlers();
    Installation run;
    run.console = standard_console();
    return run_installer(run, {argv + 1, argv + argc});
}
