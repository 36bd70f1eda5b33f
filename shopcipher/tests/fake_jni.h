// A small JNI environment for calling the native methods without a JVM: Java
// strings are UTF-16 strings, and every misuse a checking JVM would reject is
// recorded in errors().
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <jni.h>

namespace fakejni {

std::string toModifiedUtf8(const std::u16string& s);
// Nullopt for bytes that are not well-formed modified UTF-8.
std::optional<std::u16string> fromModifiedUtf8(const std::string& bytes);

class FakeJvm {
 public:
  FakeJvm();
  FakeJvm(const FakeJvm&) = delete;
  FakeJvm& operator=(const FakeJvm&) = delete;

  JNIEnv* env() { return &holder_.env; }
  jstring str(const std::u16string& s);
  // The contents of a string returned by native code; nullopt for null.
  std::optional<std::u16string> value(jstring s) const;

  const std::vector<std::string>& errors() const { return errors_; }
  int outstandingUtfChars() const { return outstanding_; }

 private:
  struct Holder {
    JNIEnv env;
    FakeJvm* self;
  };
  struct Str {
    std::u16string chars;
  };

  static FakeJvm& of(JNIEnv* env) { return *reinterpret_cast<Holder*>(env)->self; }
  Str* lookup(jstring s);

  static jsize JNICALL GetStringLength(JNIEnv* env, jstring s);
  static jsize JNICALL GetStringUTFLength(JNIEnv* env, jstring s);
  static void JNICALL GetStringUTFRegion(JNIEnv* env, jstring s, jsize start, jsize len, char* buf);
  static const char* JNICALL GetStringUTFChars(JNIEnv* env, jstring s, jboolean* isCopy);
  static void JNICALL ReleaseStringUTFChars(JNIEnv* env, jstring s, const char* chars);
  static jstring JNICALL NewStringUTF(JNIEnv* env, const char* utf);
  static jboolean JNICALL ExceptionCheck(JNIEnv* env);

  JNINativeInterface_ table_{};
  Holder holder_{};
  std::deque<Str> strings_;
  std::vector<std::string> errors_;
  bool exception_ = false;
  int outstanding_ = 0;
};

}  // namespace fakejni
