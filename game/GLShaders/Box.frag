// Boxes of 1 m: the albedo "tA" mapped across each face from the object-space position, times the
// material colour, lit and fogged (after the Lighting part). With FACE_UV the vertex shader has
// chosen each face's two coordinates already.
uniform sampler2D tA;
uniform vec4 u_color;
#ifdef FACE_UV
varying vec2 vFaceUV;
#else
varying vec3 vObjectPosition;
varying vec3 vObjectNormal;
#endif
void main(void) {
#ifdef FACE_UV
    vec2 uv = vFaceUV;
#else
    vec3 n = abs(vObjectNormal);
    vec2 uv = n.x > 0.5 ? vObjectPosition.yz : (n.y > 0.5 ? vObjectPosition.xz : vObjectPosition.xy);
#endif
    vec3 albedo = texture2D(tA, uv + 0.5).rgb * u_color.rgb;
    gl_FragColor = vec4(fogged(albedo * lightHere()), 1.0);
}
