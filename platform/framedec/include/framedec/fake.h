// Test hooks of the host libframedec: its call log, what it was fed, and the
// failures a test can inject. Kept apart from the decoder's interface.
//
// Behaviour of the host decoder:
// - The stream ring holds SetStreamBufferSize bytes (default: configuration
//   word 13, the one at +52). Submitted data must start at the write position
//   handed out by RequestVideoStreamBuffer and may wrap to the ring's start.
// - DecodeVideoStream consumes one submitted frame per call and returns 1;
//   with nothing submitted it returns 5; with four pictures ready or handed
//   out it returns 3. A frame of zero bytes is consumed without a picture.
// - A picture is SetPictureSize large (default 32 x 16), or W x H when the
//   frame starts with "@WxH:". Its luma plane repeats the frame's bytes; its
//   chroma data (half as many bytes) repeats them bitwise inverted.
#pragma once

#include <string>
#include <vector>

namespace framedec_fake {

// Forgets the log, the fed frames, the injections and the settings.
void Reset();

// One line per call, e.g. "DecodeVideoStream -> 5".
std::vector<std::string> Calls();
// Calls whose line starts with prefix.
std::vector<std::string> CallsStartingWith(const std::string& prefix);
// The bytes of every frame submitted, in order.
std::vector<std::string> Submitted();
// Decoders created and not yet destroyed.
int LiveDecoders();

// Waits until at least count lines start with prefix; false after ten seconds
// (a guard against a hung test, not a measure of time).
bool WaitForCalls(const std::string& prefix, size_t count);

void SetCreateFails(bool fails);
void SetInitializeResult(int result);
void SetStreamBufferSize(int bytes);  // 0: from the configuration
void SetPictureSize(int width, int height);
// Results returned, in order, by the next DecodeVideoStream calls before the
// decoder's own behaviour resumes. The scripted calls change nothing.
void ScriptDecodeResults(const std::vector<int>& results);
// Same for RequestVideoStreamBuffer; a scripted call hands out no space.
void ScriptRequestBufferResults(const std::vector<int>& results);

// The picture planes the decoder makes from a frame (test expectations).
std::string LumaFor(const std::string& frame, int width, int height);
std::string ChromaFor(const std::string& frame, int width, int height);

}  // namespace framedec_fake
