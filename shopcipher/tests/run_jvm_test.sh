#!/bin/sh
# run_jvm_test.sh KEYGEN JAVA CLASSES LIBDIR: runs EncryptUtils in a checking
# JVM against a setting with a fresh key pair.
set -eu
keygen=$1 java=$2 classes=$3 libdir=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$keygen" "$tmp/shopcipher.conf" 9
SHOPCIPHER_CONFIG="$tmp/shopcipher.conf" "$java" -Xcheck:jni \
  -Djava.library.path="$libdir" -cp "$classes" com.zuno.api.utils.EncryptUtils
