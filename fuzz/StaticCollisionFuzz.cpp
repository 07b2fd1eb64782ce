// Feeds arbitrary triangles and segments to the static collision context and compares every
// answer with a brute-force walk over the same triangles. The input is read as little-endian
// 16-bit words: a count, then triangles (nine coordinates), then segments (six). A coordinate word
// of 0x7fff, 0x7ffe or 0x7ffd stands for NaN, +infinity or -infinity; any other is word / 64.
// Triangles with a corner that is not finite are left out by the context and by the reference.

#include "assets/formats/MeshData.h"
#include "core/math/Geometry.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3d.h"
#include "physics/StaticColliderMesh.h"
#include "physics/StaticOctreeCollisionContextImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using vell::Vector3;

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more(size_t words) const { return at + 2 * words <= size; }
    int16_t word() {
        int16_t w;
        std::memcpy(&w, data + at, 2);
        at += 2;
        return w;
    }
    float coordinate() {
        const int16_t w = word();
        if (w == 0x7fff) return std::numeric_limits<float>::quiet_NaN();
        if (w == 0x7ffe) return std::numeric_limits<float>::infinity();
        if (w == 0x7ffd) return -std::numeric_limits<float>::infinity();
        return static_cast<float>(w) / 64.0f;
    }
    Vector3 point() {
        const float x = coordinate(), y = coordinate(), z = coordinate();
        return {x, y, z};
    }
};

bool finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A crossing the float test cannot decide firmly: worked again in double, the point lies within a
// small share of the triangle's size of an edge (or off the triangle), the ray skims the plane,
// the triangle is nearly degenerate, or the crossing lies at an end of the searched range. There
// the float test's rounding may say yes where the pruning boxes (rightly) say the point is outside,
// so such a crossing may be missed by the context without a fault.
bool undecided(const Vector3& from, const Vector3& d, const Vector3& a, const Vector3& b, const Vector3& c,
               double low, double high) {
    using vell::Vector3d;
    const Vector3d o = vell::toVector3d(from), dir = vell::toVector3d(d), p0 = vell::toVector3d(a);
    const Vector3d e1 = vell::toVector3d(b) - p0, e2 = vell::toVector3d(c) - p0, e3 = e2 - e1;
    const double longest = std::sqrt(std::max({dot(e1, e1), dot(e2, e2), dot(e3, e3)}));
    const Vector3d n = cross(e1, e2);
    const double area2 = std::sqrt(dot(n, n));
    constexpr double kShare = 1e-3;
    if (!(area2 > kShare * longest * longest)) return true;
    if (std::fabs(dot(n, dir)) < kShare * area2) return true;
    const Vector3d h = cross(dir, e2);
    const double det = dot(e1, h);
    const Vector3d s = o - p0;
    const Vector3d q = cross(s, e1);
    const double u = dot(s, h) / det, v = dot(dir, q) / det, t = dot(e2, q) / det;
    if (!(std::min({u, v, 1.0 - u - v}) > kShare)) return true;
    const double scale = longest + std::sqrt(dot(o, o)) + high;
    return !(t > low + kShare * scale) || !(t < high - kShare * scale);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    if (!in.more(1)) return 0;
    const uint32_t triangleCount = static_cast<uint16_t>(in.word()) % 512;
    std::vector<Vector3> corners;
    for (uint32_t t = 0; t < triangleCount && in.more(9); ++t)
        for (int k = 0; k < 3; ++k) corners.push_back(in.point());
    if (corners.empty()) return 0;

    vell::MeshData mesh;
    mesh.drawMode = vell::DRAW_MODE_TRIANGLES;
    mesh.vertexData.allocate(vell::VERTEX_POSITION_3D, static_cast<uint32_t>(corners.size()));
    std::memcpy(mesh.vertexData.data, corners.data(), corners.size() * sizeof(Vector3));
    mesh.indexData.allocate(static_cast<uint32_t>(corners.size()));
    for (uint32_t i = 0; i < corners.size(); ++i) mesh.indexData.indices[i] = i;
    vell::StaticColliderMesh collider(mesh.vertexData.computeBounds());
    vell::StaticOctreeCollisionContextImpl context;
    context.addCollider(&collider, mesh, vell::kMatrix44Identity);
    context.build();

    while (in.more(6)) {
        const Vector3 from = in.point(), to = in.point();
        // Hits nearer than the start's share; the word's low bits give it.
        const float minFraction = in.more(1) ? static_cast<float>(static_cast<uint16_t>(in.word()) % 4) * 0.125f : 0.0f;
        float nearest = -1.0f, nearestFirm = -1.0f;
        uint32_t hits = 0, firm = 0;
        const float L = vell::length(to - from);
        if (finite(from) && finite(to) && L > 0.0f && std::isfinite(L)) {
            const Vector3 d = (to - from) / L;
            for (size_t t = 0; t < corners.size(); t += 3) {
                if (!finite(corners[t]) || !finite(corners[t + 1]) || !finite(corners[t + 2])) continue;
                const vell::RayTriangleHit h = vell::rayTriangleIntersect(from, d, corners[t], corners[t + 1], corners[t + 2]);
                if (!h.hit || !(h.t >= minFraction * L) || !(h.t <= L)) continue;
                ++hits;
                if (nearest < 0.0f || h.t / L < nearest) nearest = h.t / L;
                if (undecided(from, d, corners[t], corners[t + 1], corners[t + 2], minFraction * L, L)) continue;
                ++firm;
                if (nearestFirm < 0.0f || h.t / L < nearestFirm) nearestFirm = h.t / L;
            }
        }
        const vell::CollisionContext::NearestHit hit = context.intersectNearest(from, to, minFraction);
        std::vector<vell::CollisionContext::IntersectionResult> all;
        context.intersectAll(from, to, all, minFraction);
        const bool any = context.intersectAny(from, to, minFraction);
        // The trees only prune what cannot be hit: the same crossings, the same nearest. Crossings
        // the float test cannot decide firmly may be missed, and nothing else.
        const bool noNormal = hit.normal.x == 0.0f && hit.normal.y == 0.0f && hit.normal.z == 0.0f;
        const bool same =
            hits == firm
                ? all.size() == hits && any == (hits != 0) && (nearest < 0.0f) == (hit.fraction < 0.0f) &&
                      (nearest < 0.0f || std::fabs(nearest - hit.fraction) <= 1e-5f) && (nearest >= 0.0f || noNormal)
                : all.size() >= firm && all.size() <= hits && (firm == 0 || any) && (hits != 0 || !any) &&
                      (hit.fraction < 0.0f ? firm == 0 && noNormal
                                           : hit.fraction >= nearest - 1e-5f &&
                                                 (firm == 0 || hit.fraction <= nearestFirm + 1e-5f));
        if (!same) {
            std::fprintf(stderr, "segment (%g %g %g) - (%g %g %g) min %g: %u hits, nearest %g; context %zu, %d, %g\n",
                         from.x, from.y, from.z, to.x, to.y, to.z, minFraction, hits, nearest, all.size(), any ? 1 : 0,
                         hit.fraction);
            std::abort();
        }
    }
    return 0;
}
