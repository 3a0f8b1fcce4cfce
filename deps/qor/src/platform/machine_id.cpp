/*
 * Chooses one hardware address from the interface folders. Names are sorted because readdir
 * promises no order, so the same set of interfaces gives the same answer each time. Each candidate
 * is filtered by type and address format; the first Ethernet one ends the search.
 */
#include "platform/machine_id.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <vector>

namespace qor {
namespace platform {

namespace {

constexpr const char* kEthernetType = "1";    // ARPHRD_ETHER
constexpr const char* kLoopbackType = "772";  // ARPHRD_LOOPBACK

// A file that cannot be read gives an empty string, which later fails the address check or matches
// neither type.
std::string first_line(const std::string& file_name) {
  std::ifstream in(file_name);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

// Six two-digit hex groups separated by colons, not all zero; lower-cased in place.
bool is_usable_address(std::string& address) {
  // Six pairs and five colons make 17 characters; the colons sit at 2, 5, 8, 11 and 14, where i %
  // 3 is 2.
  if (address.size() != 17) return false;
  bool all_zero = true;
  for (size_t i = 0; i < address.size(); ++i) {
    char& c = address[i];
    if (i % 3 == 2) {
      if (c != ':') return false;
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c != '0') all_zero = false;
  }
  return !all_zero;
}

std::vector<std::string> interface_names(const std::string& net_root) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(net_root.c_str()), ::closedir);
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == "lo") continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::string read_machine_id(const std::string& net_root) {
  std::string fallback;
  for (const std::string& name : interface_names(net_root)) {
    const std::string folder = net_root + "/" + name;
    const std::string type = first_line(folder + "/type");
    if (type == kLoopbackType) continue;
    std::string address = first_line(folder + "/address");
    if (!is_usable_address(address)) continue;
    if (type == kEthernetType) return address;
    // Keeps the first usable address of another type, returned only if no Ethernet interface turns
    // up.
    if (fallback.empty()) fallback = address;
  }
  return fallback;
}

}  // namespace platform
}  // namespace qor
