// A droplet: the spot "tA" times the particle's colour and the material colour.
uniform sampler2D tA;
uniform vec4 u_color;
varying vec2 vUV;
varying vec4 vColor;
void main(void) {
    gl_FragColor = texture2D(tA, vUV) * vColor * u_color;
}
