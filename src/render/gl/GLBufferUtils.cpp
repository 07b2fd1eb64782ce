/*
 * Maps bitmap pixel formats to GL ones and wraps the element-array buffer calls, going through the
 * current function table. Indices are uploaded at four bytes each. Creation leaves the new buffer
 * bound, and an update writes to whichever one is bound at that moment, so the binding is state
 * the caller has to manage.
 */
#include "render/gl/GLBufferUtils.h"

#include "assets/formats/Bitmap.h"
#include "assets/formats/MeshData.h"
#include "core/Log.h"
#include "render/gl/GLFunctions.h"

namespace vell {

uint32_t glPixelFormat(int32_t pixelFormat) {
    switch (pixelFormat) {
        case PixelGrey: return GL_LUMINANCE;
        case PixelGreyAlpha: return GL_LUMINANCE_ALPHA;
        case PixelRGB: return GL_RGB;
        case PixelRGBA: return GL_RGBA;
        default: fatal("GLBufferUtils", "Invalid pixel format: %d", pixelFormat);
    }
}

uint32_t createIndexBuffer(const IndexData& indices) {
    GLuint buffer = 0;
    gl().glGenBuffers(1, &buffer);
    gl().glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    gl().glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.count) * 4, indices.indices, GL_STATIC_DRAW);
    return buffer;
}

uint32_t createIndexBuffer(uint32_t byteSize) {
    GLuint buffer = 0;
    gl().glGenBuffers(1, &buffer);
    gl().glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    gl().glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(byteSize), nullptr, GL_STATIC_DRAW);
    return buffer;
}

void updateIndexBuffer(const IndexData& indices, uint32_t byteOffset) {
    gl().glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, GLintptr(byteOffset), GLsizeiptr(indices.count) * 4,
                         indices.indices);
}

// The element-array binding belongs to the bound vertex array, so calling this while one is bound
// takes its index buffer away.
void unbindIndexBuffer() {
    gl().glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

}  // namespace vell
