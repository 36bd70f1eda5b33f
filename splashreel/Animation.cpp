// Frame animations: the zip archive described by "desc.txt", and the logo
// animation drawn from the framework's assets.
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "Log.h"
#include "SplashReel.h"
#include "zorvi/android/image.h"
#include "zorvi/properties.h"

namespace android {

namespace {

// chooseArchive tries these paths in the order they stand here, the first only while the device is
// in its decryption phase.
const char* const kEncryptedArchive = "/system/media/splashreel-encrypted.zip";
const char* const kUserArchive = "/data/local/splashreel.zip";
const char* const kSystemArchive = "/system/media/splashreel.zip";

// A "desc.txt" larger than this is not inflated.
const size_t kMaxDesc = 1u << 20;

// Null means the path could not be resolved, is not readable or is no archive that opens; the
// caller then tries the next one. The caller owns the result.
ZipFileRO* openArchive(const char* fixed) {
  std::string path = fixedPath(fixed);
  if (path.empty() || access(path.c_str(), R_OK) != 0) return nullptr;
  return ZipFileRO::open(path.c_str());
}

// The text of "desc.txt": mapped when stored, inflated when compressed.
bool readDesc(const ZipFileRO& zip, std::string* text) {
  ZipEntryRO entry = zip.findEntryByName("desc.txt");
  int method;
  size_t length;
  if (!entry || !zip.getEntryInfo(entry, &method, &length, nullptr, nullptr, nullptr, nullptr))
    return false;
  // A stored entry can be read straight from the mapping, but the text is copied because the map
  // is released on return.
  if (method == ZipFileRO::kCompressStored) {
    sp<FileMap> map = zip.createEntryFileMap(entry);
    if (map == nullptr) return false;
    text->assign(static_cast<const char*>(map->getDataPtr()), map->getDataLength());
    return true;
  }
  // The length comes from the archive, so it is checked before memory of that size is allocated.
  if (length > kMaxDesc) return false;
  text->assign(length, '\0');
  return zip.uncompressEntry(entry, &(*text)[0], length);
}

// Rounds up: 480 gives 512, 512 stays, and zero or less gives 1. The loop stops at 2^30 because
// another shift would overflow the signed type.
GLint nextPowerOfTwo(GLint n) {
  GLint p = 1;
  while (p < n && p < (1 << 30)) p <<= 1;
  return p;
}

// The sign test matters for zero, which would pass the bit test alone.
bool isPowerOfTwo(GLint n) { return n > 0 && (n & (n - 1)) == 0; }

// Keeps the frames sorted by name, which is the playing order whatever the order in the archive. A
// second frame of the same name replaces the first.
void addFrame(SplashReel::Animation::Part& part, SplashReel::Animation::Frame frame) {
  auto& frames = part.frames;
  auto at = std::lower_bound(frames.begin(), frames.end(), frame,
                             [](const auto& a, const auto& b) { return a.name < b.name; });
  if (at != frames.end() && at->name == frame.name)
    *at = std::move(frame);
  else
    frames.insert(at, std::move(frame));
}

}  // namespace

// Reads one size line and any number of part lines: "480 800 30" sets width, height and rate, and
// "p 0 10 part0" adds a part that repeats until exit with a pause of 10 frames. Lines of neither
// form are ignored, and a later size line overrides an earlier one. Values are stored unchecked;
// the player tests size and rate.
void parseAnimationDesc(const char* text, size_t length, SplashReel::Animation* animation) {
  std::string s(text, length);
  size_t start = 0, end;
  // Text after the last '\n' is no line.
  while ((end = s.find('\n', start)) != std::string::npos) {
    std::string line = s.substr(start, end - start);
    start = end + 1;
    int width, height, fps, count, pause;
    char type;
    // Room for the 255 characters the format below admits, plus the terminator.
    char path[256];
    if (sscanf(line.c_str(), "%d %d %d", &width, &height, &fps) == 3) {
      animation->width = width;
      animation->height = height;
      animation->fps = fps;
    } else if (sscanf(line.c_str(), " %c %d %d %255s", &type, &count, &pause, path) == 4) {
      SplashReel::Animation::Part part;
      // Only type 'c' keeps playing after exit is requested; other letters give a part that can be
      // cut short.
      part.playToEnd = type == 'c';
      part.count = count;
      part.pause = pause;
      part.path.setTo(path);
      animation->parts.push_back(std::move(part));
    }
  }
}

// Gives the parts of a sw by sh screen that the rectangle leaves uncovered, as up to four strips
// that do not overlap. A 600x300 frame at (100, 90) on 800x480 leaves 90 rows above and below, and
// 100 columns on each side of the 300 rows between. A frame that covers the screen leaves no
// strip.
std::vector<ClearRect> clearRegion(int sw, int sh, int x, int y, int w, int h) {
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  int x1 = std::min(x + std::max(w, 0), sw), y1 = std::min(y + std::max(h, 0), sh);
  std::vector<ClearRect> rects;
  if (sw <= 0 || sh <= 0) return rects;
  // The rectangle is empty or lies off the screen, so the whole screen needs clearing.
  if (x0 >= x1 || y0 >= y1) {
    rects.push_back({0, 0, sw, sh});
    return rects;
  }
  if (y0 > 0) rects.push_back({0, 0, sw, y0});
  if (x0 > 0) rects.push_back({0, y0, x0, y1 - y0});
  if (x1 < sw) rects.push_back({x1, y0, sw - x1, y1 - y0});
  if (y1 < sh) rects.push_back({0, y1, sw, sh - y1});
  return rects;
}

void SplashReel::chooseArchive() {
  char decrypt[PROPERTY_VALUE_MAX];
  property_get("vold.decrypt", decrypt, "");
  // Either a nonzero number or this one word marks the decryption phase.
  bool encrypted = atoi(decrypt) != 0 || strcmp("trigger_restart_min_framework", decrypt) == 0;

  // Each archive is tried only when the one before it did not open. If none does, mZip and
  // mLogoAnimation keep their values.
  ZipFileRO* zip = nullptr;
  if (encrypted) zip = openArchive(kEncryptedArchive);
  if (!zip) zip = openArchive(kUserArchive);
  if (!zip) zip = openArchive(kSystemArchive);
  if (zip) {
    mZip.reset(zip);
    mLogoAnimation = false;
  }
}

// Uploads an asset into a new texture and records its size and name. A missing asset returns
// NO_INIT and leaves the texture as it was.
status_t SplashReel::loadAssetTexture(Texture* texture, AssetManager& assets, const char* name) {
  Asset* asset = assets.open(name, Asset::ACCESS_BUFFER);
  if (!asset) return NO_INIT;
  Bitmap bitmap;
  // The decoder reads the asset's own buffer, so the asset may be closed only after this call.
  ImageDecoder::DecodeMemory(asset->getBuffer(false), size_t(asset->getLength()), &bitmap);
  asset->close();
  delete asset;

  const int w = bitmap.width;
  const int h = bitmap.height;
  const void* p = bitmap.getPixels();

  // The crop starts at the bottom row and has a negative height, which turns the image upright:
  // rows are uploaded top first, while GL counts from the bottom.
  GLint crop[4] = {0, h, w, -h};
  texture->w = w;
  texture->h = h;

  mGl.glGenTextures(1, &texture->name);
  mGl.glBindTexture(GL_TEXTURE_2D, texture->name);

  switch (bitmap.config) {
    case PixelConfig::Alpha8:
      mGl.glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, w, h, 0, GL_ALPHA, GL_UNSIGNED_BYTE, p);
      break;
    case PixelConfig::ARGB4444:
      mGl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, p);
      break;
    case PixelConfig::ARGB8888:
      mGl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, p);
      break;
    case PixelConfig::RGB565:
      mGl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, p);
      break;
    default:
      break;
  }

  // The crop belongs to the bound texture and tells glDrawTexiOES which part to draw.
  mGl.glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, crop);
  mGl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  mGl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  mGl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  mGl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  return NO_ERROR;
}

// Uploads into whichever texture is bound, so the caller must bind the right one first.
status_t SplashReel::loadFrameTexture(const Animation::Frame& frame) {
  Bitmap bitmap;
  if (frame.map != nullptr)
    ImageDecoder::DecodeMemory(frame.map->getDataPtr(), frame.map->getDataLength(), &bitmap,
                               PixelConfig::ARGB8888, false);

  // A frame without a map leaves the bitmap undecoded, and it ends in the same refusal as an
  // unsupported pixel format.
  GLenum format, type;
  if (bitmap.config == PixelConfig::RGB565) {
    format = GL_RGB;
    type = GL_UNSIGNED_SHORT_5_6_5;
  } else if (bitmap.config == PixelConfig::ARGB8888) {
    format = GL_RGBA;
    type = GL_UNSIGNED_BYTE;
  } else {
    // Nothing to show: the bound texture keeps what it holds.
    return NO_INIT;
  }

  const GLint w = bitmap.width;
  const GLint h = bitmap.height;
  const void* p = bitmap.getPixels();
  GLint crop[4] = {0, h, w, -h};

  if (isPowerOfTwo(w) && isPowerOfTwo(h)) {
    mGl.glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), w, h, 0, format, type, p);
  } else {
    // Sides are rounded up for GL versions without free texture sizes: a 480x800 frame gets a
    // 512x1024 texture. It is allocated empty and the pixels fill one corner; the crop keeps the
    // unused rest from being drawn.
    GLint tw = nextPowerOfTwo(w);
    GLint th = nextPowerOfTwo(h);
    mGl.glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), tw, th, 0, format, type, nullptr);
    mGl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, type, p);
  }
  mGl.glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, crop);
  return NO_ERROR;
}

// Reads the description, collects the frames, then plays the parts in order. It returns false on
// every path, whether the animation ran or the description was unusable.
bool SplashReel::playArchiveAnimation() {
  ZipFileRO& zip = *mZip;

  std::string desc;
  if (!readDesc(zip, &desc)) {
    ALOGE("descMap is null");
    return false;
  }
  Animation animation;
  parseAnimationDesc(desc.data(), desc.size(), &animation);
  // The rate is a divisor further down, so zero must not get through.
  if (animation.fps <= 0) {
    ALOGE("desc.txt gives no frame rate");
    return false;
  }
  if (animation.width <= 0 || animation.height <= 0) {
    ALOGE("desc.txt gives no frame size");
    return false;
  }

  // Frames: the stored entries whose directory is a part's path.
  const int entries = zip.getNumEntries();
  bool compressedSaid = false;
  for (int i = 0; i < entries; i++) {
    char name[256];
    ZipEntryRO entry = zip.findEntryByIndex(i);
    if (zip.getEntryFileName(entry, name, sizeof name) != 0) continue;
    const String8 entryName(name);
    const String8 path(entryName.getPathDir());
    const String8 leaf(entryName.getPathLeaf());
    // A name that ends in a slash is a directory and has no leaf.
    if (leaf.isEmpty()) continue;
    for (Animation::Part& part : animation.parts) {
      // The search goes on after a match, because several parts may name the same directory and
      // each needs its own frames.
      if (part.path != path) continue;
      int method;
      if (!zip.getEntryInfo(entry, &method, nullptr, nullptr, nullptr, nullptr, nullptr)) continue;
      if (method != ZipFileRO::kCompressStored) {
        // Skipped as the platform does, but a user zipping with compression
        // would otherwise see no frames and not know why.
        if (!compressedSaid) {
          ALOGE("%s: compressed entries are not played; store frames uncompressed", name);
          compressedSaid = true;
        }
        continue;
      }
      Animation::Frame frame;
      frame.name = leaf;
      frame.map = zip.createEntryFileMap(entry);
      if (frame.map != nullptr) addFrame(part, std::move(frame));
    }
  }

  mGl.glShadeModel(GL_FLAT);
  mGl.glDisable(GL_DITHER);
  mGl.glDisable(GL_SCISSOR_TEST);
  mGl.glDisable(GL_BLEND);
  mGl.glClearColor(0, 0, 0, 1);
  mGl.glClear(GL_COLOR_BUFFER_BIT);
  // Shows a black screen before the first frame has been decoded.
  mGl.eglSwapBuffers(mDisplay, mSurface);

  mGl.glBindTexture(GL_TEXTURE_2D, 0);
  mGl.glEnable(GL_TEXTURE_2D);
  mGl.glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  mGl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  mGl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  mGl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  mGl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

  // Sizes come from the archive: centre in 64 bits.
  const int xc = int((int64_t(mWidth) - animation.width) / 2);
  const int yc = int((int64_t(mHeight) - animation.height) / 2);
  const std::vector<ClearRect> clear =
      clearRegion(mWidth, mHeight, xc, yc, animation.width, animation.height);
  // Nanoseconds per frame: 30 frames a second give 33333333.
  const nsecs_t frameDuration = 1000000000LL / animation.fps;

  for (Animation::Part& part : animation.parts) {
    const size_t frameCount = part.frames.size();
    // Frames of a part played once are all loaded into texture 0, each overwriting the last.
    mGl.glBindTexture(GL_TEXTURE_2D, 0);

    // A count of 0 repeats without limit; only the exit checks inside end it.
    for (int r = 0; !part.count || r < part.count; r++) {
      // Exit now unless the part must play to its end.
      if (exitPending() && !part.playToEnd) break;

      for (size_t j = 0; j < frameCount && (!exitPending() || part.playToEnd); j++) {
        Animation::Frame& frame = part.frames[j];
        nsecs_t frameStart = mClock.now();

        // Later rounds reuse the textures filled in round 0, so each frame is decoded only once.
        if (r > 0) {
          mGl.glBindTexture(GL_TEXTURE_2D, frame.tid);
        } else {
          // A repeating part keeps one texture per frame. Filters are state of a texture, so each
          // new one needs them set again.
          if (part.count != 1) {
            mGl.glGenTextures(1, &frame.tid);
            mGl.glBindTexture(GL_TEXTURE_2D, frame.tid);
            mGl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            mGl.glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
          }
          loadFrameTexture(frame);
        }

        // The buffer may hold older content after a swap, so the border is cleared for each frame.
        // The scissor limits each clear to one strip and must be off again before drawing, or it
        // would clip the frame.
        if (!clear.empty()) {
          mGl.glEnable(GL_SCISSOR_TEST);
          for (const ClearRect& c : clear) {
            mGl.glScissor(c.x, c.y, c.w, c.h);
            mGl.glClear(GL_COLOR_BUFFER_BIT);
          }
          mGl.glDisable(GL_SCISSOR_TEST);
        }
        mGl.glDrawTexiOES(xc, yc, 0, animation.width, animation.height);
        mGl.eglSwapBuffers(mDisplay, mSurface);

        // Absolute deadlines: drawing time does not add up over the frames.
        const nsecs_t deadline = frameStart + frameDuration;
        if (deadline > mClock.now()) sleepUntil(deadline);

        checkExit();
      }

      // The pause is counted in frames: 10 at 30 frames a second sleeps 10 times 33333
      // microseconds. It follows every round, not just the last.
      if (part.pause > 0) mClock.sleepUs(uint64_t(part.pause) * uint64_t(frameDuration / 1000));
      // A part without frames draws nothing, so the exit check would never run.
      if (frameCount == 0) checkExit();

      // A part that repeats until exit stops once exit is pending.
      if (exitPending() && !part.count) break;
    }

    // Only these parts generated texture names of their own.
    if (part.count != 1) {
      for (Animation::Frame& frame : part.frames) mGl.glDeleteTextures(1, &frame.tid);
    }
  }

  stopBootMedia(this);
  return false;
}

// Slides a shine behind a logo mask until exit is requested or a swap fails.
bool SplashReel::playLogoAnimation() {
  loadAssetTexture(&mLogo[0], mAssets, "images/android-logo-mask.png");
  loadAssetTexture(&mLogo[1], mAssets, "images/android-logo-shine.png");
  const Texture& mask = mLogo[0];
  const Texture& shine = mLogo[1];

  mGl.glShadeModel(GL_FLAT);
  mGl.glDisable(GL_DITHER);
  mGl.glDisable(GL_SCISSOR_TEST);
  mGl.glClearColor(0, 0, 0, 1);
  mGl.glClear(GL_COLOR_BUFFER_BIT);
  mGl.eglSwapBuffers(mDisplay, mSurface);

  mGl.glEnable(GL_TEXTURE_2D);
  mGl.glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);

  const GLint xc = (mWidth - mask.w) / 2;
  const GLint yc = (mHeight - mask.h) / 2;
  // Limits drawing to the mask's rectangle, so the shine does not show beside the logo.
  mGl.glScissor(xc, mHeight - mask.h - yc, mask.w, mask.h);
  mGl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  const nsecs_t startTime = mClock.now();
  do {
    nsecs_t now = mClock.now();
    GLint offset = 0;
    // The width is zero when the image gave no size, and it is a divisor below.
    if (shine.w > 0) {
      // The shine moves 4 pixels per 16.667 ms. With a width of 400, t reaches 0.5 after about 833
      // ms and the offset is 200; it falls from 400 towards 0 and starts over, so the image
      // travels right.
      float t = (float(now - startTime) / 16667000.0f) * 4.0f / float(shine.w);
      offset = GLint((1 - (t - floorf(t))) * float(shine.w));
    }
    // The clear must reach the whole surface, so the scissor is lifted for it.
    mGl.glDisable(GL_SCISSOR_TEST);
    mGl.glClear(GL_COLOR_BUFFER_BIT);
    mGl.glEnable(GL_SCISSOR_TEST);
    mGl.glDisable(GL_BLEND);
    mGl.glBindTexture(GL_TEXTURE_2D, shine.name);
    mGl.glDrawTexiOES(xc - offset, yc, 0, shine.w, shine.h);
    // A second copy directly to the right fills the gap the first leaves as it moves.
    mGl.glDrawTexiOES(xc - offset + shine.w, yc, 0, shine.w, shine.h);
    // The mask is blended on top, and the shine shows through where its alpha is low.
    mGl.glEnable(GL_BLEND);
    mGl.glBindTexture(GL_TEXTURE_2D, mask.name);
    mGl.glDrawTexiOES(xc, yc, 0, mask.w, mask.h);

    EGLBoolean res = mGl.eglSwapBuffers(mDisplay, mSurface);
    if (res == EGL_FALSE) break;

    // About twelve frames a second are enough for the shine.
    const nsecs_t sleepTime = 83333 - ((mClock.now() - now) / 1000);
    if (sleepTime > 0) mClock.sleepUs(uint64_t(sleepTime));

    checkExit();
  } while (!exitPending());

  // Both ways out of the loop come through here, so the textures are freed and the sound stops
  // after a failed swap too.
  mGl.glDeleteTextures(1, &mLogo[0].name);
  mGl.glDeleteTextures(1, &mLogo[1].name);
  stopBootMedia(this);
  return false;
}

}  // namespace android
