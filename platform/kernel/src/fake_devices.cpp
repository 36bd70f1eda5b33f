// Fake device nodes of the host build.
//
// "/dev/zorvi-kb-remap", the IR receiver's remap driver. Its node's text may
// hold a line "req_map N": the number of mapping tables the driver reports
// (default 0). Every table handed to SET_MAP is appended, 1032 bytes each, to
// <root>/record/set_map, whether or not the call is failed by a fault.
#include "host_internal.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <sstream>

namespace zkernel::host {
namespace {

// The driver's ABI, as the 32-bit device defines it.
constexpr unsigned long kReqMap = 0x80044D01;
constexpr unsigned long kSetMap = 0x40044D02;
constexpr size_t kMappingTableSize = 1032;

class IrRemap : public FakeDevice {
 public:
  explicit IrRemap(const std::string& script) {
    std::istringstream in(script);
    std::string word;
    while (in >> word) {
      if (word == "req_map") in >> maps_;
    }
  }

  int ioctl(unsigned long request, void* arg) override {
    if (request == kReqMap) {
      if (fault("req_map")) return -1;
      memcpy(arg, &maps_, sizeof maps_);
      return 0;
    }
    if (request == kSetMap) {
      record_bytes("set_map", arg, kMappingTableSize);
      return fault("set_map") ? -1 : 0;
    }
    errno = ENOTTY;
    return -1;
  }

 private:
  int maps_ = 0;
};

class NoIoctls : public FakeDevice {
 public:
  int ioctl(unsigned long, void*) override {
    errno = ENOTTY;
    return -1;
  }
};

}  // namespace

FakeDevice* make_fake_device(const std::string& path, const std::string& script) {
  if (path == "/dev/zorvi-kb-remap") return new IrRemap(script);
  return new NoIoctls;
}

}  // namespace zkernel::host
