// Native methods of the Java class com.zuno.api.utils.EncryptUtils.
#pragma once

#include <jni.h>

extern "C" {

// The JVM finds this function by its exported name, built from package, class and method, so a
// rename on the Java side needs the same rename here. C linkage keeps the name unmangled.
JNIEXPORT jstring JNICALL Java_com_zuno_api_utils_EncryptUtils_encrypt(JNIEnv* env, jclass cls,
                                                                       jstring data, jstring key);
JNIEXPORT jstring JNICALL Java_com_zuno_api_utils_EncryptUtils_decrypt(JNIEnv* env, jclass cls,
                                                                       jstring data, jstring key);
JNIEXPORT jstring JNICALL Java_com_zuno_api_utils_EncryptUtils_mencrypt(JNIEnv* env, jclass cls,
                                                                        jstring text);
}
