// Test hooks of the host build of the kernel layer (see kernel.h).
//
// Settings, read on first use and again by reset():
//   ZORVI_ROOT           directory that stands for "/"; unset or "/" refuses all
//   ZORVI_KERNEL_FAULTS  comma list of op or op#n (fail the n-th call only):
//                        open write read corrupt flush fsync close reboot
//                        req_map set_map
#pragma once

#include <string>

namespace zkernel::host {

// Re-reads the settings and forgets call counts and open devices.
void reset();

// The root in use, empty when refused.
std::string root();

// Where the host build leaves its records: <root>/record/<name>.
std::string record_path(const char* name);

}  // namespace zkernel::host
