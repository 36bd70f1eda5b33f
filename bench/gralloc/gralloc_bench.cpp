// gralloc under load: allocate, register, lock/unlock and unregister round
// trips with 10, 1,000 and 10,000 live buffers, from 1 and 8 threads, next to
// a bare mmap/munmap of the same size. Run on demand (scripts/bench gralloc);
// prints medians in microseconds and their ratios to mmap/munmap.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gralloc_priv.h"
#include "hardware/hardware_stub.h"
#include "vlrsvc/vlrsvc_stub.hpp"

namespace {

const int kW = 64, kH = 64, kFormat = 1, kUsage = 0x133;  // RGBA 8888, CPU read/write often, texture
const int kIdleUsage = 0x800;
const size_t kBytes = size_t(kW) * kH * 4;
const int kRounds = 2000;

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Module {
  GrallocModule module = g_sGrallocModuleTemplate;
  AllocDevice* dev = nullptr;
  const GrallocModuleBase* base = &module.base;
  Module() {
    // The format tables register once per process, as the module's constructors do.
    static const bool formats = [] {
      buffer_generic_init();
      buffer_zorvi_init();
      return true;
    }();
    (void)formats;
    if (OpenVLRServices(&module) != 0) abort();
    HwDevice* d = nullptr;
    if (hal_open(&module.base.common, "gpu0", &d) != 0) abort();
    dev = reinterpret_cast<AllocDevice*>(d);
  }
  ~Module() {
    vlr_stub::run_deferred();
    dev->common.close(&dev->common);
    CloseVLRServices(&module);
  }
  BufferHandle alloc(int usage = kUsage, bool mayFail = false) {
    BufferHandle h = nullptr;
    int stride = 0;
    if (dev->alloc(dev, kW, kH, kFormat, usage, &h, &stride) != 0) {
      if (!mayFail) {
        auto lines = vlr_stub::log_lines();
        fprintf(stderr, "allocation failed: %s\n", lines.empty() ? "?" : lines.back().text.c_str());
        exit(1);
      }
      return nullptr;
    }
    return h;
  }
};

// Microseconds of one call of op, median over rounds spread over threads.
double Time(int threads, const std::function<void(int thread, int round)>& op) {
  std::vector<std::vector<double>> per(threads);
  std::vector<std::thread> ts;
  std::atomic<int> ready{0};
  for (int t = 0; t < threads; ++t)
    ts.emplace_back([&, t] {
      ready++;
      while (ready.load() < threads) {
      }
      for (int r = 0; r < kRounds / threads; ++r) {
        auto a = Clock::now();
        op(t, r);
        per[t].push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
      }
    });
  for (auto& t : ts) t.join();
  std::vector<double> all;
  for (auto& v : per) all.insert(all.end(), v.begin(), v.end());
  return Median(all);
}

// The same buffer as another process receives it: descriptors of its own.
NativeHandle* Clone(BufferHandle h) {
  NativeHandle* c = native_handle_create(h->numFds, h->numInts);
  for (int i = 0; i < h->numFds; i++) c->data[i] = fcntl(h->data[i], F_DUPFD_CLOEXEC, 0);
  for (int i = h->numFds; i < h->numFds + h->numInts; i++) c->data[i] = h->data[i];
  return c;
}

int Fds() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

}  // namespace

int main() {
  // Each live buffer holds a few descriptors.
  rlimit nofile = {65536, 65536};
  if (setrlimit(RLIMIT_NOFILE, &nofile) != 0) {
    getrlimit(RLIMIT_NOFILE, &nofile);
    nofile.rlim_cur = nofile.rlim_max;
    setrlimit(RLIMIT_NOFILE, &nofile);
  }
  printf("%-8s %-7s %12s %12s %12s %12s %12s\n", "live", "threads", "mmap/munmap", "alloc/free",
         "reg/unreg", "lock/unlock", "lock ratio");
  for (int live : {10, 1000, 10000}) {
    for (int threads : {1, 8}) {
      vlr_stub::reset();
      Module m;
      std::vector<BufferHandle> keep;
      // Composer-only buffers are never mapped. Each holds descriptors (its own and
      // the stand-ins'): where the open-file limit ends the list first, the
      // row says how many were live.
      rlimit files;
      getrlimit(RLIMIT_NOFILE, &files);
      for (int i = 0; i < live; ++i) {
        if (i % 64 == 0 && Fds() + 2000 > int(files.rlim_cur)) break;
        BufferHandle h = m.alloc(kIdleUsage, true);
        if (!h) break;
        keep.push_back(h);
        if (i % 256 == 0) vlr_stub::clear_calls();
      }

      // One buffer of each thread's own to lock, and one as a second process receives it.
      std::vector<BufferHandle> mine;
      std::vector<NativeHandle*> foreign;
      for (int t = 0; t < threads; ++t) {
        mine.push_back(m.alloc());
        BufferHandle other = m.alloc();
        foreign.push_back(Clone(other));
        m.dev->free(m.dev, other);
      }
      vlr_stub::run_deferred();
      vlr_stub::clear_calls();

      double mm = Time(threads, [](int, int) {
        void* p = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        static_cast<volatile char*>(p)[0] = 1;
        munmap(p, kBytes);
      });
      std::mutex deferredAf;
      double af = Time(threads, [&](int, int r) {
        BufferHandle h = m.alloc();
        m.dev->free(m.dev, h);
        if (r % 64 == 0) {
          std::lock_guard<std::mutex> g(deferredAf);
          vlr_stub::clear_calls();
          vlr_stub::run_deferred();
        }
      });
      vlr_stub::run_deferred();
      std::mutex deferred;
      double ru = Time(threads, [&](int t, int r) {
        m.base->registerBuffer(m.base, foreign[t]);
        m.base->unregisterBuffer(m.base, foreign[t]);
        if (r % 64 == 0) {
          std::lock_guard<std::mutex> g(deferred);
          vlr_stub::clear_calls();
          vlr_stub::run_deferred();
        }
      });
      vlr_stub::run_deferred();
      double lu = Time(threads, [&](int t, int r) {
        void* addr[3] = {};
        m.base->lock(m.base, mine[t], 0x33, 0, 0, kW, kH, addr);
        static_cast<volatile char*>(addr[0])[0] = 1;
        m.base->unlock(m.base, mine[t]);
        if (r % 64 == 0) vlr_stub::clear_calls();
      });
      printf("%-8zu %-7d %12.2f %12.2f %12.2f %12.2f %12.2f\n", keep.size(), threads, mm, af, ru, lu,
             mm > 0 ? lu / mm : 0);
      fflush(stdout);
      for (BufferHandle h : mine) m.dev->free(m.dev, h);
      for (NativeHandle* h : foreign) {
        native_handle_close(h);
        native_handle_delete(h);
      }
      for (BufferHandle h : keep) m.dev->free(m.dev, h);
    }
  }
  return 0;
}
