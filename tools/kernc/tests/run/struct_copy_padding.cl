// Copies of private structures whose padding comes after a nested member:
// the tail of a structure after a nested structure, an array or a
// three-lane vector, into and out of arrays of structures.
struct pair { short a, b; int n[2]; };
struct tail_struct { uchar4 c; int2 v; short4 s; struct pair p; };
struct tail_array { int2 v; char c[3]; };
struct tail_vec3 { int4 x; short3 s; };
struct mid { char16 c; uint u; };
struct nest { struct mid a; uint16 w; struct mid b; };

__kernel void struct_copy_padding(__global const int *a, __global int *o)
{
    size_t i = get_global_id(0);
    int j = a[i] & 1, k = (a[i + 1] & 0x7fff) % 3;
    __global int *r = o + i * 40;

    struct tail_struct s = { (uchar4)((uchar)a[i], 1, 2, 3), (int2)(a[i + 1], -4),
                             (short4)((short)a[i + 2], 5, 6, 7), { (short)a[i + 3], 8, { a[i], 9 } } };
    struct tail_struct sa[3] = { s, s, s };
    sa[1].p.n[1] = a[i + 4];
    sa[2] = sa[1];
    sa[k] = sa[j];
    struct tail_struct st = sa[k];
    r[0] = st.c.x + st.c.w * 3; r[1] = st.v.x; r[2] = st.s.x + st.s.y;
    r[3] = st.p.a + st.p.b; r[4] = st.p.n[0]; r[5] = st.p.n[1]; r[6] = sa[2].p.n[1];

    struct tail_array ta = { (int2)(a[i + 2], a[i + 3]), { (char)a[i], 2, (char)a[i + 1] } };
    struct tail_array taa[3] = { ta, ta, ta };
    taa[j].c[k] = (char)a[i + 5];
    taa[2] = taa[j];
    struct tail_array tt = taa[k];
    r[7] = tt.v.x; r[8] = tt.v.y; r[9] = tt.c[0]; r[10] = tt.c[1]; r[11] = tt.c[2];
    r[12] = taa[2].c[k];

    struct tail_vec3 tv = { (int4)(a[i], 1, 2, a[i + 1]), (short3)((short)a[i + 2], 3, (short)a[i + 3]) };
    struct tail_vec3 tva[2] = { tv, tv };
    tva[j].s.y = (short)a[i + 6];
    tva[1 - j] = tva[j];
    struct tail_vec3 tu = tva[k & 1];
    r[13] = tu.x.x + tu.x.w; r[14] = tu.s.x; r[15] = tu.s.y; r[16] = tu.s.z;

    struct nest n = { { (char16)((char)a[i]), (uint)a[i + 1] }, (uint16)((uint)a[i + 2]),
                      { (char16)((char)3), 4u }, };
    n.b.c.s5 = (char)a[i + 7];
    struct nest na[2] = { n, n };
    na[j].a = na[j].b;
    na[1 - j].b.u = (uint)a[i + 3];
    struct nest nn = na[k & 1];
    r[17] = nn.a.c.s0 + nn.a.c.s5 * 3 + nn.a.c.sf * 7; r[18] = nn.a.u;
    r[19] = nn.w.s0 + nn.w.sf; r[20] = nn.b.c.s5; r[21] = nn.b.u;
    r[22] = na[0].a.u + na[1].b.u * 3;
}
