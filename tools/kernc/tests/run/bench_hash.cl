// Per-work-item hashing of a 64-byte message kept in a private uchar
// array: bytes gathered into words, mixed with rotates (a Murmur3-style
// body and finaliser).
static inline uint rotl32(uint x, uint r) { return rotate(x, r); }

__kernel void hash_bytes(__global const uchar *msgs, __global uint *digests, const uint seed)
{
    size_t g = get_global_id(0);
    uchar buf[64];
    for (int i = 0; i < 64; ++i)
        buf[i] = msgs[g * 64 + i] ^ (uchar)(i * 7);
    uint h = seed ^ (uint)g;
    const uint c1 = 0xcc9e2d51u, c2 = 0x1b873593u;
    for (int i = 0; i < 64; i += 4) {
        uint k = (uint)buf[i] | ((uint)buf[i + 1] << 8) | ((uint)buf[i + 2] << 16) |
                 ((uint)buf[i + 3] << 24);
        k *= c1;
        k = rotl32(k, 15);
        k *= c2;
        h ^= k;
        h = rotl32(h, 13);
        h = h * 5u + 0xe6546b64u;
    }
    h ^= 64u;
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    digests[2 * g] = h;
    uchar4 last = vload4(0, buf + 60);
    digests[2 * g + 1] = rotate(as_uint(last), (uint)(g & 31)) ^ h;
}
