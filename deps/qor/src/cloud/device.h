#ifndef QOR_CLOUD_DEVICE_H_
#define QOR_CLOUD_DEVICE_H_

#include <cstdint>
#include <string>

namespace qor {

// One device of the account, as the device list reports it.
struct device {
  // The name under which the device's files are stored.
  std::string device;
  std::string friendly_name;
  // Not filled by the device list; nothing reads them.
  uint64_t unused_1 = 0;
  uint64_t unused_2 = 0;
  int32_t unused_3 = 2;
  // Picks the icon of the device's top-level folder; -1 when the service gave no usable type.
  int32_t type = 0;
  bool unused_flag = false;
};

}  // namespace qor

#endif  // QOR_CLOUD_DEVICE_H_
