// splashreel: started by the platform at boot to cover the screen until the
// system is up.
#include <stdlib.h>
#include <sys/resource.h>

#include "Log.h"
#include "SplashReel.h"
#include "zorvi/properties.h"

using namespace android;

int main() {
  setpriority(PRIO_PROCESS, 0, PRIORITY_DISPLAY);

  char value[PROPERTY_VALUE_MAX];
  property_get("debug.sf.nosplashreel", value, "0");
  if (atoi(value)) {
    ALOGI("boot animation disabled");
    return 0;
  }

  sp<ProcessState> proc(ProcessState::self());
  proc->startThreadPool();
  sp<SplashReel> reel = new SplashReel();
  IPCThreadState::self()->joinThreadPool();
  return 0;
}
