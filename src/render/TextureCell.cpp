/*
 * Turns a running frame number into the offset and scale that select one cell of a sheet.
 */
#include "render/TextureCell.h"

#include <cmath>

namespace vell {

TextureCell textureCell(uint32_t frame, const Vector2& frameSize) {
    TextureCell cell;
    const float fw = frameSize.x;
    if (!(std::isfinite(fw) && fw > 0.0f)) return cell;
    const double cells = std::floor(1.0 / static_cast<double>(fw));
    const uint32_t perRow = cells < 1.0 ? 1u : (cells >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(cells));
    // A width of 0.25 gives perRow 4, so frame 6 is column 2, row 1.
    cell.offset = Vector2{static_cast<float>(frame % perRow) * fw, static_cast<float>(frame / perRow) * frameSize.y};
    cell.scale = frameSize;
    return cell;
}

uint32_t frameFromProduct(float product) {
    if (!std::isfinite(product) || product <= 0.0f) return 0;
    const double whole = std::trunc(static_cast<double>(product));
    // Wrapped before the cast, since converting a double beyond 32 bits is undefined.
    return static_cast<uint32_t>(std::fmod(whole, 4294967296.0));
}

}  // namespace vell
