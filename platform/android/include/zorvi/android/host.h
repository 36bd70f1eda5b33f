// Test hooks of the host build of the Android stand-ins (utils, binder, gui,
// assets, media): the call log and the scripted answers of the platform.
//
// Settings read from the environment:
//   ZORVI_ROOT             directory that stands for "/" for files the
//                          platform opens itself (assets, media); unset or
//                          "/" makes every such open fail
//   ZORVI_ANDROID_RECORD   file to which each call-log line is also appended
//                          (for tests that run the real program)
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "zorvi/android/utils.h"

namespace android::host {

// Forgets the call log and every scripted answer.
void reset();

// Lines such as "composer createSurface SplashReel 1280x720 format 4 flags 0".
std::vector<std::string> calls();
void record(const std::string& line);

// The fixed path beneath ZORVI_ROOT, or "" when there is no usable root.
std::string rootPath(const char* fixed);

// Compositor.
void setDisplay(uint32_t w, uint32_t h);
void setDisplayInfoStatus(status_t status);
void setLinkToDeathStatus(status_t status);
void setCreateSurfaceFails(bool fails);
// Delivers binderDied to every recipient linked to the compositor.
void composerDies();

// Service manager: "media.player" is missing for the first `checks` lookups.
void setMediaPlayerPublishedAfter(int checks);

// Media: the started players that do not loop reach the end of their file.
void finishPlayback();
void setStreamVolumeIndex(int stream, uint32_t device, int index);
void setStreamVolumeStatus(status_t status);

}  // namespace android::host
