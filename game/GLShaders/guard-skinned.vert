// The guard's skinned body: each vertex moved in the mesh's space by its three weighted bones
// (indices packed in base 32 into aSC.w, each bone three rows of u_boneMatrices), then lit like
// Lit.vert; the palette coordinate is passed on.
attribute vec4 aV;
attribute vec4 aSA;
attribute vec4 aSB;
attribute vec4 aSC;
uniform mat4 u_mvpMatrix;
uniform vec3 u_normalModelMatrix[3];
uniform vec4 u_modelViewMatrix[3];
uniform vec4 u_boneMatrices[96];
varying vec2 vUV;
varying vec3 vWorldNormal;
varying vec3 vViewPosition;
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
    gl_Position = u_mvpMatrix * q;
}
