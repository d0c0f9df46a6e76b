#pragma once
// Port numbers 1..32 and the devices behind them.
//
// The numbering: the serial devices found in /sys/class/tty, ttyS ports with a real UART
// first, then ttyUSB, then ttyACM, each group in numeric order, take the numbers 1, 2, ...;
// a path given on the command line with -port=N:PATH takes number N (it replaces what the
// scan put there). The menu shows port N as "COMN".
#include <string>
#include <utility>
#include <vector>

constexpr int PORT_MAX = 32;

// Device names found under sys_root (normally /sys/class/tty), in numbering order, as
// paths under dev_root ("/dev/ttyS0", ...).
std::vector<std::string> scan_serial_devices(const std::string &sys_root = "/sys/class/tty",
                                             const std::string &dev_root = "/dev");
// The table of ports 1..32 (index 0 unused; "" = no port) from the scanned devices and
// the -port=N:PATH pairs (N outside 1..32 ignored).
std::vector<std::string> build_port_table(const std::vector<std::string> &scanned,
                                          const std::vector<std::pair<int, std::string>> &given);
// The device path of port n from the system scan and options.port_paths; "" when none.
std::string port_device_path(int n);
// "COM%d"; "" for a number outside 1..32.
std::string port_name(int n);
// Drops the cached scan (the next port_device_path scans again).
void port_table_rescan();
// Ports 1..32 whose device exists, and the port in use (for the port menu).
std::vector<int> existing_ports();
