// Shared between the host build of the kernel layer and its fake devices.
#pragma once

#include <stddef.h>

#include <string>

namespace zkernel::host {

// A device node of the host build: a plain file beneath the root whose text
// scripts the device; ioctls are answered here.
class FakeDevice {
 public:
  virtual ~FakeDevice() = default;
  virtual int ioctl(unsigned long request, void* arg) = 0;
};

// The fake for the device node at this fixed path, given the node's text.
FakeDevice* make_fake_device(const std::string& path, const std::string& script);

void record(const std::string& line);
void record_bytes(const char* name, const void* data, size_t size);

// Counts a call of op; true (errno EIO) when ZORVI_KERNEL_FAULTS fails it.
bool fault(const char* op);

}  // namespace zkernel::host
