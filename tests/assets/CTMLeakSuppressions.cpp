// libopenctm 1.0.3 loses a work buffer when an MG1 file ends early; the reader cannot free it.
// Leak checks of this test program skip that one allocation site of the library.

extern "C" const char* __lsan_default_suppressions() { return "leak:_ctmUncompressMesh_MG1\n"; }
