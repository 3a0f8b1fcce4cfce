#ifndef QOR_PLATFORM_MACHINE_ID_H_
#define QOR_PLATFORM_MACHINE_ID_H_

#include <string>

namespace qor {
namespace platform {

// The Linux source of the machine id: the hardware address of a network interface, read from
// the kernel's per-interface folders under `net_root` (normally "/sys/class/net"), no shell.
// Interfaces are taken in name order; loopback and all-zero addresses are skipped, and an
// Ethernet-type interface wins over any other. The result is "xx:xx:xx:xx:xx:xx" in lower case,
// or "" when no interface qualifies.
std::string read_machine_id(const std::string& net_root);

}  // namespace platform
}  // namespace qor

#endif  // QOR_PLATFORM_MACHINE_ID_H_
