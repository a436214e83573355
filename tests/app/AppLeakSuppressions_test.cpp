// The font configuration library keeps its caches until the process ends; the leak checker
// is told so, and reports every other leak.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
