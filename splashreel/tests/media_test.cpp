/*
 * Checks how loudly the boot video starts, how the video phase runs and when the boot sound plays.
 * The volume tests call getBootVolumeIndex() and bootVolumeGain() directly, the former on a
 * settings file prepared under the root. The video tests script events on the clock's 100 ms
 * sleeps, run the reel to its end and then compare the recorded calls of the media players. Player
 * numbers count up from 1 with each restart, so the order of the scripted polls decides which
 * player sees what.
 */
#include <unistd.h>

#include "fixture.h"
#include "zorvi/android/host.h"
#include "zorvi/zvconfig.h"

namespace splashreel_test {
namespace {

using android::AUDIO_DEVICE_OUT_DEFAULT;
using android::AUDIO_STREAM_MUSIC;
// Relative to the temporary root, and the same file that writeSettings() creates.
const char* const kDb = "data/data/com.android.providers.settings/databases/settings.db";

// A missing, NULL or out-of-range music volume gives index 11, while text that is no number gives
// 0. A mute value of 1 overrides the volume with 0; a value of 2 does not.
TEST_F(ReelTest, BootVolumeIndexFromTheSettingsDatabase) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, const char*>> rows;
    int index;
  } cases[] = {
      {"music volume 0", {{"volume_music_speaker", "0"}}, 0},
      {"music volume 32", {{"volume_music_speaker", "32"}}, 32},
      {"music volume 7", {{"volume_music_speaker", "7"}, {"screen_brightness", "100"}}, 7},
      {"above 32 becomes 11", {{"volume_music_speaker", "40"}}, 11},
      {"below 0 becomes 11", {{"volume_music_speaker", "-3"}}, 11},
      {"mute 1 wins", {{"volume_music_speaker", "20"}, {"volume_master_mute", "1"}}, 0},
      {"mute 2 is no mute", {{"volume_music_speaker", "20"}, {"volume_master_mute", "2"}}, 20},
      {"master volume is not used", {{"volume_music_speaker", "9"}, {"volume_master", "5.5"}}, 9},
      {"no music volume", {{"volume_master", "0.5"}}, 11},
      {"a NULL value says nothing", {{"volume_music_speaker", nullptr}}, 11},
      {"not a number", {{"volume_music_speaker", "loud"}}, 0},
  };
  for (const Case& c : cases) {
    // writeSettings() creates the table anew, which would fail on the database of the case before.
    unlink(root.path(kDb).c_str());
    writeSettings(c.rows);
    EXPECT_EQ(android::getBootVolumeIndex(), c.index) << c.what;
  }
}

TEST_F(ReelTest, BootVolumeIndexFailures) {
  // The folder exists, so only the read-only open keeps the file from being made.
  root.mkdir("data/data/com.android.providers.settings/databases");
  EXPECT_EQ(android::getBootVolumeIndex(), 11);
  EXPECT_TRUE(logHas("E/SplashReel: audio query database failed"));
  EXPECT_FALSE(root.exists(kDb)) << "the settings database is never created by us";

  root.write(kDb, "");  // an empty file is an empty database
  // Emptied so that the second round cannot pass on lines logged by the first.
  root.write("log", "");
  EXPECT_EQ(android::getBootVolumeIndex(), 11);
  EXPECT_TRUE(logHas("E/SplashReel: sql exec error: no such table: system"));
  EXPECT_TRUE(logHas("E/SplashReel: audio query database failed"));
}

TEST_F(ReelTest, VolumeLinesHaveNoTag) {
  // The master volume takes no part in the result but is still read and logged.
  writeSettings({{"volume_music_speaker", "5"}, {"volume_master", "0.5"}, {"volume_master_mute", "0"}});
  EXPECT_EQ(android::getBootVolumeIndex(), 5);
  for (const char* line : {"D/: sys_volume:5.000000", "D/: master_volume:0.500000",
                           "D/: master_mute:0", "D/: get sys volume: 5.000000"})
    EXPECT_TRUE(logHas(line)) << line;
}

// Index 0 is silent and 32 is full volume; 11, the index used when the database gives none, is
// about 5 percent.
TEST(BootVolume, Curve) {
  EXPECT_FLOAT_EQ(android::bootVolumeGain(0), 0.0f);
  EXPECT_FLOAT_EQ(android::bootVolumeGain(1), 0.00207f);
  EXPECT_FLOAT_EQ(android::bootVolumeGain(11), 0.05041f);
  EXPECT_FLOAT_EQ(android::bootVolumeGain(31), 0.88105f);
  EXPECT_FLOAT_EQ(android::bootVolumeGain(32), 1.0f);
}

class VideoTest : public ReelTest {
 protected:
  // The video phase polls every 100 ms; n counts the polls from 1.
  void atPoll(int n, std::function<void()> fn) { clock.onSleepUs(100000, n, std::move(fn)); }
  // The space that ends the prefix keeps player 1 from matching player 10, and the prefix is cut
  // off so that lists of different players can be compared with the same expected lines.
  std::vector<std::string> player(int id) {
    std::vector<std::string> out;
    std::string prefix = "media#" + std::to_string(id) + " ";
    for (const auto& c : androidCalls(prefix)) out.push_back(c.substr(prefix.size()));
    return out;
  }
};

TEST_F(VideoTest, PlaysTheVideoRestartsItAndGoesToFullVolumeOnce) {
  // Both files exist, so the expected path shows that the one under data/local is preferred.
  root.write("data/local/boot.mp4", "video");
  root.write("system/media/boot.mp4", "video");
  writeSettings({{"volume_music_speaker", "11"}});
  // Index 4 is the starting point: the change to 6 before poll 3 is what raises player 2 to full
  // volume.
  android::host::setStreamVolumeIndex(AUDIO_STREAM_MUSIC, AUDIO_DEVICE_OUT_DEFAULT, 4);
  // Poll 1 finds the video ended (restart 1); the user turns the volume up
  // before poll 3; the database says 32 when the video ends again before
  // poll 5 (restart 2), and the volume changes once more before poll 6.
  atPoll(1, [] { android::host::finishPlayback(); });
  atPoll(3, [] {
    android::host::setStreamVolumeIndex(AUDIO_STREAM_MUSIC, AUDIO_DEVICE_OUT_DEFAULT, 6);
  });
  atPoll(5, [this] {
    unlink(root.path(kDb).c_str());
    writeSettings({{"volume_music_speaker", "32"}});
    android::host::finishPlayback();
  });
  atPoll(6, [] {
    android::host::setStreamVolumeIndex(AUDIO_STREAM_MUSIC, AUDIO_DEVICE_OUT_DEFAULT, 9);
  });
  atPoll(7, [this] { setProperty("service.splreel.exit", "1"); });
  runReel();

  std::vector<std::string> start = {"created",
                                    "setDataSource /data/local/boot.mp4",
                                    "setVideoSurfaceTexture SplashReel",
                                    "setLooping 0",
                                    "setVolume 0.05041 0.05041",
                                    "prepare",
                                    "start"};
  std::vector<std::string> first = start;
  first.insert(first.end(), {"reaches the end", "disconnect", "destroyed"});
  EXPECT_EQ(player(1), first);

  std::vector<std::string> second = start;
  second.insert(second.end(), {"setVolume 1 1", "reaches the end", "disconnect", "destroyed"});
  EXPECT_EQ(player(2), second);

  std::vector<std::string> third = start;
  third[4] = "setVolume 1 1";  // from the database, not from the change
  // The exit property stops this player while it is still playing, so the list has stop where the
  // other two reach the end.
  third.insert(third.end(), {"stop", "disconnect", "destroyed"});
  EXPECT_EQ(player(3), third);
  EXPECT_TRUE(player(4).empty());

  EXPECT_TRUE(logHas("D/: ##index = 11,volume = 0.050410"));
  EXPECT_TRUE(logHas("D/: volume index=6"));
  EXPECT_FALSE(logHas("D/: volume index=9")) << "no comparing after the change";
  EXPECT_TRUE(androidHas("binder stopProcess"));
  EXPECT_EQ(property("service.splreel.exit"), "1") << "the video phase leaves it";
  EXPECT_TRUE(gl.calls.empty()) << "no EGL for the video";
}

TEST_F(VideoTest, WaitsForTheMediaPlayerServiceAndFallsBackToTheSystemVideo) {
  root.write("system/media/boot.mp4", "video");
  android::host::setMediaPlayerPublishedAfter(2);
  // Set before the start, yet the waits for the service and one 100 ms poll still take place
  // before the thread ends.
  setProperty("service.splreel.exit", "1");
  runReel();
  EXPECT_EQ(androidCalls("media#1 setDataSource"),
            std::vector<std::string>{"media#1 setDataSource /system/media/boot.mp4"});
  int waits = 0;
  for (const auto& l : logLines()) waits += l == "D/SplashReel: media player not published, waiting...";
  EXPECT_EQ(waits, 2);
  EXPECT_EQ(clock.sleeps, (std::vector<std::string>{"us 250000", "us 250000", "us 100000"}));
}

TEST_F(VideoTest, Board8IgnoresTheExitProperty) {
  root.write("data/local/boot.mp4", "video");
  zvconfig_host_set_board_type(8);
  setProperty("service.splreel.exit", "1");
  // The exit property is set from the start, so the change of board type during the fifth sleep is
  // what lets the loop end.
  atPoll(5, [] { zvconfig_host_set_board_type(3); });
  runReel();
  EXPECT_EQ(clock.sleeps.size(), 5u) << "exit only after the board type changed";
}

TEST_F(ReelTest, BootSoundLoopsDuringTheFrameAnimation) {
  root.write("system/media/boot.wav", "RIFF");
  writeArchive("system/media/splashreel.zip",
               {{"desc.txt", "4 4 10\np 1 0 a\n"}, {"a/1.png", png(0xff0000ff)}});
  // Needs no exit property: the archive's single part plays once and the thread ends, which also
  // stops the looping sound.
  runReel();
  std::vector<std::string> calls = androidCalls("media#1 ");
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "media#1 created", "media#1 setDataSource /system/media/boot.wav",
                       "media#1 setAudioStreamType 3", "media#1 prepare", "media#1 setLooping 1",
                       "media#1 start", "media#1 stop", "media#1 disconnect", "media#1 destroyed"}));
}

TEST_F(ReelTest, NoBootSoundWithoutItsFile) {
  // The same archive as in the sound test, so the missing wav file is the one difference that can
  // silence it.
  writeArchive("system/media/splashreel.zip",
               {{"desc.txt", "4 4 10\np 1 0 a\n"}, {"a/1.png", png(0xff0000ff)}});
  runReel();
  EXPECT_TRUE(androidCalls("media#").empty());
}

}  // namespace
}  // namespace splashreel_test
