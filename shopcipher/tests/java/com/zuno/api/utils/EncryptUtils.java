package com.zuno.api.utils;

import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;

/** The client's class, with a main that exercises the native library. */
public class EncryptUtils {
    public static native String encrypt(String data, String key);
    public static native String decrypt(String data, String key);
    public static native String mencrypt(String text);

    static {
        System.loadLibrary("shopcipher");
    }

    private static int failures = 0;

    private static void check(boolean ok, String what) {
        if (!ok) {
            System.out.println("FAIL: " + what);
            failures++;
        }
    }

    private static String hex(byte[] b, int from, int to) {
        StringBuilder s = new StringBuilder();
        for (int i = from; i < to; i++) s.append(String.format("%02X", b[i] & 0xff));
        return s.toString();
    }

    private static String md5Hex(String text, int from, int to) throws Exception {
        MessageDigest md = MessageDigest.getInstance("MD5");
        return hex(md.digest(text.getBytes(StandardCharsets.UTF_8)), from, to);
    }

    public static void main(String[] args) throws Exception {
        String key = "store-key";
        String digest = md5Hex(key, 4, 12);
        String thirtyTwo = "abcdefghijklmnopqrstuvwxyzABCDEF";
        String[][] cases = {
            {"0123456789", "0123456789" + digest},
            {thirtyTwo, thirtyTwo},
            {"0123456789 caf\u00e9 \u20ac \uD83D\uDE00 \u0000",
             "0123456789 caf\u00e9 \u20ac \uD83D\uDE00 \u0000" + digest},
            {"caf\u00e9", null},                  // non-ASCII among the first 10
            {"0123456789" + "\u20ac".repeat(18), "0123456789" + "\u20ac".repeat(18)},
            {"a".repeat(63) + "\u00e9", null},   // character cut at byte 64
        };
        for (String[] c : cases) {
            String cipher = encrypt(c[0], key);
            check(cipher != null && cipher.matches("[0-9A-F]{128}"), "encrypt " + c[0]);
            if (cipher == null) continue;
            String plain = decrypt(cipher, key);
            check(c[1] == null ? plain == null : c[1].equals(plain), "decrypt " + c[0] + " gave " + plain);
        }
        check(encrypt("x".repeat(129), key) == null, "129 characters of data");
        check(encrypt("x", "k".repeat(33)) == null, "33 characters of key");
        check(decrypt("F".repeat(128), key) == null, "block above the modulus");
        check(mencrypt("") == null, "mencrypt of an empty text");

        String abc = mencrypt("abc");
        check("900150983CD24FB0D6963F7D28E17F72".equals(abc), "mencrypt abc");
        System.out.println("MD5(abc) = " + abc);
        if (failures > 0) System.exit(1);
        System.out.println("OK");
    }
}
