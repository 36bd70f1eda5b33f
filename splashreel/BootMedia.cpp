// The boot video and the boot sound, and the boot volume taken from the music
// volume in the settings database.
#include <sqlite3.h>
#include <stdlib.h>
#include <string.h>

#include "Log.h"
#include "SplashReel.h"

namespace android {

namespace {

const char* const kSettingsDatabase =
    "/data/data/com.android.providers.settings/databases/settings.db";
const char* const kBootSound = "/system/media/boot.wav";

// Stands in for an index that is out of range or cannot be read.
const int kDefaultIndex = 11;
const int kMaxIndex = 32;

// Gain per volume index.
const float kVolumeCurve[kMaxIndex + 1] = {
    0.0f,     0.00207f, 0.00309f, 0.0046f,  0.00687f, 0.01025f, 0.01528f, 0.02132f, 0.02778f,
    0.03388f, 0.04133f, 0.05041f, 0.06148f, 0.07499f, 0.09146f, 0.11156f, 0.14538f, 0.17732f,
    0.21627f, 0.26379f, 0.30026f, 0.33018f, 0.36308f, 0.39926f, 0.45316f, 0.49831f, 0.54796f,
    0.60256f, 0.6626f,  0.72862f, 0.80122f, 0.88105f, 1.0f,
};

// The starting values remain in force for settings that have no row in the table.
struct VolumeSettings {
  float system = 11;
  float master = 0.36f;
  int mute = 0;
};

// Called by sqlite3_exec for each row. Returning 0 continues the query; another value would abort
// it and make it fail.
int onSettingsRow(void* data, int argc, char** argv, char**) {
  VolumeSettings* v = static_cast<VolumeSettings*>(data);
  // Rows are (_id, name, value); a NULL name or value says nothing.
  if (argc <= 2 || !argv[1] || !argv[2]) return 0;
  const char* name = argv[1];
  const char* value = argv[2];
  if (strcmp(name, "volume_music_speaker") == 0) {
    v->system = float(atoi(value));
    VOLUME_LOGD("sys_volume:%f\n", double(v->system));
  } else if (strcmp(name, "volume_master") == 0) {
    v->master = float(atof(value));
    VOLUME_LOGD("master_volume:%f\n", double(v->master));
  } else if (strcmp(name, "volume_master_mute") == 0) {
    v->mute = atoi(value);
    VOLUME_LOGD("master_mute:%d\n", v->mute);
  }
  return 0;
}

}  // namespace

// Index 11 gives 0.05041, and so does an index such as 40, which falls back to the default. Index
// 0 is silent and 32 is full gain.
float bootVolumeGain(int index) {
  if (index < 0 || index > kMaxIndex) index = kDefaultIndex;
  return kVolumeCurve[index];
}

int getBootVolumeIndex() {
  VolumeSettings v;
  std::string path = fixedPath(kSettingsDatabase);
  sqlite3* db = nullptr;
  // Read-only: the settings provider owns the file and must not find one
  // created by us.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ALOGE("database open failed: %s", db ? sqlite3_errmsg(db) : "no memory");
    // A failed open can still hand back a handle that must be closed; closing null does nothing.
    sqlite3_close(db);
    ALOGE("audio query database failed");
    return kDefaultIndex;
  }
  char* error = nullptr;
  if (sqlite3_exec(db, "select * from system", onSettingsRow, &v, &error) != SQLITE_OK) {
    ALOGE("sql exec error: %s", error ? error : "");
    // The message was allocated by SQLite and must be freed with its own function, after it has
    // been logged.
    sqlite3_free(error);
    sqlite3_close(db);
    ALOGE("audio query database failed");
    return kDefaultIndex;
  }
  sqlite3_close(db);
  VOLUME_LOGD("get sys volume: %f", double(v.system));

  // The range is checked before the conversion to int, so the returned index fits the volume
  // curve.
  if (v.system < 0 || v.system > kMaxIndex) v.system = kDefaultIndex;
  if (v.master < 0 || v.master > 1) v.master = 0.36f;
  // Mute overrides the stored volume: index 0 has gain 0.
  if (v.mute == 1) return 0;
  return int(v.system);
}

// A video takes precedence over the boot sound. mPlayer is set only once a player has been
// started, so it stays as it was on an early return.
void startBootMedia(SplashReel* thread) {
  if (thread->mVideo) {
    sp<MediaPlayer> mp = new MediaPlayer();
    if (mp == nullptr) {
      ALOGE("MediaPlayer is null!");
      return;
    }
    // Read anew on each start, so a replay picks up a changed setting.
    int index = getBootVolumeIndex();
    float volume = bootVolumeGain(index);
    VOLUME_LOGD("##index = %d,volume = %f", index, double(volume));
    mp->setDataSource(thread->mVideoPath.string(), nullptr);
    mp->setVideoSurfaceTexture(thread->mDrawSurface->getIGraphicBufferProducer());
    mp->setLooping(false);
    mp->setVolume(volume, volume);
    mp->prepare();
    mp->start();
    thread->mPlayer = mp;
  } else if (thread->mSound) {
    sp<MediaPlayer> mp = new MediaPlayer();
    if (mp == nullptr) {
      ALOGE("MediaPlayer is null!");
      return;
    }
    if (mp->setDataSource(kBootSound, nullptr) != NO_ERROR) {
      mp->disconnect();
      return;
    }
    mp->setAudioStreamType(AUDIO_STREAM_MUSIC);
    mp->prepare();
    // The sound repeats by itself, whereas a video is restarted by playBootVideo.
    mp->setLooping(true);
    mp->start();
    thread->mPlayer = mp;
  }
}

// The null test and the final clear allow repeated calls: a second one finds nothing to stop.
void stopBootMedia(SplashReel* thread) {
  if (thread->mPlayer != nullptr) {
    thread->mPlayer->stop();
    thread->mPlayer->disconnect();
    thread->mPlayer.clear();
  }
}

status_t SplashReel::playBootVideo() {
  sp<IServiceManager> sm = defaultServiceManager();
  // The player cannot be created before its service is registered, so this polls four times a
  // second without a limit.
  while (sm->checkService(String8("media.player")) == nullptr) {
    ALOGD("media player not published, waiting...");
    mClock.sleepUs(250000);
  }

  startBootMedia(this);

  int initial = 0;
  // Without a first reading there is nothing to compare with; the loop then takes its first
  // successful query as the baseline.
  bool known = AudioSystem::getStreamVolumeIndex(AUDIO_STREAM_MUSIC, &initial,
                                                 AUDIO_DEVICE_OUT_DEFAULT) == NO_ERROR;
  bool changed = false;
  while (!exitPending()) {
    mClock.sleepUs(100000);

    if (mPlayer != nullptr && !mPlayer->isPlaying()) {
      // The video ended: play it again, at the volume stored now.
      mPlayer->disconnect();
      mPlayer.clear();
      startBootMedia(this);
    }

    // Watched only until the first change of the stream volume, such as a press of a volume key.
    if (!changed) {
      int index = 0;
      // A failed query is no change of the volume.
      if (AudioSystem::getStreamVolumeIndex(AUDIO_STREAM_MUSIC, &index,
                                            AUDIO_DEVICE_OUT_DEFAULT) == NO_ERROR) {
        VOLUME_LOGD("volume index=%d", index);
        if (!known) {
          initial = index;
          known = true;
        } else if (index != initial) {
          // The stream volume now sets the loudness, so the player's own reduction is lifted.
          if (mPlayer != nullptr) mPlayer->setVolume(1.0f, 1.0f);
          changed = true;
        }
      }
    }

    checkExit();
  }

  stopBootMedia(this);
  IPCThreadState::self()->stopProcess();
  return NO_ERROR;
}

}  // namespace android
