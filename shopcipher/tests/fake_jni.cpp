/*
 * Imitates the few JNI string functions the library needs, without a Java runtime. The constructor
 * fills a function table and hooks it to an env, and each callback finds its FakeJvm again from
 * that env. A jstring is the address of an entry in strings_, which holds UTF-16 text that is
 * converted on each access. Misuse is collected in errors_ and unreleased buffers are counted in
 * outstanding_, so a test can check both afterwards.
 */
#include "fake_jni.h"

#include <cstring>

namespace fakejni {

std::string toModifiedUtf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    // Zero is sent to the two-byte branch and becomes C0 80, so the encoded text never contains a
    // zero byte.
    if (c != 0 && c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Works on single UTF-16 units: U+20AC becomes E2 82 AC, and a surrogate pair becomes two
      // such triples, six bytes in all.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::optional<std::u16string> fromModifiedUtf8(const std::string& bytes) {
  std::u16string out;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  // The bounds test comes first, so a sequence cut off at the end is refused without reading past
  // it.
  auto cont = [&](const unsigned char* q) { return q < end && (*q & 0xC0) == 0x80; };
  while (p < end) {
    unsigned c = *p;
    if (c >= 0x01 && c < 0x80) {
      out += static_cast<char16_t>(c);
      p += 1;
    } else if (c >= 0xC0 && c < 0xE0 && cont(p + 1)) {
      unsigned v = (c & 0x1F) << 6 | (p[1] & 0x3F);
      // Refuses overlong forms: C1 81 would decode to 0x41, which fits in one byte. Zero is the
      // exception, since C0 80 is its proper form.
      if (v != 0 && v < 0x80) return std::nullopt;
      out += static_cast<char16_t>(v);
      p += 2;
    } else if (c >= 0xE0 && c < 0xF0 && cont(p + 1) && cont(p + 2)) {
      unsigned v = (c & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
      if (v < 0x800) return std::nullopt;
      out += static_cast<char16_t>(v);
      p += 3;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

FakeJvm::FakeJvm() {
  table_.GetStringLength = GetStringLength;
  table_.GetStringUTFLength = GetStringUTFLength;
  table_.GetStringUTFRegion = GetStringUTFRegion;
  table_.GetStringUTFChars = GetStringUTFChars;
  table_.ReleaseStringUTFChars = ReleaseStringUTFChars;
  table_.NewStringUTF = NewStringUTF;
  table_.ExceptionCheck = ExceptionCheck;
  holder_.env.functions = &table_;
  holder_.self = this;
}

jstring FakeJvm::str(const std::u16string& s) {
  // The element's address becomes the reference, so strings_ must not move its elements as it
  // grows.
  strings_.push_back(Str{s});
  return reinterpret_cast<jstring>(&strings_.back());
}

std::optional<std::u16string> FakeJvm::value(jstring s) const {
  if (!s) return std::nullopt;
  return reinterpret_cast<const Str*>(s)->chars;
}

FakeJvm::Str* FakeJvm::lookup(jstring s) {
  // Compares addresses without dereferencing s, so a null or foreign reference is recorded as an
  // error and not followed.
  for (Str& st : strings_)
    if (reinterpret_cast<jstring>(&st) == s) return &st;
  errors_.push_back("not a string reference");
  return nullptr;
}

jsize JNICALL FakeJvm::GetStringLength(JNIEnv* env, jstring s) {
  Str* st = of(env).lookup(s);
  return st ? static_cast<jsize>(st->chars.size()) : 0;
}

jsize JNICALL FakeJvm::GetStringUTFLength(JNIEnv* env, jstring s) {
  Str* st = of(env).lookup(s);
  return st ? static_cast<jsize>(toModifiedUtf8(st->chars).size()) : 0;
}

// Writes exactly the bytes of the region, no terminator: the JNI contract
// does not promise one.
void JNICALL FakeJvm::GetStringUTFRegion(JNIEnv* env, jstring s, jsize start, jsize len, char* buf) {
  FakeJvm& jvm = of(env);
  Str* st = jvm.lookup(s);
  if (!st) return;
  // Both signs are checked before the conversion to size_t, and the range counts UTF-16 units, not
  // bytes.
  if (start < 0 || len < 0 || static_cast<size_t>(start) + len > st->chars.size()) {
    jvm.exception_ = true;  // StringIndexOutOfBoundsException
    return;
  }
  std::string bytes = toModifiedUtf8(st->chars.substr(start, len));
  std::memcpy(buf, bytes.data(), bytes.size());
}

const char* JNICALL FakeJvm::GetStringUTFChars(JNIEnv* env, jstring s, jboolean* isCopy) {
  FakeJvm& jvm = of(env);
  Str* st = jvm.lookup(s);
  if (!st) return nullptr;
  std::string bytes = toModifiedUtf8(st->chars);
  // Each call hands out a new terminated copy, which ReleaseStringUTFChars must free to bring the
  // count back to zero.
  char* copy = new char[bytes.size() + 1];
  std::memcpy(copy, bytes.c_str(), bytes.size() + 1);
  if (isCopy) *isCopy = JNI_TRUE;
  jvm.outstanding_++;
  return copy;
}

void JNICALL FakeJvm::ReleaseStringUTFChars(JNIEnv* env, jstring s, const char* chars) {
  FakeJvm& jvm = of(env);
  // Called only to record a bad reference; the buffer is freed either way.
  jvm.lookup(s);
  jvm.outstanding_--;
  delete[] chars;
}

jstring JNICALL FakeJvm::NewStringUTF(JNIEnv* env, const char* utf) {
  FakeJvm& jvm = of(env);
  if (!utf) {
    jvm.errors_.push_back("NewStringUTF(null)");
    return nullptr;
  }
  std::optional<std::u16string> chars = fromModifiedUtf8(utf);
  if (!chars) {
    jvm.errors_.push_back("NewStringUTF given invalid modified UTF-8");
    return nullptr;
  }
  return jvm.str(*chars);
}

jboolean JNICALL FakeJvm::ExceptionCheck(JNIEnv* env) {
  return of(env).exception_ ? JNI_TRUE : JNI_FALSE;
}

}  // namespace fakejni
