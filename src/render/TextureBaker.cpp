/*
 * Bakes mesh surfaces into texels by rasterising a mesh in UV space and casting segments against a
 * scene of world-space triangles. The steps build on each other: rasterizeBakeMesh fills a texel's
 * surface sample, projectTexel starts from it and fills projected, and projectTexelOutward,
 * computeOcclusion and computeThickness start from projected. createBakeScene flattens the meshes
 * into arrays and a box tree, and a BakeQuery holds the candidate list that each segment
 * overwrites. Hits are found by intersecting a candidate's plane and checking that its barycentric
 * weights sum to one.
 */
#include "render/TextureBaker.h"

#include "assets/formats/MeshData.h"
#include "core/Log.h"
#include "core/TextForms.h"
#include "core/math/Random.h"
#include "core/math/Transform.h"
#include "core/math/Vector3d.h"
#include "render/AabbTree.h"

#include <cmath>
#include <new>

namespace vell {

namespace {

constexpr const char* kModule = "texbake";
constexpr uint32_t kRequiredChannels = VERTEX_POSITION_3D | VERTEX_NORMAL | VERTEX_TANGENT | VERTEX_UV0;
// UVs beyond this many texels are skipped: their 16.16 values would not fit 32 bits.
constexpr float kMaxTexelCoordinate = 32768.0f;
// Twice a triangle's area, the divisor of the barycentric weights; anything smaller counts as
// degenerate.
constexpr double kMinDoubledArea = 1e-13;
// Compared with the dot product of the plane's unit normal and the ray direction, which is the
// divisor of the hit parameter.
constexpr float kParallelLimit = 1e-5f;
// Reach of projectTexelOutward, in the scene's world units.
constexpr float kOuterDistance = 0.25f;

// The interpolated fields of a sample.
struct Attributes {
    Vector3 position;
    Vector3 normal;
    Vector2 uv;
    Vector3 tangent;
    Vector3 bitangent;
};

// w = 0 gives a and w = 1 gives b. The vectors are not normalised again, so a normal between two
// differing ones comes out shorter than they are; projectTexel normalises before it uses one as a
// direction.
Attributes blend(const Attributes& a, const Attributes& b, float w) {
    const float v = 1.0f - w;
    return {a.position * v + b.position * w, a.normal * v + b.normal * w,
            Vector2{a.uv.x * v + b.uv.x * w, a.uv.y * v + b.uv.y * w}, a.tangent * v + b.tangent * w,
            a.bitangent * v + b.bitangent * w};
}

struct RasterVertex {
    int64_t x = 0;  // 16.16
    int64_t y = 0;
    Attributes attributes;
};

// The first row whose centre lies beyond y: 2.4 gives row 2 (centre 2.5), while exactly 2.5 gives
// row 3. Ranges from rowOf(start) up to but excluding rowOf(end) therefore meet without a gap or a
// row done twice.
int64_t rowOf(int64_t y) { return (y + 32768) >> 16; }

// The cut of the edge start → end at row centre c.
void cutEdge(const RasterVertex& start, const RasterVertex& end, int64_t c, int64_t& x, Attributes& attributes) {
    const int64_t dy = end.y - start.y;
    // A level edge has no height to divide by, so its start stands for the whole edge.
    if (dy == 0) {
        x = start.x;
        attributes = start.attributes;
        return;
    }
    // The fraction of the edge covered, with 65536 as one: from y = 1 to y = 5 and c = 2.5 it is
    // 24576, or 0.375. Coordinates stay within about 2^31, so these products fit 64 bits.
    const int64_t f = ((c - start.y) * 65536) / dy;
    x = ((65536 - f) * start.x + f * end.x) >> 16;
    attributes = blend(start.attributes, end.attributes, static_cast<float>(f) / 65536.0f);
}

void writeTexel(BakeSurface& surface, uint32_t x, uint32_t y, int32_t triangle, const Attributes& a) {
    BakeSample& sample = surface.texels[x + static_cast<size_t>(y) * surface.width].surface;
    // The flag records that more than one triangle covered the texel; the last one written wins.
    // Rasterising a second mesh into the same surface sets it too.
    if (sample.triangle != -1) sample.overlap = 1;
    sample.triangle = triangle;
    sample.position = a.position;
    sample.normal = a.normal;
    sample.uv = a.uv;
    sample.tangent = a.tangent;
    sample.bitangent = a.bitangent;
}

void rasterizeRows(BakeSurface& surface, int32_t triangle, const RasterVertex& top, const RasterVertex& bottom,
                   const RasterVertex& shortStart, const RasterVertex& shortEnd, int64_t firstRow, int64_t endRow) {
    const int64_t height = surface.height, width = surface.width;
    // Rows outside the surface are cut off, not wrapped round.
    for (int64_t row = firstRow < 0 ? 0 : firstRow; row < (endRow < height ? endRow : height); ++row) {
        const int64_t c = row * 65536 + 32768;
        int64_t xLong = 0, xShort = 0;
        Attributes aLong, aShort;
        cutEdge(top, bottom, c, xLong, aLong);
        cutEdge(shortStart, shortEnd, c, xShort, aShort);
        // The long edge may lie on either side of the short one, so the sides are sorted before
        // filling; the attributes have to swap along with the x values.
        const bool longLeft = xLong < xShort;
        const int64_t xl = longLeft ? xLong : xShort, xr = longLeft ? xShort : xLong;
        const Attributes& left = longLeft ? aLong : aShort;
        const Attributes& right = longLeft ? aShort : aLong;
        // The rounding of rowOf applied to columns: a span from 1.2 to 3.5 fills columns 1, 2 and
        // 3. Edges are always cut from their smaller y to their larger, so neighbouring triangles
        // get the same x on a shared edge and do not both claim a texel.
        const int64_t firstColumn = (xl + 32768) >> 16, endColumn = (xr + 32768) >> 16;
        for (int64_t i = firstColumn < 0 ? 0 : firstColumn; i < (endColumn < width ? endColumn : width); ++i) {
            // Equal ends give an empty column range, so xr - xl is not zero here.
            const int64_t a = (((i * 65536 + 32768) - xl) * 65536) / (xr - xl);
            writeTexel(surface, static_cast<uint32_t>(i), static_cast<uint32_t>(row), triangle,
                       blend(left, right, static_cast<float>(a) / 65536.0f));
        }
    }
}

// The 16.16 value of a UV coordinate scaled to texels; false when it is not finite or too far.
bool toFixed(float uv, uint32_t size, int64_t& out) {
    const float product = uv * static_cast<float>(size);
    // Has to come before the cast, since converting a non-finite float to an integer is undefined.
    if (!std::isfinite(product) || std::fabs(product) > kMaxTexelCoordinate) return false;
    // For example, uv 0.25 at size 512 is texel 128, stored as 8388608. The fraction is cut
    // towards zero.
    out = static_cast<int64_t>(product * 65536.0f);
    return true;
}

// Nine floats a triangle, three a corner, already in world space.
Vector3 corner(const BakeScene& scene, uint32_t triangle, uint32_t k) {
    const float* p = scene.positions + 9 * static_cast<size_t>(triangle) + 3 * k;
    return {p[0], p[1], p[2]};
}

double doubledArea(const BakeScene& scene, uint32_t triangle) {
    const Vector3d a = toVector3d(corner(scene, triangle, 0)), b = toVector3d(corner(scene, triangle, 1)),
                   c = toVector3d(corner(scene, triangle, 2));
    // The length of this cross product is twice the area. Doubles keep small triangles from losing
    // their area to rounding.
    const Vector3d n = cross(b - a, c - a);
    return std::sqrt(dot(n, n));
}

void barycentric(double out[3], const BakeScene& scene, uint32_t triangle, const Vector3& point, double area) {
    const Vector3d a = toVector3d(corner(scene, triangle, 0)), b = toVector3d(corner(scene, triangle, 1)),
                   c = toVector3d(corner(scene, triangle, 2)), p = toVector3d(point);
    auto norm = [](const Vector3d& v) { return std::sqrt(dot(v, v)); };
    // Each weight is the area of the triangle formed by the point and the two other corners, over
    // the whole. Lengths carry no sign, so a point outside shows by the sum, not by a negative
    // weight: with corners (0,0), (1,0), (0,1), the point (0.25, 0.25) gives 0.5, 0.25, 0.25,
    // whereas (1, 1) gives 1, 1, 1.
    out[0] = norm(cross(b - p, c - p)) / area;
    out[1] = norm(cross(a - p, c - p)) / area;
    out[2] = norm(cross(a - p, b - p)) / area;
}

// A candidate's hit on the ray o + d·t: its parameter and barycentric coordinates. False for a
// ray parallel to the plane, a parameter that is not finite and a degenerate triangle (reported
// once per query).
bool hitTriangle(BakeQuery& query, uint32_t triangle, const Vector3& o, const Vector3& d, float& t, bool& inside,
                 double b[3]) {
    const BakeScene& scene = *query.scene;
    const double area = doubledArea(scene, triangle);
    // Written as a negation so that a NaN area is rejected as well; the later checks of this form
    // do the same.
    if (!(area >= kMinDoubledArea)) {
        if (query.degenerateCandidates++ == 0)
            log(kModule, LogError, "calculateBarycentricCoords: Face area low bound reached: %s",
                NumberText(area, 6).c_str());
        return false;
    }
    const Vector3 a = corner(scene, triangle, 0), bc = corner(scene, triangle, 1), c = corner(scene, triangle, 2);
    const Vector3 n = normalise(cross(bc - a, c - a));
    const float w = dot(n, a);
    const float facing = dot(n, d);
    if (!(std::fabs(facing) >= kParallelLimit)) return false;
    // The plane is dot(n, p) = w; putting o + d·t in for p and solving gives t. It may be negative
    // or beyond the segment, so callers check its range.
    t = (w - dot(n, o)) / facing;
    if (!std::isfinite(t)) return false;
    barycentric(b, scene, triangle, o + d * t, area);
    const double sum = b[0] + b[1] + b[2];
    // The weights of a point in the triangle add up to one, and outside they add up to more. The
    // tolerance absorbs the single-precision hit point. A miss still returns true, so callers must
    // read inside as well.
    inside = sum > 1.0 - 1e-4 && sum < 1.0 + 1e-4;
    return true;
}

Attributes interpolate(const BakeScene& scene, uint32_t triangle, const double b[3], const Vector3& position) {
    // The scene must have attributes; callers check that before casting.
    const float* base = scene.attributes + kBakeAttributeFloats * static_cast<size_t>(triangle);
    Attributes out;
    out.position = position;
    for (uint32_t k = 0; k < 3; ++k) {
        // Eleven floats a corner: normal, UV, tangent, bitangent, in the order createBakeScene
        // writes them.
        const float* v = base + 11 * k;
        const float w = static_cast<float>(b[k]);
        out.normal += Vector3{v[0], v[1], v[2]} * w;
        out.uv += Vector2{v[3], v[4]} * w;
        out.tangent += Vector3{v[5], v[6], v[7]} * w;
        out.bitangent += Vector3{v[8], v[9], v[10]} * w;
    }
    const float normalLength = length(out.normal);
    // Normals that cancel out give a zero vector instead of a division by zero; the callers'
    // facing tests then decide what becomes of it.
    out.normal = normalLength > 0.0f ? out.normal / normalLength : Vector3{};
    const float tl = length(out.tangent), bl = length(out.bitangent);
    // Tangent and bitangent are kept as a pair or both zeroed, so half a frame is not stored.
    // Meshes without tangents end here, because their stored values are zero.
    if (tl > 0.0f && bl > 0.0f) {
        out.tangent /= tl;
        out.bitangent /= bl;
    } else {
        out.tangent = out.bitangent = Vector3{};
    }
    return out;
}

void storeSample(BakeSample& sample, uint32_t triangle, const Attributes& a, float distance) {
    // Fills everything but the overlap flag, which belongs to rasterising.
    sample.triangle = static_cast<int32_t>(triangle);
    sample.position = a.position;
    sample.normal = a.normal;
    sample.uv = a.uv;
    sample.tangent = a.tangent;
    sample.bitangent = a.bitangent;
    sample.distance = distance;
}

uint32_t querySegment(BakeQuery& query, const Vector3& from, const Vector3& to) {
    if (query.scene->tree == nullptr) return 0;
    // The list is refilled from its start, so a caller has to finish with its candidates before
    // the next query. They are only candidates: hitTriangle makes the exact test.
    AabbTreeQueryResult result{query.ids, query.scene->triangleCount, 0};
    queryAabbTreeSegment(query.scene->tree, from, to, result);
    return result.count;
}

bool usableNormal(const Vector3& normal) {
    const float l = length(normal);
    // computeOcclusion redraws directions until their dot product with the normal reaches 0.05. A
    // normal shorter than that, or NaN, could never get there and the loop would not end; 0.1
    // leaves room.
    return std::isfinite(l) && l >= 0.1f;
}

bool allocateArray(const AllocatorCallbacks& allocator, uint64_t bytes, void*& out) {
    out = nullptr;
    // Nothing to allocate is a success with a null pointer, which is how an empty scene or surface
    // gets through.
    if (bytes == 0) return true;
    // The allocator takes a 32-bit size, so a larger one would be cut short by the cast.
    if (bytes > UINT32_MAX) return false;
    out = allocateFrom(allocator, static_cast<uint32_t>(bytes));
    return out != nullptr;
}

}  // namespace

bool createBakeSurface(BakeSurface& surface, uint32_t width, uint32_t height, const AllocatorCallbacks& allocator) {
    // Drops whatever the surface held without freeing it, so an earlier one has to be destroyed
    // first. On failure the surface stays in this empty state.
    surface = BakeSurface{};
    void* memory = nullptr;
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits.
    const uint64_t count = static_cast<uint64_t>(width) * height;
    if (!allocateArray(allocator, count * sizeof(BakeTexel), memory)) {
        log(kModule, LogError, "No room for a %ux%u bake surface", width, height);
        return false;
    }
    surface.width = width;
    surface.height = height;
    surface.texels = static_cast<BakeTexel*>(memory);
    // The memory is raw, and later steps read a sample's triangle before they write it, so each
    // texel has to be constructed.
    for (uint64_t i = 0; i < count; ++i) new (&surface.texels[i]) BakeTexel();
    return true;
}

// Needs the allocator that made the surface, and its width and height unchanged, as the freed size
// is worked out from them.
void destroyBakeSurface(BakeSurface& surface, const AllocatorCallbacks& allocator) {
    if (surface.texels != nullptr)
        freeTo(allocator, surface.texels,
               static_cast<uint32_t>(static_cast<uint64_t>(surface.width) * surface.height * sizeof(BakeTexel)));
    surface = BakeSurface{};
}

void rasterizeBakeMesh(BakeSurface& surface, const MeshData& mesh, const Matrix44& transform) {
    const VertexData& vd = mesh.vertexData;
    if ((vd.channels & kRequiredChannels) != kRequiredChannels || vd.isEmpty()) {
        log(kModule, LogError, "Mesh without positions, normals, tangents or UVs; nothing rasterised");
        return;
    }
    const uint32_t triangles = mesh.indexData.count / 3;
    for (uint32_t t = 0; t < triangles; ++t) {
        const uint32_t* index = mesh.indexData.indices + 3 * t;
        // A triangle with an index outside the mesh is skipped, and the others still get drawn.
        if (index[0] >= vd.count || index[1] >= vd.count || index[2] >= vd.count) continue;
        RasterVertex v[3];
        bool usable = true;
        for (uint32_t k = 0; k < 3 && usable; ++k) {
            const float* uv = vd.getVertexAttribute(VERTEX_UV0, index[k]);
            // One coordinate that cannot be converted drops the whole triangle, not just this
            // corner.
            usable = toFixed(uv[0], surface.width, v[k].x) && toFixed(uv[1], surface.height, v[k].y);
            const float* p = vd.getVertexAttribute(VERTEX_POSITION_3D, index[k]);
            const float* n = vd.getVertexAttribute(VERTEX_NORMAL, index[k]);
            const float* tg = vd.getVertexAttribute(VERTEX_TANGENT, index[k]);
            Attributes& a = v[k].attributes;
            a.position = transformPoint(transform, {p[0], p[1], p[2]});
            a.normal = transformDirection(transform, {n[0], n[1], n[2]});
            a.tangent = transformDirection(transform, {tg[0], tg[1], tg[2]});
            // The bitangent is not stored in the mesh; the tangent's fourth component gives its
            // sign.
            a.bitangent = cross(a.normal, a.tangent) * tg[3];
            a.uv = {uv[0], uv[1]};
        }
        if (!usable) continue;
        const int64_t r0 = rowOf(v[0].y), r1 = rowOf(v[1].y), r2 = rowOf(v[2].y);
        // Such a triangle crosses no row centre. This also rules out three equal heights, for
        // which top and bottom below would be the same corner.
        if (r0 == r1 && r1 == r2) continue;
        const int64_t y0 = v[0].y, y1 = v[1].y, y2 = v[2].y;
        // Heights 5, 1, 3 give top 1, bottom 0 and middle 2; top means the smallest y. With two
        // equal heights the picks still differ, so the remaining index is 3 less their sum.
        const uint32_t top = (y0 < y1 && y0 < y2) ? 0 : (y1 < y2 ? 1 : 2);
        const uint32_t bottom = (y0 > y1 && y0 > y2) ? 0 : (y1 > y2 ? 1 : 2);
        const uint32_t middle = 3 - top - bottom;
        const RasterVertex& a = v[top];
        const RasterVertex& m = v[middle];
        const RasterVertex& b = v[bottom];
        // The triangle's place in the mesh's index list, skipped ones counted; scene triangles are
        // numbered differently.
        const int32_t number = static_cast<int32_t>(t);
        // The long edge a to b bounds both halves, and the short side changes from a–m to m–b at
        // the middle corner. The second range starts where the first ends; a flat top or bottom
        // leaves one of them empty.
        rasterizeRows(surface, number, a, b, a, m, rowOf(a.y), rowOf(m.y));
        rasterizeRows(surface, number, a, b, m, b, rowOf(m.y), rowOf(b.y));
    }
}

// Works in two passes, counting and then filling, with the same tests in both so that the arrays
// fit exactly. The entry list ends at the first entry whose mesh is null, and a null list makes an
// empty scene.
bool createBakeScene(BakeScene& scene, const BakeSceneEntry* entries, const AllocatorCallbacks& recordAllocator,
                     const AllocatorCallbacks& arrayAllocator) {
    scene = BakeScene{};
    // Triangles with an index outside their mesh, and meshes without positions, are left out.
    auto usable = [](const MeshData& mesh, uint32_t t) {
        const uint32_t* index = mesh.indexData.indices + 3 * t;
        const uint32_t count = mesh.vertexData.count;
        return index[0] < count && index[1] < count && index[2] < count;
    };
    auto hasPositions = [](const MeshData& mesh) {
        return (mesh.vertexData.channels & VERTEX_POSITION_3D) != 0 && !mesh.vertexData.isEmpty() &&
               mesh.indexData.indices != nullptr;
    };
    uint64_t count = 0;
    bool normals = true;
    for (const BakeSceneEntry* e = entries; e != nullptr && e->mesh != nullptr; ++e) {
        if (!hasPositions(*e->mesh)) continue;
        // A single mesh without normals leaves the whole scene without attributes: the projections
        // and computeThickness then do nothing, and computeOcclusion can use the scene only as its
        // occluder. Meshes skipped above have no say.
        normals = normals && (e->mesh->vertexData.channels & VERTEX_NORMAL) != 0;
        for (uint32_t t = 0; t < e->mesh->indexData.count / 3; ++t) count += usable(*e->mesh, t) ? 1 : 0;
    }
    void* positions = nullptr;
    void* attributes = nullptr;
    // Bounding the count first keeps the byte sizes within 32 bits, including those that
    // destroyBakeScene works out again when freeing.
    if (count > UINT32_MAX / (kBakeAttributeFloats * 4) || !allocateArray(arrayAllocator, count * 9 * 4, positions) ||
        (normals && !allocateArray(arrayAllocator, count * kBakeAttributeFloats * 4, attributes))) {
        log(kModule, LogError, "No room for a scene of %llu triangles", static_cast<unsigned long long>(count));
        // The attributes are allocated last, so on failure only the positions can be left to free.
        if (positions != nullptr) freeTo(arrayAllocator, positions, static_cast<uint32_t>(count * 9 * 4));
        return false;
    }
    // Count and arrays are in the scene before the tree is made, so that destroyBakeScene can
    // release them if the tree fails.
    scene.triangleCount = static_cast<uint32_t>(count);
    scene.positions = static_cast<float*>(positions);
    scene.attributes = static_cast<float*>(attributes);
    scene.tree = createAabbTree(scene.triangleCount, recordAllocator, arrayAllocator);
    if (scene.tree == nullptr) {
        destroyBakeScene(scene, recordAllocator, arrayAllocator);
        return false;
    }

    uint32_t number = 0;
    for (const BakeSceneEntry* e = entries; e != nullptr && e->mesh != nullptr; ++e) {
        const MeshData& mesh = *e->mesh;
        if (!hasPositions(mesh)) continue;
        const VertexData& vd = mesh.vertexData;
        const bool hasUV = (vd.channels & VERTEX_UV0) != 0, hasTangent = (vd.channels & VERTEX_TANGENT) != 0;
        for (uint32_t t = 0; t < mesh.indexData.count / 3; ++t) {
            if (!usable(mesh, t)) continue;
            const uint32_t* index = mesh.indexData.indices + 3 * t;
            float* p = scene.positions + 9 * static_cast<size_t>(number);
            Vector3 lo, hi;
            for (uint32_t k = 0; k < 3; ++k) {
                const float* source = vd.getVertexAttribute(VERTEX_POSITION_3D, index[k]);
                const Vector3 world = transformPoint(e->transform, {source[0], source[1], source[2]});
                p[3 * k] = world.x;
                p[3 * k + 1] = world.y;
                p[3 * k + 2] = world.z;
                // The first corner starts the box, so the initial values of lo and hi do not
                // matter.
                lo = k == 0 ? world : componentMin(lo, world);
                hi = k == 0 ? world : componentMax(hi, world);
                // Comes after the box and position are done, since the tree needs those even in a
                // scene without attributes.
                if (scene.attributes == nullptr) continue;
                float* a = scene.attributes + kBakeAttributeFloats * static_cast<size_t>(number) + 11 * k;
                const float* n = vd.getVertexAttribute(VERTEX_NORMAL, index[k]);
                const Vector3 normal = transformDirection(e->transform, {n[0], n[1], n[2]});
                // Without UVs or tangents the values keep their defaults, so the layout is the
                // same for each mesh.
                Vector2 uv;
                if (hasUV) {
                    const float* u = vd.getVertexAttribute(VERTEX_UV0, index[k]);
                    uv = {u[0], u[1]};
                }
                Vector3 tangent, bitangent;
                if (hasTangent) {
                    const float* tg = vd.getVertexAttribute(VERTEX_TANGENT, index[k]);
                    tangent = transformDirection(e->transform, {tg[0], tg[1], tg[2]});
                    bitangent = cross(normal, tangent) * tg[3];
                }
                // This order is what interpolate reads back; change both together.
                const float values[11] = {normal.x,  normal.y,  normal.z,    uv.x,        uv.y,       tangent.x,
                                          tangent.y, tangent.z, bitangent.x, bitangent.y, bitangent.z};
                for (uint32_t i = 0; i < 11; ++i) a[i] = values[i];
            }
            // The number is both the tree's item and the index into the arrays, so the ids a query
            // returns can be used directly. It counts only usable triangles, across all meshes.
            addAabbTreeItem(scene.tree, number, lo, hi);
            ++number;
        }
    }
    // Comes once all boxes are in, and before any query.
    buildAabbTree(scene.tree);
    return true;
}

// The freed sizes come from triangleCount, so the scene is cleared last. Queries made on it should
// be destroyed before it, as they read that count too.
void destroyBakeScene(BakeScene& scene, const AllocatorCallbacks& recordAllocator,
                      const AllocatorCallbacks& arrayAllocator) {
    destroyAabbTree(scene.tree, recordAllocator, arrayAllocator);
    if (scene.attributes != nullptr)
        freeTo(arrayAllocator, scene.attributes, scene.triangleCount * kBakeAttributeFloats * 4);
    if (scene.positions != nullptr) freeTo(arrayAllocator, scene.positions, scene.triangleCount * 9 * 4);
    scene = BakeScene{};
}

bool createBakeQuery(BakeQuery& query, const BakeScene& scene, const AllocatorCallbacks& allocator) {
    query = BakeQuery{};
    // The query keeps a pointer, so the scene must stay where it is for as long as the query is
    // used.
    query.scene = &scene;
    void* ids = nullptr;
    // One id for each triangle, enough even when a segment meets every box.
    if (!allocateArray(allocator, static_cast<uint64_t>(scene.triangleCount) * 4, ids)) return false;
    query.ids = static_cast<uint32_t*>(ids);
    return true;
}

void destroyBakeQuery(BakeQuery& query, const AllocatorCallbacks& allocator) {
    if (query.ids != nullptr) freeTo(allocator, query.ids, query.scene->triangleCount * 4);
    query = BakeQuery{};
}

bool calculateBarycentricCoords(double out[3], const BakeScene& scene, uint32_t triangle, const Vector3& point) {
    const double area = doubledArea(scene, triangle);
    if (!(area >= kMinDoubledArea)) {
        // Logged on each call, whereas hitTriangle reports only the first degenerate triangle of a
        // query.
        log(kModule, LogError, "calculateBarycentricCoords: Face area low bound reached: %s",
            NumberText(area, 6).c_str());
        out[0] = out[1] = out[2] = 0.0;
        return false;
    }
    // The weights carry no sign, so a caller that needs to know whether the point is inside has to
    // check their sum.
    barycentric(out, scene, triangle, point, area);
    return true;
}

void projectTexel(BakeQuery& query, BakeSurface& surface, const BakeSettings& settings, uint32_t x, uint32_t y) {
    BakeTexel& texel = surface.texels[x + static_cast<size_t>(y) * surface.width];
    const BakeSample& source = texel.surface;
    // The texel was not covered by the mesh, or the scene has no normals to compare with.
    if (source.triangle == -1 || query.scene->attributes == nullptr) return;
    const float normalLength = length(source.normal);
    if (!(normalLength > 0.0f) || !std::isfinite(normalLength)) return;
    const Vector3 d = source.normal / normalLength;
    const float near = settings.projectionNear, far = settings.projectionFar;
    // The ray starts at the near end, which may lie behind the surface when projectionNear is
    // negative.
    const Vector3 o = source.position + d * near;
    const uint32_t candidates = querySegment(query, o, source.position + d * far);
    for (uint32_t i = 0; i < candidates; ++i) {
        const uint32_t triangle = query.ids[i];
        float t = 0.0f;
        bool inside = false;
        double b[3] = {};
        if (!hitTriangle(query, triangle, o, d, t, inside, b)) continue;
        // t counts from the near end, so the segment is far - near long.
        if (!(t >= 0.0f && t <= far - near) || !inside) continue;
        const Attributes hit = interpolate(*query.scene, triangle, b, o + d * t);
        // Keeps surfaces facing the same way as the source, with a little slack for those at right
        // angles to it.
        if (!(dot(source.normal, hit.normal) > -0.001f)) continue;
        // Turns t into a signed distance from the source surface: near = -0.1 and t = 0.15 give
        // 0.05.
        const float distance = t + near;
        BakeSample& projected = texel.projected;
        // The hit closest to the surface on either side wins, and a tie keeps the earlier one. A
        // sample left by a previous call competes as well.
        if (projected.triangle == -1 || std::fabs(distance) < std::fabs(projected.distance))
            storeSample(projected, triangle, hit, distance);
    }
}

void projectTexelOutward(BakeQuery& query, BakeSurface& surface, uint32_t x, uint32_t y) {
    BakeTexel& texel = surface.texels[x + static_cast<size_t>(y) * surface.width];
    const BakeSample& source = texel.projected;
    if (source.triangle == -1 || query.scene->attributes == nullptr) return;
    const float normalLength = length(source.normal);
    if (!(normalLength > 0.0f) || !std::isfinite(normalLength)) return;
    const Vector3 d = source.normal / normalLength;
    const Vector3 o = source.position;
    // Starts from the projected hit and follows that surface's own normal, not the source mesh's.
    const uint32_t candidates = querySegment(query, o, o + d * kOuterDistance);
    for (uint32_t i = 0; i < candidates; ++i) {
        const uint32_t triangle = query.ids[i];
        float t = 0.0f;
        bool inside = false;
        double b[3] = {};
        if (!hitTriangle(query, triangle, o, d, t, inside, b)) continue;
        if (!(t >= 0.0f && t <= kOuterDistance) || !inside) continue;
        const Attributes hit = interpolate(*query.scene, triangle, b, o + d * t);
        // Only surfaces facing along the ray count, so one seen from its front is passed over.
        if (!(dot(d, hit.normal) > 0.0f)) continue;
        // Keeps the nearest hit; distance here is measured from the projected point.
        if (texel.outer.triangle != -1 && !(t < texel.outer.distance)) continue;
        storeSample(texel.outer, triangle, hit, t);
    }
}

float computeOcclusion(BakeQuery& query, BakeQuery* occluderQuery, const BakeSettings& settings, Random& random,
                       const BakeTexel& texel, const Vector3& normal) {
    // Without a usable normal the texel counts as fully open.
    if (!usableNormal(normal)) return 1.0f;
    const Vector3 p = texel.projected.position;
    // This number belongs to the query's scene, which is why it is not compared with triangles of
    // occluderQuery.
    const int32_t own = texel.projected.triangle;
    const float range = settings.occlusionLength;
    // A budget of 0 would divide zero by zero; it casts as much as a budget of 1.
    const uint64_t budget = static_cast<uint64_t>(settings.occlusionBudget == 0 ? 1 : settings.occlusionBudget) * 65536;
    const bool attributes = query.scene->attributes != nullptr;
    double total = 0.0, occluded = 0.0;
    uint64_t accumulated = 0;
    while (accumulated < budget) {
        Vector3 d;
        float h;
        // Redraws until the direction is on the normal's side and not too flat along the surface.
        // The number of draws varies, so results depend on the order in which texels share the
        // generator.
        do {
            random.unitVector(d);
            h = dot(normal, d);
        } while (!(h >= 0.05f));
        const Vector3 end = p + d * range;
        bool blocked = false;
        // Without attributes there are no normals to judge a hit by, so only the occluder scene
        // can block.
        const uint32_t candidates = attributes ? querySegment(query, p, end) : 0;
        for (uint32_t i = 0; i < candidates && !blocked; ++i) {
            const uint32_t triangle = query.ids[i];
            // The ray starts on this triangle and would otherwise hit it at once.
            if (static_cast<int32_t>(triangle) == own) continue;
            float t = 0.0f;
            bool inside = false;
            double b[3] = {};
            if (!hitTriangle(query, triangle, p, d, t, inside, b)) continue;
            if (!(t > 0.0f && t <= range) || !inside) continue;
            const Attributes hit = interpolate(*query.scene, triangle, b, p + d * t);
            // Only a hit on a front face blocks; a ray reaching a surface from behind goes on.
            blocked = dot(d, hit.normal) < 0.0f;
        }
        if (!blocked && occluderQuery != nullptr) {
            const uint32_t others = querySegment(*occluderQuery, p, end);
            for (uint32_t i = 0; i < others && !blocked; ++i) {
                float t = 0.0f;
                bool inside = false;
                double b[3] = {};
                if (!hitTriangle(*occluderQuery, occluderQuery->ids[i], p, d, t, inside, b)) continue;
                // The occluder scene blocks from either side and needs no attributes.
                blocked = t > 0.0f && t <= range && inside;
            }
        }
        total += h;
        if (blocked) occluded += h;
        // The budget is spent by weight, not by ray: h = 0.5 adds 32768, so two such rays use up
        // one unit. The smallest h still adds 3277, so the loop makes progress with each ray.
        accumulated += static_cast<uint64_t>(h * 65536.0f + 0.5f);
    }
    // At least one ray has been cast, so total is above zero. With weights 0.9, 0.5 and 0.6 and
    // the second blocked, the result is 1 - 0.5 / 2.0 = 0.75.
    return static_cast<float>(1.0 - occluded / total);
}

float computeThickness(BakeQuery& query, const BakeSettings& settings, Random& random, const BakeTexel& texel,
                       const Vector3& normal, float depth) {
    // A ray count of 0 would divide zero by zero at the end.
    if (settings.thicknessRayCount == 0 || !usableNormal(normal) || query.scene->attributes == nullptr) return 0.0f;
    // The rays start below the surface, depth times the normal's length inside.
    const Vector3 o = texel.projected.position - normal * depth;
    const int32_t own = texel.projected.triangle;
    uint32_t hits = 0;
    for (uint32_t ray = 0; ray < settings.thicknessRayCount; ++ray) {
        Vector3 d;
        float h;
        do {
            random.unitVector(d);
            h = dot(normal, d);
        } while (!(h >= -0.5f && h <= 0.8f));
        const uint32_t candidates = querySegment(query, o, o + d * depth);
        for (uint32_t i = 0; i < candidates; ++i) {
            const uint32_t triangle = query.ids[i];
            if (static_cast<int32_t>(triangle) == own) continue;
            float t = 0.0f;
            bool inside = false;
            double b[3] = {};
            if (!hitTriangle(query, triangle, o, d, t, inside, b)) continue;
            if (!(t > 0.0f && t <= depth) || !inside) continue;
            const Attributes hit = interpolate(*query.scene, triangle, b, o + d * t);
            // A ray running along the hit normal leaves the body through its surface. The first
            // such hit settles the ray, so it counts once however many surfaces follow.
            if (dot(d, hit.normal) > 0.0f) {
                ++hits;
                break;
            }
        }
    }
    // The share of rays that got out within depth: 3 of 8 give 0.375. Higher values mean thinner
    // material.
    return static_cast<float>(hits) / static_cast<float>(settings.thicknessRayCount);
}

}  // namespace vell
