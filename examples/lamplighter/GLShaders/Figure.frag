// The lamplighter's colours by u: the body (u below 0.5) green, the arm orange; lit as Lit.frag.
varying vec2 vUV;
void main(void) {
    vec3 colour = vUV.x < 0.5 ? vec3(0.2, 0.45, 0.25) : vec3(0.95, 0.5, 0.1);
    gl_FragColor = vec4(colour * lightHere(), 1.0);
}
