/*
 * Checks the reading and writing of OpenCTM triangle meshes with fixtures, with meshes written and
 * read back in memory, and with deliberately damaged bytes. Fixture bytes pass through readBytes,
 * which puts a stream over them and calls the reader. The writing tests start from
 * makeEveryChannelMesh, and expectSameTriangles compares what comes back without relying on its
 * order. The damage tests find an offset by its chunk tag, patch a copy and expect a refusal that
 * leaves the mesh empty. Meshes and log captures are local to a test, and a capture has to exist
 * before the call whose messages it checks.
 */
#include "assets/formats/CTMMesh.h"

#include "assets/formats/MeshData.h"
#include "core/DataStream.h"
#include "core/Log.h"
#include "MeshTestSupport.h"
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vell {
namespace {

using test::vertexValues;

// A file that cannot be opened gives an empty vector rather than an error. Binary mode keeps line
// ending bytes in the data unchanged.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reports a missing fixture by name, so the failures that follow from its empty contents can be
// traced to it.
std::vector<uint8_t> fixture(const char* name) {
    std::vector<uint8_t> bytes = readFile(test::fixturePath(std::string("meshes/") + name));
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// Uses the reader without a reason argument. TheReasonForARefusedFileSaysWhatIsWrong calls the
// form that also returns one.
bool readBytes(MeshData& mesh, const std::vector<uint8_t>& bytes) {
    StaticDataStream stream(bytes.data(), uint32_t(bytes.size()));
    return readCTMMesh(mesh, stream);
}

// Reads three floats, so the mesh must hold VERTEX_POSITION_3D and i must be below its vertex
// count.
Vector3 vertexPosition(const MeshData& mesh, uint32_t i) {
    const float* p = mesh.vertexData.getVertexAttribute(VERTEX_POSITION_3D, i);
    return {p[0], p[1], p[2]};
}

// The box fixture from (-1, -2, -3) to (1, 2, 3) as ctmconv stores it in each method. Its UV map
// carries ctmconv's own name, which is none of the engine's maps.
struct BoxFile {
    const char* name;
    float tolerance;  // ctmconv's MG2 default stores positions relative to the mesh's size
};

// googletest finds this function by argument lookup and prints the file name for a parameter
// instead of its raw bytes.
void PrintTo(const BoxFile& file, std::ostream* out) { *out << file.name; }

class CTMFixtureTest : public testing::TestWithParam<BoxFile> {};

TEST_P(CTMFixtureTest, ReadsFilesOfEveryMethod) {
    const BoxFile& file = GetParam();
    MeshData mesh;
    ASSERT_TRUE(readBytes(mesh, fixture(file.name)));
    EXPECT_EQ(mesh.drawMode, DRAW_MODE_TRIANGLES);
    // An exact comparison: the box's UV map must not turn up as one of the engine's UV channels.
    EXPECT_EQ(mesh.vertexChannels(), VERTEX_POSITION_3D | VERTEX_NORMAL);
    // Six faces of four corners each make 24, since a corner has a different normal on each of its
    // three faces. Two triangles a face make 6 * 2 * 3 = 36 indices.
    ASSERT_EQ(mesh.vertexData.count, 24u);
    ASSERT_EQ(mesh.indexData.count, 36u);
    const BoundingBox& box = mesh.vertexData.bounds;
    EXPECT_TRUE(box.valid);
    for (int a = 0; a < 3; ++a) {
        // Axis a reaches from -(a + 1) to a + 1, so x spans 1, y 2 and z 3 either way. With
        // tolerance 0 the bounds must match exactly.
        EXPECT_NEAR(box.min[a], -float(a + 1), file.tolerance);
        EXPECT_NEAR(box.max[a], float(a + 1), file.tolerance);
    }
    // Each triangle faces outward and agrees with its corners' stored normals.
    const uint32_t* idx = mesh.indexData.indices;
    for (uint32_t t = 0; t < 12; ++t) {
        Vector3 a = vertexPosition(mesh, idx[3 * t]), b = vertexPosition(mesh, idx[3 * t + 1]),
                c = vertexPosition(mesh, idx[3 * t + 2]);
        // The cross product follows the winding order, so a triangle whose corners were swapped
        // would point inward and fail below.
        Vector3 n = normalise(cross(b - a, c - a));
        // The sum of the corners is three times the triangle's centre. The box is centred on the
        // origin, so that vector points outward and a positive product means the normal does too.
        EXPECT_GT(dot(n, a + b + c), 0.0f) << "triangle " << t;
        for (int k = 0; k < 3; ++k) {
            const float* stored = mesh.vertexData.getVertexAttribute(VERTEX_NORMAL, idx[3 * t + k]);
            // 0.999 allows about 2.5 degrees between the computed normal and the stored one, which
            // leaves room for normals that are not stored exactly.
            EXPECT_GT(dot(n, Vector3{stored[0], stored[1], stored[2]}), 0.999f) << "triangle " << t;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, CTMFixtureTest,
                         testing::Values(BoxFile{"box-raw.ctm", 0.0f}, BoxFile{"box-mg1.ctm", 0.0f},
                                         BoxFile{"box-mg2.ctm", 0.05f}),
                         [](const testing::TestParamInfo<BoxFile>& info) {
                             // Takes "raw", "mg1" or "mg2" out of the file name, because a test
                             // name may not contain the hyphen or the dot. A new fixture needs the
                             // same "box-xxx.ctm" pattern and three letters of its own.
                             return std::string(info.param.name).substr(4, 3);
                         });

TEST(CTMMeshTest, MapsOfOtherNamesAreIgnored) {
    MeshData mesh;
    ASSERT_TRUE(readBytes(mesh, fixture("colours.ctm")));  // colours in ctmconv's "Color" map
    EXPECT_EQ(mesh.vertexChannels(), VERTEX_POSITION_3D);
    EXPECT_EQ(mesh.vertexData.count, 3u);
    EXPECT_EQ(vertexPosition(mesh, 2), (Vector3{0, 1, 0}));
}

// A small grid with every channel a file can hold, with values that differ per vertex.
void makeEveryChannelMesh(MeshData& mesh) {
    const uint32_t n = 4;  // columns and rows
    mesh.drawMode = DRAW_MODE_TRIANGLES;
    VertexData& v = mesh.vertexData;
    // The mask 0x3FE has bits 1 to 9 set, nine channels, matching the nine rows of kChannels
    // below. A channel in the mask without a row there would stay unfilled. The 5 by 5 points give
    // 25 vertices.
    v.allocate(0x3FE, (n + 1) * (n + 1));
    for (uint32_t i = 0; i < v.count; ++i) {
        // x is the column, y the row, and s rises from 0 to 24/25, so values derived from s differ
        // at each vertex and stay inside the range 0 to 1.
        float x = float(i % (n + 1)), y = float(i / (n + 1)), s = float(i) / float(v.count);
        float z = 0.25f * std::sin(x + y);
        const float position[] = {x, y, z};
        // The slope of z in both x and y is 0.25 * cos(x + y), so the normal is the upward vector
        // (-slope, -slope, 1) brought to length 1. It agrees with the surface the triangles form.
        Vector3 normal = normalise(Vector3{-0.25f * std::cos(x + y), -0.25f * std::cos(x + y), 1});
        const float normalValues[] = {normal.x, normal.y, normal.z};
        // The fourth component alternates between -1 and 1, so a lost or constant sign is noticed.
        const float tangent[] = {1, 0, 0, (i % 2) ? 1.0f : -1.0f};
        const float uv0[] = {x / n, y / n}, uv1[] = {s, 1 - s};
        const float colour0[] = {s, 0.5f, 1 - s, 1}, colour1[] = {0.25f, s, 0.75f, 0.5f};
        // The four weights add up to 1. The first bone index runs through 0 to 6 and repeats.
        const float weights[] = {0.5f, 0.25f, 0.125f, 0.125f}, bones[] = {float(i % 7), 1, 2, 3};
        const struct {
            uint32_t channel;
            const float* values;
        } kChannels[] = {{VERTEX_POSITION_3D, position}, {VERTEX_NORMAL, normalValues}, {VERTEX_TANGENT, tangent},
                         {VERTEX_UV0, uv0},           {VERTEX_UV1, uv1},             {VERTEX_COLOR0, colour0},
                         {VERTEX_COLOR1, colour1},    {VERTEX_BONE_WEIGHTS, weights}, {VERTEX_BONE_INDICES, bones}};
        // The number of floats copied comes from the channel, not from the array, so each array
        // above must have exactly the channel's length.
        for (const auto& c : kChannels)
            std::memcpy(v.getVertexAttribute(c.channel, i), c.values, mesh_tools::channelFloatCount(c.channel) * 4);
    }
    // A triangle list over the grid: two triangles a cell.
    mesh.indexData.allocate(6 * n * n);
    uint32_t* out = mesh.indexData.indices;
    for (uint32_t r = 0; r < n; ++r) {
        for (uint32_t c = 0; c < n; ++c) {
            // p is the cell's corner in row r and q the one above it in the next row. For r = 1
            // and c = 2 they are 7 and 12, giving the triangles 7, 8, 13 and 13, 12, 7, both wound
            // the same way.
            uint32_t p = r * (n + 1) + c, q = p + n + 1;
            const uint32_t cell[] = {p, p + 1, q + 1, q + 1, q, p};
            for (uint32_t index : cell) *out++ = index;
        }
    }
    // Comes last because the bounds are computed from the positions filled in above.
    v.bounds = v.computeBounds();
}

// The library may reorder vertices and triangles and rotate a triangle's corners; a triangle of
// the original is matched by its corner positions.
void expectSameTriangles(const MeshData& original, const MeshData& read) {
    // The allowed error differs by channel, with normals the loosest at 1/32. Grid points are at
    // least 1 apart, so a position tolerance of 1/1024 cannot confuse two vertices.
    const struct {
        uint32_t channel;
        float tolerance;
    } kPrecision[] = {{VERTEX_POSITION_3D, 1.0f / 1024}, {VERTEX_NORMAL, 1.0f / 32},    {VERTEX_TANGENT, 1.0f / 256},
                      {VERTEX_UV0, 1.0f / 4096},         {VERTEX_UV1, 1.0f / 4096},     {VERTEX_COLOR0, 1.0f / 256},
                      {VERTEX_COLOR1, 1.0f / 256},       {VERTEX_BONE_WEIGHTS, 1.0f / 256},
                      {VERTEX_BONE_INDICES, 1.0f / 256}};
    // Compares all components of one channel at one vertex of each mesh; a single one outside the
    // tolerance is enough to reject it.
    auto near = [](const MeshData& a, uint32_t va, const MeshData& b, uint32_t vb, uint32_t channel, float tol) {
        std::vector<float> x = vertexValues(a.vertexData, channel, va), y = vertexValues(b.vertexData, channel, vb);
        for (size_t i = 0; i < x.size(); ++i)
            if (std::fabs(x[i] - y[i]) > tol) return false;
        return true;
    };
    // The original's count is used for both index lists, so the caller must first assert that the
    // two counts are equal.
    uint32_t triangles = original.indexData.count / 3;
    const uint32_t* a = original.indexData.indices;
    const uint32_t* b = read.indexData.indices;
    for (uint32_t t = 0; t < triangles; ++t) {
        bool found = false;
        for (uint32_t u = 0; u < triangles && !found; ++u) {
            // Tries the three rotations of the corner order; rotation 1 pairs corners 0, 1, 2 with
            // 1, 2, 0. Mirrored orders are not tried, so a triangle with reversed winding is
            // reported as not read back.
            for (uint32_t rotation = 0; rotation < 3 && !found; ++rotation) {
                bool same = true;
                for (uint32_t k = 0; k < 3 && same; ++k)
                    same = near(original, a[3 * t + k], read, b[3 * u + (k + rotation) % 3], VERTEX_POSITION_3D,
                                1.0f / 1024);
                // Positions alone decide which triangle this is. The other channels are checked
                // after the match, so a damaged colour is reported under its own name and not as a
                // missing triangle.
                if (!same) continue;
                found = true;
                for (uint32_t k = 0; k < 3; ++k)
                    for (const auto& p : kPrecision)
                        EXPECT_TRUE(near(original, a[3 * t + k], read, b[3 * u + (k + rotation) % 3], p.channel, p.tolerance))
                            << mesh_tools::vertexChannelName(p.channel) << " of triangle " << t << " corner " << k;
            }
        }
        EXPECT_TRUE(found) << "triangle " << t << " was not read back";
    }
}

TEST(CTMMeshTest, EveryNamedMapSurvivesARoundTrip) {
    MeshData mesh;
    makeEveryChannelMesh(mesh);
    MutableDataStream stream;
    const std::vector<uint8_t> stale(20000, 0xAB);  // a longer earlier content must not remain
    stream.write(0, stale.data(), uint32_t(stale.size()));
    ASSERT_TRUE(writeCTMMesh(mesh, stream));
    // Keeps the stale content meaningful: it has to be longer than the file, or leftovers at the
    // end could not show. Uncompressed, the mesh is 25 * 30 * 4 = 3000 bytes of vertices and 384
    // of indices, far below 20000.
    ASSERT_LT(stream.size(), stale.size());
    MeshData read;
    ASSERT_TRUE(readCTMMesh(read, stream));
    EXPECT_EQ(read.vertexChannels(), 0x3FEu);
    EXPECT_EQ(read.drawMode, DRAW_MODE_TRIANGLES);
    // Both counts are asserted here because expectSameTriangles indexes the two meshes by the
    // original's counts.
    ASSERT_EQ(read.vertexData.count, mesh.vertexData.count);
    ASSERT_EQ(read.indexData.count, mesh.indexData.count);
    expectSameTriangles(mesh, read);

    // The function that creates its own stream must give the same bytes as writing into an
    // existing one, which also shows that the earlier stale content had no influence.
    std::unique_ptr<MutableDataStream> copy = writeCTMMeshToStream(mesh);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->size(), stream.size());
    EXPECT_EQ(std::memcmp(copy->data(), stream.data(), stream.size()), 0);
}

// MG2's fixed point cannot hold positions this far out; such meshes are stored without loss.
TEST(CTMMeshTest, FarPositionsReadBackExactly) {
    MeshData mesh;
    makeEveryChannelMesh(mesh);
    float* positions = mesh.vertexData.getAttribute(VERTEX_POSITION_3D);
    // Changes single coordinates after the mesh is built; the largest x of the grid is 4, so 3.0e7
    // becomes the upper bound checked at the end.
    positions[0] = 3.0e7f;
    positions[4] = -1.0e37f;
    std::unique_ptr<MutableDataStream> stream = writeCTMMeshToStream(mesh);
    ASSERT_NE(stream, nullptr);
    MeshData read;
    ASSERT_TRUE(readCTMMesh(read, *stream));
    ASSERT_EQ(read.vertexData.count, mesh.vertexData.count);
    // Comparing the raw vertex block demands the same vertex order and identical bits in all
    // channels, stricter than the triangle matching used for the ordinary round trip.
    EXPECT_EQ(std::memcmp(read.vertexData.data, mesh.vertexData.data, mesh.vertexData.byteSize()), 0);
    EXPECT_EQ(read.vertexData.bounds.max.x, 3.0e7f);
}

TEST(CTMMeshTest, WrittenFilesConvertWithCtmconv) {
    // The exit status of the shell lookup tells whether the tool exists. Without it the test is
    // skipped, so machines lacking ctmconv do not report a failure.
    if (std::system("command -v ctmconv > /dev/null 2>&1") != 0) GTEST_SKIP() << "ctmconv is not installed";
    MeshData mesh;
    makeEveryChannelMesh(mesh);
    std::unique_ptr<MutableDataStream> stream = writeCTMMeshToStream(mesh);
    ASSERT_NE(stream, nullptr);
    test::TempDir dir;
    {
        // The enclosing braces destroy the stream here, which flushes and closes the file before
        // ctmconv opens it.
        std::ofstream out(dir.file("grid.ctm"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(stream->data()), stream->size());
    }
    std::string command = "ctmconv " + dir.file("grid.ctm") + " " + dir.file("grid.obj") + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream obj(dir.file("grid.obj"));
    uint32_t vertices = 0, faces = 0;
    for (std::string line; std::getline(obj, line);) {
        // Searching backwards from position 0 tests only the start of the line. The space after
        // the letter keeps "vn" and "vt" lines out of the count. The totals must be 25 vertices
        // and 32 faces.
        vertices += line.rfind("v ", 0) == 0;
        faces += line.rfind("f ", 0) == 0;
    }
    EXPECT_EQ(vertices, mesh.vertexData.count);
    EXPECT_EQ(faces, mesh.indexData.count / 3);
}

TEST(CTMMeshTest, TruncatedFilesFailCleanly) {
    for (const char* name : {"box-raw.ctm", "box-mg1.ctm", "box-mg2.ctm"}) {
        std::vector<uint8_t> whole = fixture(name);
        // 0 is an empty file and 3 ends inside the 4 byte tag. Half the size ends inside the body,
        // and one byte short of the whole is the smallest possible cut.
        for (size_t length : {size_t(0), size_t(3), size_t(31), size_t(40), whole.size() / 2, whole.size() - 1}) {
            SCOPED_TRACE(testing::Message() << name << " cut to " << length);
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + length);
            MeshData mesh;
            test::LogCapture capture;
            EXPECT_FALSE(readBytes(mesh, cut));
            EXPECT_TRUE(capture.contains("ctm_io", "ctm_error when importing mesh!"));
            // Refusal has to leave the mesh as if untouched, with no vertices, draw mode or
            // channels, even when the cut comes after data that could be read.
            EXPECT_TRUE(mesh.isEmpty());
            EXPECT_EQ(mesh.drawMode, kDrawModeUnset);
            EXPECT_EQ(mesh.vertexChannels(), 0u);
        }
    }
}

// The reason a file is refused says what is wrong with it: a file cut short says so, one the
// library refuses gives the library's own error.
TEST(CTMMeshTest, TheReasonForARefusedFileSaysWhatIsWrong) {
    const std::vector<uint8_t> whole = fixture("box-mg2.ctm");
    std::vector<uint8_t> futureVersion = whole;
    // Words are stored with the low byte first, so changing byte 4 alone sets another version.
    futureVersion[4] = 9;  // the format version follows the "OCTM" tag
    std::vector<uint8_t> garbled = whole;
    const uint8_t positions[] = {'V', 'E', 'R', 'T'};
    auto at = std::search(garbled.begin(), garbled.end(), std::begin(positions), std::end(positions));
    ASSERT_NE(at, garbled.end());
    // The packed bytes follow the tag, their size and five property bytes.
    for (size_t i = 1; i < 6; ++i) at[4 + 4 + 5 + std::ptrdiff_t(i)] ^= 0xA5;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    } kCases[] = {
        {"cut short", std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)),
         "not an OpenCTM file, or cut short"},
        {"a later format version", futureVersion, "CTM_UNSUPPORTED_FORMAT_VERSION"},
        {"garbled positions", garbled, "CTM_INVALID_MESH"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        MeshData mesh;
        StaticDataStream stream(c.bytes.data(), uint32_t(c.bytes.size()));
        std::string why;
        // This form hands the reason back in a string, which must match the expected text
        // completely.
        EXPECT_FALSE(readCTMMesh(mesh, stream, why));
        EXPECT_EQ(why, c.reason);
    }
}

// The library divides by the MG2 grid's divisions and their 32-bit products (a fuzzed file did
// it): a zero division or a product past 32 bits is refused before the library reads the file.
TEST(CTMMeshTest, MG2GridDivisionsAreChecked) {
    const std::vector<uint8_t> whole = fixture("box-mg2.ctm");
    const uint8_t header[] = {'M', 'G', '2', 'H'};
    auto at = std::search(whole.begin(), whole.end(), std::begin(header), std::end(header));
    ASSERT_NE(at, whole.end());
    // The three divisions follow the 4 byte tag and eight words, so they start 36 bytes after the
    // start of the tag.
    const size_t divisions = size_t(at - whole.begin()) + 4 + 4 * (2 + 3 + 3);
    struct Case {
        uint32_t x, y, z;
        bool loads;
    };
    // 65536 * 65536 is exactly 2^32 and no longer fits 32 bits, while 65536 * 65535 = 4294901760
    // still does. In the last row the full product is a multiple of 2^75, so even 64 bits wrap to
    // 0. The first two factors alone already exceed 32 bits, so a check after each multiplication
    // catches it.
    const Case cases[] = {{1, 1, 1, true}, {0, 1, 1, false}, {1, 1, 0, false}, {65536, 65536, 1, false},
                          {65536, 65535, 1, true},
                          // 64-bit products that wrap to 0 (found by fuzzing)
                          {0xBF800000u, 0xC0000000u, 0x400000u, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " x " << c.y << " x " << c.z);
        std::vector<uint8_t> bytes = whole;
        // memcpy is used because the offset within the file need not be aligned for a 32-bit
        // access.
        std::memcpy(&bytes[divisions], &c.x, 4);
        std::memcpy(&bytes[divisions + 4], &c.y, 4);
        std::memcpy(&bytes[divisions + 8], &c.z, 4);
        MeshData mesh;
        test::LogCapture capture;
        if (c.loads) {
            readBytes(mesh, bytes);  // decodes to whatever the grid gives; only the refusal matters here
        } else {
            EXPECT_FALSE(readBytes(mesh, bytes));
            EXPECT_TRUE(mesh.isEmpty());
        }
    }
}

// Counts and indices the file declares are checked against what it holds before they are used.
TEST(CTMMeshTest, CountsAndIndicesAreChecked) {
    const std::vector<uint8_t> raw = fixture("box-raw.ctm");
    // Takes the bytes by value and returns the changed copy, so each case starts from the intact
    // fixture and carries exactly one change.
    auto patchWord = [](std::vector<uint8_t> bytes, size_t offset, uint32_t value) {
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    // Returns the offset just behind the first occurrence of the tag, where an uncompressed
    // chunk's data begins.
    auto chunk = [&](const char* tag) {
        for (size_t i = 0; i + 4 <= raw.size(); ++i)
            if (std::memcmp(raw.data() + i, tag, 4) == 0) return i + 4;
        ADD_FAILURE() << "no chunk " << tag;
        // The cast matches the type of the other return statement, since a lambda without a
        // declared return type needs both to agree.
        return size_t(0);
    };
    // The intact box has 24 vertices and 12 triangles, so 25 and 13 are one too many, and index 24
    // is the first that points past the end. The vast values test the size calculation itself,
    // where a count multiplied in 32 bits could wrap to something small.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } kCases[] = {
        {"vast vertex count", patchWord(raw, 12, 0xFFFFFFF0u)},
        {"vertex count past the data", patchWord(raw, 12, 25)},
        {"vast triangle count", patchWord(raw, 16, 0x7FFFFFFFu)},
        {"triangle count past the data", patchWord(raw, 16, 13)},
        {"no triangles", patchWord(raw, 16, 0)},
        {"too many maps", patchWord(raw, 24, 9)},
        {"index past the vertices", patchWord(raw, chunk("INDX") + 4 * 7, 24)},
        {"vast index", patchWord(raw, chunk("INDX"), 0xFFFFFFFFu)},
        // Found by fuzzing: the library cannot look maps up past one without a name.
        {"unnamed attribute map", fixture("unnamed-map.ctm")},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        MeshData mesh;
        test::LogCapture capture;
        EXPECT_FALSE(readBytes(mesh, c.bytes));
        EXPECT_TRUE(capture.contains("ctm_io", "ctm_error when importing mesh!"));
        // A bad index can only be noticed once the vertices are known, and the mesh must still
        // come back empty.
        EXPECT_TRUE(mesh.isEmpty());
    }
}

// The library loses a work buffer when an MG1 file's triangle indices do not unpack to their
// size, so every MG1 array must unpack to exactly its size before the library sees the file.
TEST(CTMMeshTest, MG1ArraysMustUnpackToTheirSize) {
    const std::vector<uint8_t> whole = fixture("box-mg1.ctm");
    // A packed array after its tag: [packed size][5 property bytes][packed bytes].
    auto array = [&](const char* tag) {
        auto at = std::search(whole.begin(), whole.end(), tag, tag + 4);
        EXPECT_NE(at, whole.end()) << tag;
        return size_t(at - whole.begin()) + 4;
    };
    auto patchWord = [](std::vector<uint8_t> bytes, size_t offset, uint32_t value) {
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    // Drops the last bytes of an array's packed bytes and declares the shorter size.
    auto cut = [&](const char* tag, uint32_t bytes) {
        size_t at = array(tag);
        uint32_t size;
        std::memcpy(&size, whole.data() + at, 4);
        std::vector<uint8_t> out = patchWord(whole, at, size - bytes);
        size_t end = at + 4 + 5 + size;
        out.erase(out.begin() + std::ptrdiff_t(end - bytes), out.begin() + std::ptrdiff_t(end));
        return out;
    };
    // Leaves the sizes and the first packed byte alone and changes the five bytes after it, so
    // only unpacking can reveal the damage.
    auto garble = [&](const char* tag) {
        std::vector<uint8_t> out = whole;
        size_t data = array(tag) + 4 + 5;
        for (size_t i = 1; i < 6; ++i) out[data + i] ^= 0xA5;
        return out;
    };
    // Used to overwrite the first property byte, which lies directly behind the size word.
    auto patchByte = [](std::vector<uint8_t> bytes, size_t offset, uint8_t value) {
        bytes[offset] = value;
        return bytes;
    };
    // The whole file is the control: it must load, or the refusals would prove nothing. The two
    // count cases leave the arrays intact and change the size they should have: 12 triangles
    // unpack to 12 * 3 * 4 = 144 bytes, while 13 would need 156 and 11 only 132.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool loads;
    } kCases[] = {
        {"whole file", whole, true},
        {"indices cut short", cut("INDX", 3), false},
        {"positions cut short", cut("VERT", 3), false},
        {"normals cut short", cut("NORM", 3), false},
        {"indices garbled", garble("INDX"), false},
        {"positions garbled", garble("VERT"), false},
        {"impossible index properties", patchByte(whole, array("INDX") + 4, 225), false},
        {"more triangles than packed", patchWord(whole, 16, 13), false},
        {"fewer triangles than packed", patchWord(whole, 16, 11), false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        MeshData mesh;
        test::LogCapture capture;
        EXPECT_EQ(readBytes(mesh, c.bytes), c.loads);
        // Ties the mesh to the result: filled after success and empty after refusal, with nothing
        // in between.
        EXPECT_EQ(mesh.isEmpty(), !c.loads);
    }
}

TEST(CTMMeshTest, OnlySoundTriangleListsAreWritten) {
    // The setups capture nothing, which lets the lambdas convert to plain function pointers. Each
    // spoils one property: the strip has valid indices but the wrong draw mode, the partial
    // triangle has 95 indices, which 3 does not divide, and index 25 is one past the last of the
    // 25 vertices.
    const struct {
        const char* name;
        void (*setUp)(MeshData&);
    } kCases[] = {
        {"fresh mesh", [](MeshData&) {}},
        {"2-D positions",
         [](MeshData& m) {
             m.drawMode = DRAW_MODE_TRIANGLES;
             m.vertexData.allocate(VERTEX_POSITION_2D, 3);
             // Three vertices of two floats make six. The indices that follow are valid, so the
             // missing 3-D positions are what the writer has to object to.
             std::fill(m.vertexData.data, m.vertexData.data + 6, 0.0f);
             test::setIndices(m.indexData, {0, 1, 2});
         }},
        {"strip", [](MeshData& m) { makeEveryChannelMesh(m); m.drawMode = DRAW_MODE_TRIANGLE_STRIP; }},
        {"partial triangle", [](MeshData& m) { makeEveryChannelMesh(m); m.indexData.count -= 1; }},
        {"bad index", [](MeshData& m) { makeEveryChannelMesh(m); m.indexData.indices[5] = 25; }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        MeshData mesh;
        c.setUp(mesh);
        MutableDataStream stream;
        test::LogCapture capture;
        EXPECT_FALSE(writeCTMMesh(mesh, stream));
        // Checking must come before writing, so a refused mesh leaves no partial file in the
        // stream.
        EXPECT_EQ(stream.size(), 0u);
        // The refusal must be the first message logged, and at error level. If nothing was logged,
        // at throws and the test fails.
        EXPECT_EQ(capture.records().at(0).level, LogError);
        EXPECT_EQ(writeCTMMeshToStream(mesh), nullptr);
    }
}

}  // namespace
}  // namespace vell
