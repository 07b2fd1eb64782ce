#pragma once
// The GL types, constants and prototypes the GL classes use. Prototypes only serve to type the
// function table: no GL function is called or linked directly.

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
