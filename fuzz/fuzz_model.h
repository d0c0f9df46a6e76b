#pragma once
// The model as every load and every panel read begin with it, for the fuzz targets and the
// corpus maker: cleared, with the standard settings file read. The data folder is
// K480_DATA_DIR (default: the data folder of the sources).
#include <string>

// The path of a file of the data folder.
std::string fuzz_data_path(const char *name);
// Clears the model and reads the standard settings file into it (its text is read from
// the disk once). Stops the program when the file cannot be read: no input can be tried
// without it.
void fuzz_standard_model();
// fuzz_standard_model, then the configuration file path over it (what "Открыть" does).
// Stops the program when the file cannot be read.
void fuzz_load_config(const std::string &path);
