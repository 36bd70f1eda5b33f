/*
 * Binds the three Java native methods to the library's crypt and mencrypt. The two cipher entries
 * differ only in the Mode they pass, and both hand over the process-wide setting, which is a null
 * pointer when the file was missing or malformed.
 */
#include "encrypt_utils_jni.h"

#include "cipher.h"
#include "config.h"

using namespace shopcipher;

extern "C" {

JNIEXPORT jstring JNICALL Java_com_zuno_api_utils_EncryptUtils_encrypt(JNIEnv* env, jclass,
                                                                       jstring data, jstring key) {
  return crypt(env, data, key, Mode::Encrypt, deploymentConfig());
}

JNIEXPORT jstring JNICALL Java_com_zuno_api_utils_EncryptUtils_decrypt(JNIEnv* env, jclass,
                                                                       jstring data, jstring key) {
  return crypt(env, data, key, Mode::Decrypt, deploymentConfig());
}

JNIEXPORT jstring JNICALL Java_com_zuno_api_utils_EncryptUtils_mencrypt(JNIEnv* env, jclass,
                                                                        jstring text) {
  return mencrypt(env, text);
}
}
