/*
 * Lets a test run the boot animation with a scripted clock, a temporary root and recorded platform
 * calls. SetUp points the environment at the root before a reel exists. startReel then hands the
 * shared clock and recorder to the reel, whose thread moves time on by sleeping and so runs the
 * test's callbacks. Read the results once that thread has been joined, since nothing here takes a
 * lock.
 */
#include "fixture.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "zorvi/android/host.h"
#include "zorvi/properties.h"
#include "zorvi/zvconfig.h"

namespace splashreel_test {

using android::nsecs_t;

int FakeClock::sleepUntil(nsecs_t deadline) {
  if (interruptNext > 0) {
    // An interrupted sleep leaves the time where it was and runs no event, so the caller has to
    // sleep again to reach the deadline.
    --interruptNext;
    sleeps.push_back("until " + std::to_string(deadline - kStart) + " EINTR");
    return EINTR;
  }
  sleeps.push_back("until " + std::to_string(deadline - kStart));
  advance(deadline);
  return 0;
}

// Callbacks for the n-th sleep of a length run before the time moves on, events set with at()
// after it. A sleep of 83333 us adds 83333000 ns.
void FakeClock::sleepUs(uint64_t us) {
  sleeps.push_back("us " + std::to_string(us));
  int n = ++usCounts_[us];
  for (auto& e : usEvents_)
    if (e.us == us && e.n == n) e.fn();
  advance(t + nsecs_t(us) * 1000);
}

void FakeClock::at(nsecs_t when, std::function<void()> fn) { events_.emplace_back(when, std::move(fn)); }

void FakeClock::onSleepUs(uint64_t us, int n, std::function<void()> fn) {
  usEvents_.push_back({us, n, std::move(fn)});
}

void FakeClock::advance(nsecs_t to) {
  if (to > t) t = to;
  for (auto& e : events_)
    if (e.second && e.first <= t) {
      // Taking the function out of its slot first makes it run once, even if it sleeps and so
      // enters advance() again.
      auto fn = std::move(e.second);
      e.second = nullptr;
      fn();
    }
}

void ReelTest::SetUp() {
  setenv("ZORVI_ROOT", root.path().c_str(), 1);
  setenv("ZORVI_PROPERTY_FILE", root.path("properties").c_str(), 1);
  setenv("ZORVI_LOG_FILE", root.path("log").c_str(), 1);
  unsetenv("ZORVI_ANDROID_RECORD");
  unsetenv("ZORVI_BOARD_TYPE");
  root.write("properties", "");
  // Clears host state left by an earlier test in the same process; a test's own host settings have
  // to come after it.
  android::host::reset();
  zvconfig_host_set_board_type(-1);
}

void ReelTest::TearDown() {
  // Still set after startReel(), whereas runReel() clears it itself. The thread uses clock and gl,
  // so it must end before these members go.
  if (reel != nullptr) {
    reel->requestExit();
    reel->join();
    reel.clear();
  }
}

android::sp<android::SplashReel> ReelTest::startReel() {
  reel = new android::SplashReel(clock, gl);
  return reel;
}

void ReelTest::runReel() {
  startReel();
  reel->join();
  reel.clear();
}

void ReelTest::setProperty(const std::string& key, const std::string& value) {
  ASSERT_EQ(property_set(key.c_str(), value.c_str()), 0);
}

std::string ReelTest::property(const std::string& key) {
  char value[PROPERTY_VALUE_MAX];
  property_get(key.c_str(), value, "<unset>");
  return value;
}

std::vector<std::string> ReelTest::logLines() const {
  std::vector<std::string> lines;
  std::istringstream in(root.read("log"));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool ReelTest::logHas(const std::string& line) const {
  for (const std::string& l : logLines())
    if (l == line) return true;
  return false;
}

std::vector<std::string> ReelTest::androidCalls(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& c : android::host::calls())
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  return out;
}

bool ReelTest::androidHas(const std::string& line) const {
  for (const std::string& c : android::host::calls())
    if (c == line) return true;
  return false;
}

std::vector<uint32_t> ReelTest::drawnPixels() const {
  std::vector<uint32_t> out;
  for (const auto& d : gl.draws) out.push_back(d.pixel);
  return out;
}

void ReelTest::writeSettings(const std::vector<std::pair<std::string, const char*>>& rows) {
  std::string dir = "data/data/com.android.providers.settings/databases";
  root.mkdir(dir);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(root.path(dir + "/settings.db").c_str(), &db), SQLITE_OK);
  // The table can be created once per file, so a test that writes new settings must delete the old
  // database first. A repeated name replaces the earlier row.
  ASSERT_EQ(sqlite3_exec(db,
                         "create table system (_id integer primary key autoincrement, name text "
                         "unique on conflict replace, value text)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "insert into system (name, value) values (?, ?)", -1, &st,
                               nullptr),
            SQLITE_OK);
  for (const auto& row : rows) {
    sqlite3_bind_text(st, 1, row.first.c_str(), -1, SQLITE_TRANSIENT);
    // A null pointer becomes SQL NULL, which differs from an empty text or a missing row.
    if (row.second)
      sqlite3_bind_text(st, 2, row.second, -1, SQLITE_TRANSIENT);
    else
      sqlite3_bind_null(st, 2);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

std::string png(uint32_t rgba, int w, int h, zorvi_test::PngKind kind) {
  return zorvi_test::makePng(w, h, rgba, kind);
}

}  // namespace splashreel_test
