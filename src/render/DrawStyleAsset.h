#pragma once
// Assets of type "DrawStyle": the names of the vertex- and fragment-shader source parts one
// shader program is joined from, read from the style's JSON file. The renderer builds the
// program; the material cache shares it between materials by the style's id.

#include "assets/Asset.h"
#include "core/HashId.h"
#include "gpu/RenderLimits.h"

#include <cstdint>
#include <string>

namespace vell {

class DataStream;
struct ShaderProgramDesc;

class DrawStyleAsset : public Asset {
public:
    using Asset::Asset;

    // Both the hash of "DrawStyle".
    uint32_t assetType() const override;
    uint32_t formatType() const override;
    // Reads the style's text source; false (after a logged reason) when it has none, it does not
    // parse, or it is not a draw style that fits the part records.
    bool load() override;
    // As load, from the text in the stream.
    bool loadFromStream(const DataStream& stream);
    // Reads the style's file again (it was saved while the game runs): false, with the reason
    // logged and the parts it had kept, when it cannot be read or is no draw style.
    bool reload();

    // Points the description's part names and source (the style's file) into this asset, which
    // must outlive their use.
    void getShaderDesc(ShaderProgramDesc& desc) const;
    // The id the material cache shares programs by: the hash of the key.
    int32_t getId() const { return static_cast<int32_t>(key().hash); }

    uint32_t vertexPartCount() const { return vertexPartCount_; }
    uint32_t fragmentPartCount() const { return fragmentPartCount_; }
    // Each part's name and its hash.
    const HashId& vertexPart(uint32_t i) const { return vertexParts_[i]; }
    const HashId& fragmentPart(uint32_t i) const { return fragmentParts_[i]; }

private:
    bool readParts(const char* list, const char* stage, HashId* parts, uint32_t& count);

    std::string file_;  // names the style in the reports of its program
    uint32_t vertexPartCount_ = 0;
    uint32_t fragmentPartCount_ = 0;
    HashId vertexParts_[kMaxShaderParts];
    HashId fragmentParts_[kMaxShaderParts];
};

}  // namespace vell
