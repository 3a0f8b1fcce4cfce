/*
 * Checks which network address is picked as the machine id. The tests lay out interface folders
 * with type and address files in a temporary folder, pass its root to the reader and compare the
 * result, where an empty string means that no address was usable. One last test reads the running
 * machine's own interfaces.
 */
#include "platform/machine_id.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace qor {
namespace {

struct net_interface {
  std::string name;
  std::string type;     // "" leaves the file out
  std::string address;  // "" leaves the file out
};

struct machine_id_case {
  const char* what;
  std::vector<net_interface> interfaces;
  std::string expected;
};

// Lays out the kernel's per-interface folders as sysfs shows them.
void make_net_root(const std::string& root, const std::vector<net_interface>& interfaces) {
  ::mkdir(root.c_str(), 0755);
  for (const net_interface& item : interfaces) {
    const std::string folder = root + "/" + item.name;
    ::mkdir(folder.c_str(), 0755);
    // The files end in a newline, yet the expected ids have none, so the reader has to strip it.
    if (!item.type.empty()) testing_support::write_file(folder + "/type", item.type + "\n");
    if (!item.address.empty()) {
      testing_support::write_file(folder + "/address", item.address + "\n");
    }
  }
}

TEST(MachineId, PicksTheFirstUsableAddressByNamePreferringEthernet) {
  // Type 1 is preferred, another type such as 776 is used only when no type 1 address is usable,
  // and 772 is skipped under whatever name. Among equals the name decides, not the order listed:
  // eth1 beats wlan0. In the malformed case a0 has five groups, b0 twenty, c0 dashes, d0 a letter
  // that is not hexadecimal and e0 no address file, which leaves f0.
  const std::vector<machine_id_case> cases = {
      {"loopback only", {{"lo", "772", "00:00:00:00:00:00"}}, ""},
      {"no interfaces", {}, ""},
      {"skips loopback",
       {{"lo", "772", "00:00:00:00:00:00"}, {"eth0", "1", "52:54:00:12:34:56"}},
       "52:54:00:12:34:56"},
      {"lower-cases", {{"eth0", "1", "AA:BB:CC:DD:EE:0F"}}, "aa:bb:cc:dd:ee:0f"},
      {"first by name",
       {{"wlan0", "1", "02:00:00:00:00:02"}, {"eth1", "1", "02:00:00:00:00:01"}},
       "02:00:00:00:00:01"},
      {"skips a zero address",
       {{"dummy0", "1", "00:00:00:00:00:00"}, {"eth0", "1", "02:00:00:00:00:03"}},
       "02:00:00:00:00:03"},
      {"Ethernet wins over an earlier name of another type",
       {{"aa0", "776", "02:00:00:00:00:04"}, {"zz0", "1", "02:00:00:00:00:05"}},
       "02:00:00:00:00:05"},
      {"another type when there is no Ethernet",
       {{"ib0", "776", "02:00:00:00:00:06"}},
       "02:00:00:00:00:06"},
      {"skips malformed addresses",
       {{"a0", "1", "02:00:00:00:00"},
        {"b0", "32", "80:00:02:08:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0a:5b:11"},
        {"c0", "1", "02-00-00-00-00-07"},
        {"d0", "1", "0g:00:00:00:00:07"},
        {"e0", "1", ""},
        {"f0", "1", "02:00:00:00:00:08"}},
       "02:00:00:00:00:08"},
      {"a loopback under another name", {{"loop9", "772", "02:00:00:00:00:09"}}, ""},
  };
  for (const machine_id_case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::temp_dir dir;
    const std::string root = dir.file("net");
    make_net_root(root, c.interfaces);
    EXPECT_EQ(platform::read_machine_id(root), c.expected);
  }
}

TEST(MachineId, FollowsInterfaceLinksAsTheKernelLaysThemOut) {
  testing_support::temp_dir dir;
  make_net_root(dir.file("devices"), {{"eth0", "1", "02:00:00:00:00:0a"}});
  ::mkdir(dir.file("net").c_str(), 0755);
  // The target is relative to the folder holding the link, so it leads from net to the devices
  // folder beside it. A reader that skipped links would find no interface here.
  ASSERT_EQ(::symlink("../devices/eth0", dir.file("net/eth0").c_str()), 0);
  EXPECT_EQ(platform::read_machine_id(dir.file("net")), "02:00:00:00:00:0a");
}

TEST(MachineId, MissingRootGivesEmpty) {
  testing_support::temp_dir dir;
  EXPECT_EQ(platform::read_machine_id(dir.file("absent")), "");
}

TEST(MachineId, ThisMachineGivesTheAddressFormOrNothing) {
  const std::string id = platform::read_machine_id("/sys/class/net");
  // The result depends on the host: one with only a loopback interface gives an empty id, which is
  // accepted.
  if (!id.empty()) {
    EXPECT_TRUE(std::regex_match(id, std::regex("([0-9a-f]{2}:){5}[0-9a-f]{2}"))) << id;
  }
}

}  // namespace
}  // namespace qor
