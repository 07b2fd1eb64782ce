// The lamplighter in the sun's depth map: skinned as Figure.vert, the position alone.
attribute vec4 aV;
attribute vec4 aSC;
uniform vec4 u_boneMatrices[6];
uniform mat4 u_mvpMatrix;
vec3 bone(float index, vec4 p) {
    int row = int(index + 0.5) * 3;
    return vec3(dot(u_boneMatrices[row], p), dot(u_boneMatrices[row + 1], p), dot(u_boneMatrices[row + 2], p));
}
void main(void) {
    vec4 p = vec4(aV.xyz, 1.0);
    float i2 = floor(aSC.w / 1024.0);
    float i1 = floor((aSC.w - i2 * 1024.0) / 32.0);
    float i0 = aSC.w - i2 * 1024.0 - i1 * 32.0;
    gl_Position = u_mvpMatrix * vec4(aSC.x * bone(i0, p) + aSC.y * bone(i1, p) + aSC.z * bone(i2, p), 1.0);
}
