#include "shell/shell.h"

#include "shell/worklog.h"

int shell_main(int, char **, int edition) {
    options.edition = edition;
    fatal_stop(0, nullptr);
}
