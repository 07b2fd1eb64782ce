// Put before "Lighting" in a draw style whose vertex shader starts with FaceUV.vert.
#define FACE_UV
