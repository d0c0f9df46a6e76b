/*
 * Maps port numbers 1..32 to device paths. scan_serial_devices orders the tty entries by prefix
 * group and number, and build_port_table lays them onto numbers from 1 before the -port pairs
 * override. port_device_path keeps the scan in scanned and cache until port_table_rescan clears
 * the flag.
 */
#include "link/ports.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>

#include "base/options.h"
#include "link/link.h"

namespace {

bool path_exists(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// A ttyS entry stands for a real UART when its driver reports a port type other than 0
// (unknown); without a type file, when it has a device behind it.
bool real_uart(const std::string &entry) {
    std::ifstream f(entry + "/type");
    int type = 0;
    if (f >> type) return type != 0;
    return path_exists(entry + "/device/driver");
}

// Numeric suffix after prefix, or -1.
long suffix_number(const std::string &name, const std::string &prefix) {
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) return -1;
    char *end = nullptr;
    long n = strtol(name.c_str() + prefix.size(), &end, 10);
    // Trailing characters reject a name: "ttyS1a" gives -1, "ttyS12" gives 12.
    return *end ? -1 : n;
}

bool scanned = false;
std::vector<std::string> cache;

} // namespace

std::vector<std::string> scan_serial_devices(const std::string &sys_root,
                                             const std::string &dev_root) {
    std::vector<std::string> names;
    if (DIR *d = opendir(sys_root.c_str())) {
        while (dirent *e = readdir(d))
            names.push_back(e->d_name);
        closedir(d);
    }
    std::vector<std::string> out;
    for (const char *prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
        std::vector<std::pair<long, std::string>> group;
        for (auto &n : names) {
            long k = suffix_number(n, prefix);
            if (k < 0) continue;
            if (std::string(prefix) == "ttyS" && !real_uart(sys_root + "/" + n)) continue;
            group.push_back({k, n});
        }
        // Sorting the pairs by number puts ttyS10 after ttyS2, which a sort by name would not.
        std::sort(group.begin(), group.end());
        for (auto &g : group)
            out.push_back(dev_root + "/" + g.second);
    }
    return out;
}

std::vector<std::string> build_port_table(const std::vector<std::string> &found,
                                          const std::vector<std::pair<int, std::string>> &given) {
    std::vector<std::string> table(PORT_MAX + 1);
    for (size_t i = 0; i < found.size() && i < (size_t)PORT_MAX; i++)
        table[i + 1] = found[i];
    for (auto &g : given)
        if (g.first >= 1 && g.first <= PORT_MAX) table[g.first] = g.second;
    return table;
}

std::string port_device_path(int n) {
    if (n < 1 || n > PORT_MAX) return {};
    if (!scanned) {
        cache = scan_serial_devices();
        scanned = true;
    }
    // The table is rebuilt on each call from the cached scan, so changes in options.port_paths
    // show without a rescan.
    return build_port_table(cache, options.port_paths)[n];
}

std::string port_name(int n) {
    if (n < 1 || n > PORT_MAX) return {};
    char b[8];
    snprintf(b, sizeof b, "COM%d", n);
    return b;
}

void port_table_rescan() {
    scanned = false;
}

std::vector<int> existing_ports() {
    std::vector<int> ports;
    port_table_rescan();
    for (int n = 1; n <= PORT_MAX; n++) {
        std::string path = port_device_path(n);
        struct stat st;
        // The port in use is listed even when its path is empty or gone, so the menu can still
        // show it.
        if ((!path.empty() && stat(path.c_str(), &st) == 0) || n == link_port_number)
            ports.push_back(n);
    }
    return ports;
}
