/*
 * Loads an OpenCTM file into mesh data held by the asset and makes a renderer mesh unless the
 * vertices carry positions alone.
 */
#include "assets/formats/CTMMeshAsset.h"

#include "assets/formats/CTMMesh.h"
#include "core/FileStream.h"
#include "core/HashId.h"

namespace vell {

namespace {

const NamedId kCTMMeshFormat("CTMMesh");

}  // namespace

CTMMeshAsset::~CTMMeshAsset() {
    destroyRendererMesh();
    mesh_.clear();
}

uint32_t CTMMeshAsset::formatType() const {
    return kCTMMeshFormat;
}

bool CTMMeshAsset::load() {
    std::unique_ptr<FileStream> stream = openStream(AssetFileBinary, nullptr);
    if (stream == nullptr) return false;
    std::string why;
    if (!readCTMMesh(mesh_, *stream, why)) return failLoad(why);
    // The whole mask is compared, so one further channel, such as normals, is enough.
    if (mesh_.vertexChannels() != VERTEX_POSITION_3D) createRendererMesh();
    return true;
}

}  // namespace vell
