// The lamplighter, skinned on the GPU: each vertex moved by up to three bones, each bone three
// rows of u_boneMatrices (the bone's matrix in the mesh's own space), then placed and lit as
// Lit.vert places and lights a static mesh.
attribute vec4 aV;   // x, y, z of the position, then x of the normal
attribute vec4 aSA;  // y and z of the normal, x and y of the tangent
attribute vec4 aSB;  // z and handedness of the tangent, then u, v
attribute vec4 aSC;  // three bone weights, then the three bone indices packed i0 + 32 i1 + 1024 i2
uniform vec4 u_boneMatrices[6];  // two bones
uniform mat4 u_mvpMatrix;
uniform vec4 u_modelViewMatrix[3];
uniform vec3 u_normalModelMatrix[3];
uniform vec3 u_normalModelViewMatrix[3];
uniform mat4 u_shadow0MVP;
varying vec2 vUV;
varying vec3 vWorldNormal;
varying vec3 vViewPosition;
varying vec3 vViewNormal;
varying vec4 vShadow0;
vec3 bone(float index, vec4 p) {
    int row = int(index + 0.5) * 3;
    return vec3(dot(u_boneMatrices[row], p), dot(u_boneMatrices[row + 1], p), dot(u_boneMatrices[row + 2], p));
}
void main(void) {
    vec4 p = vec4(aV.xyz, 1.0);
    vec4 n = vec4(aV.w, aSA.x, aSA.y, 0.0);
    float i2 = floor(aSC.w / 1024.0);
    float i1 = floor((aSC.w - i2 * 1024.0) / 32.0);
    float i0 = aSC.w - i2 * 1024.0 - i1 * 32.0;
    vec4 q = vec4(aSC.x * bone(i0, p) + aSC.y * bone(i1, p) + aSC.z * bone(i2, p), 1.0);
    vec3 m = aSC.x * bone(i0, n) + aSC.y * bone(i1, n) + aSC.z * bone(i2, n);
    vUV = aSB.zw;
    vWorldNormal = vec3(dot(u_normalModelMatrix[0], m), dot(u_normalModelMatrix[1], m), dot(u_normalModelMatrix[2], m));
    vViewPosition = vec3(dot(u_modelViewMatrix[0], q), dot(u_modelViewMatrix[1], q), dot(u_modelViewMatrix[2], q));
    vViewNormal = vec3(dot(u_normalModelViewMatrix[0], m), dot(u_normalModelViewMatrix[1], m),
                       dot(u_normalModelViewMatrix[2], m));
    vShadow0 = u_shadow0MVP * vec4(q.xyz + m * 0.05, 1.0);
    gl_Position = u_mvpMatrix * q;
}
