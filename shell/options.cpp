/*
 * Defines the shared options, and the expert and factory levels, both starting at 0.
 */
#include "shell/options.h"

ProgramOptions options;
int expert_level = 0;
int factory_level = 0;
