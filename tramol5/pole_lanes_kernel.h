// The body of the net step in lanes, included by pole_lanes.cpp once for each lane width:
// before it, `dv` names a vector of doubles, kLanes its lane count, and TRAMOL_WIDE_LANES is
// 1 for the AVX build of this code, 0 for SSE2. Not a header of its own.

// A double rounded to float and back: every value the straight step stores in a float.
inline dv through_float(dv v)
{
#if TRAMOL_WIDE_LANES
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(v));
#else
    return _mm_cvtps_pd(_mm_cvtpd_ps(v));
#endif
}

inline dv lane_sqrt(dv v)
{
#if TRAMOL_WIDE_LANES
    return _mm256_sqrt_pd(v);
#else
    return _mm_sqrt_pd(v);
#endif
}

// Lines (rows, or columns) side by side: line k of `count` lines is lane k % kLanes of group
// k / kLanes, and node s along it is body[k * across + s * along]. Vectors are indexed
// [s * groups + g]. Spare lanes hold nodes at rest of mass 0, which no spring moves.
struct Pass {
    dv *x, *y, *vx, *vy, *m;
    dv *fx, *fy;  // [s * groups + g]: the stretch term of spring (s - 1, s)
    int count = 0, groups = 0;
    std::vector<double> storage;  // the arrays above, aligned for the vectors

    void gather(const bod* body, int lines, int across, int along)
    {
        count = lines;
        groups = ((lines + kLanes - 1) / kLanes + kChains - 1) / kChains * kChains;
        const std::size_t size = static_cast<std::size_t>(count) * groups;
        storage.resize(7 * size * kLanes + kLanes);
        auto* base =
            reinterpret_cast<dv*>((reinterpret_cast<std::uintptr_t>(storage.data()) + sizeof(dv) - 1) / sizeof(dv) * sizeof(dv));
        for (auto* v : {&x, &y, &vx, &vy, &m, &fx, &fy}) {
            *v = base;
            base += size;
        }
        // Written as doubles, lane by lane: element `lane` of vector `at` is double
        // at * kLanes + lane.
        double *dx = lanes(x), *dy = lanes(y), *dvx = lanes(vx), *dvy = lanes(vy), *dm = lanes(m);
        const int width = groups * kLanes;
        for (int s = 0; s < count; ++s) {
            const std::size_t row = static_cast<std::size_t>(s) * width;
            for (int k = 0; k < width; ++k) {
                const bod b = k < count ? body[k * across + s * along] : bod{{0.0f, 0.0f}, {0.0f, 0.0f}, 0.0f};
                dx[row + k] = b.poloha.x;
                dy[row + k] = b.poloha.y;
                dvx[row + k] = b.rychlost.x;
                dvy[row + k] = b.rychlost.y;
                dm[row + k] = b.m;
            }
        }
    }

    static double* lanes(dv* v) { return reinterpret_cast<double*>(v); }
    static const double* lanes(const dv* v) { return reinterpret_cast<const double*>(v); }

    void scatter(bod* body, int across, int along) const
    {
        const double *dvx = lanes(vx), *dvy = lanes(vy);
        const int width = groups * kLanes;
        for (int s = 0; s < count; ++s) {
            const std::size_t row = static_cast<std::size_t>(s) * width;
            for (int k = 0; k < count; ++k) {
                bod& b = body[k * across + s * along];
                b.rychlost.x = static_cast<float>(dvx[row + k]);  // already a float's value
                b.rychlost.y = static_cast<float>(dvy[row + k]);
            }
        }
    }

    // Every spring's stretch, dx * natazeni * pruznost and the same along y: positions do
    // not change in the step, so these do not wait for the velocities.
    void stretch(double norma, double pruznost)
    {
        const dv zero{};
        for (std::size_t at = groups, end = static_cast<std::size_t>(count) * groups; at < end; ++at) {
            const dv dx = x[at - groups] - x[at];
            const dv dy = y[at - groups] - y[at];
            const dv vzd = through_float(lane_sqrt(dx * dx + dy * dy));
            // Two nodes on one spot give the spring no direction: only its damping acts.
            const dv natazeni = vzd != zero ? 1.0 - norma / vzd : zero;
            fx[at] = dx * natazeni * pruznost;
            fy[at] = dy * natazeni * pruznost;
        }
    }

    // One spring's damping and push on one axis; a node of mass 0 keeps its velocity.
    static void spring(dv& p, dv& q, dv natah, dv mp, dv mq, double treni)
    {
        const dv zero{};
        const dv sila = through_float(natah + (p - q) * treni);
        const dv p_new = through_float(p + -sila / mp);
        const dv q_new = through_float(q + sila / mq);
        p = mp == zero ? p : p_new;
        q = mq == zero ? q : q_new;
    }

    // The velocities run through the springs of each line in order; kChains groups go
    // along together, their velocities carried from one spring to the next in registers.
    void damp_and_push(double treni)
    {
        for (int g0 = 0; g0 < groups; g0 += kChains) {
            dv px[kChains], py[kChains], mp[kChains];
            for (int u = 0; u < kChains; ++u) {
                px[u] = vx[g0 + u];
                py[u] = vy[g0 + u];
                mp[u] = m[g0 + u];
            }
            for (int s = 1; s < count; ++s) {
                const std::size_t at = static_cast<std::size_t>(s) * groups + g0;
#pragma GCC unroll 8
                for (int u = 0; u < kChains; ++u) {
                    dv qx = vx[at + u], qy = vy[at + u];
                    const dv mq = m[at + u];
                    spring(px[u], qx, fx[at + u], mp[u], mq, treni);
                    spring(py[u], qy, fy[at + u], mp[u], mq, treni);
                    vx[at + u - groups] = px[u];  // node s - 1 is done in this pass
                    vy[at + u - groups] = py[u];
                    px[u] = qx;
                    py[u] = qy;
                    mp[u] = mq;
                }
            }
            const std::size_t last = static_cast<std::size_t>(count - 1) * groups + g0;
            for (int u = 0; u < kChains; ++u) {
                vx[last + u] = px[u];
                vy[last + u] = py[u];
            }
        }
    }
};

thread_local Pass pass;

// Springs along the second index (a row a lane), then along the first (a column a lane);
// the second pass starts from the velocities the first left.
void step(pole& net)
{
    const int count = net.pocet;
    const int strides[2][2] = {{count, 1}, {1, count}};
    for (const auto& stride : strides) {
        pass.gather(net.body, count, stride[0], stride[1]);
        pass.stretch(net.norma, net.pruznost);
        pass.damp_and_push(net.treni);
        pass.scatter(net.body, stride[0], stride[1]);
    }
}
