// Struct-of-arrays particle update: gravity, drag, a floor bounce; each
// component in its own array.

static inline void advance(float *p, float *v, float a, float dt, float drag)
{
    *v = (*v + a * dt) * drag;
    *p = *p + *v * dt;
}

__kernel void particles_soa(__global float *px, __global float *py, __global float *pz,
                            __global float *vx, __global float *vy, __global float *vz,
                            __global const float *mass, const float dt, const float4 gravity,
                            const int n)
{
    int i = get_global_id(0);
    if (i >= n)
        return;
    float m = fabs(mass[i]) + 1.0f;
    float drag = 1.0f - 0.01f / m;
    float x = px[i], y = py[i], z = pz[i];
    float ux = vx[i], uy = vy[i], uz = vz[i];
    advance(&x, &ux, gravity.x, dt, drag);
    advance(&y, &uy, gravity.y, dt, drag);
    advance(&z, &uz, gravity.z, dt, drag);
    if (y < gravity.w) {
        y = gravity.w + (gravity.w - y);
        uy = -uy * 0.5f;
    }
    px[i] = x; py[i] = y; pz[i] = z;
    vx[i] = ux; vy[i] = uy; vz[i] = uz;
}
