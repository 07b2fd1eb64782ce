// Put before "Lit" (and FaceUV.frag before "Lighting") in the draw style of a mesh whose faces are
// flat, such as a box: the texture coordinates are chosen once a vertex, not once a pixel, and
// the software rasteriser carries three floats less for each triangle.
#define FACE_UV
