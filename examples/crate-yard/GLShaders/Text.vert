// Text and images on the screen: 2-D positions placed by u_matrix2D, texture coordinates moved
// and scaled by the image component's u_uvOffset and u_uvScale (a text's texture lies upside down).
attribute vec2 aV;
attribute vec2 aUV0;
uniform vec3 u_matrix2D[2];
uniform vec2 u_uvOffset;
uniform vec2 u_uvScale;
varying vec2 vUV;
void main(void) {
    vec2 p = vec2(dot(u_matrix2D[0], vec3(aV, 1.0)), dot(u_matrix2D[1], vec3(aV, 1.0)));
    vUV = aUV0 * u_uvScale + u_uvOffset;
    gl_Position = vec4(p, 0.0, 1.0);
}
