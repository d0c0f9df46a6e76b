#pragma once
// A copy of the whole configuration model, taken before something that may replace it (a read
// from the panel) and put back when that fails, so that the configuration in memory is never
// lost half-way.
//
//   ModelSnapshot kept = model_snapshot();
//   ... clearVars(), a load, a read ...
//   if (failed) model_restore(kept);
//
// The copy holds every record and table of model/config.h and model/descriptors.h (the
// descriptor tables and message templates of the standard settings file included) and the
// configuration-wide values: state, file name, description. What belongs to the program rather
// than to a configuration (server_port, default_password, the S-register reset values) and the
// error log are left alone.
#include <functional>
#include <vector>

struct ModelSnapshot {
    // One step per part of the model: each copies that part back from the snapshot.
    std::vector<std::function<void()>> restore_steps;
};

// Copies the current model.
ModelSnapshot model_snapshot();
// Puts the copied model back in place of the current one (the snapshot stays usable).
void model_restore(const ModelSnapshot &snapshot);
