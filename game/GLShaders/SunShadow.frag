// Put before "Lighting" in a draw style: the sun's light is shaded by the depth map of the sun's
// view, the texture channel "shadow0" (texture sets map it to the depth target "@rt2"), which the
// scene's shadow camera fills every frame.
#define SUN_SHADOW
