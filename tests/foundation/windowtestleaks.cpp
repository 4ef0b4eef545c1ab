// The font configuration library keeps parts of its configuration (read
// when the first window draws text) without a reference the leak checker
// can see; it is not the suite's memory. Weak, so that a test main that
// brings its own list takes precedence.
extern "C" __attribute__((weak)) const char *__lsan_default_suppressions()
{
  return "leak:libfontconfig.so\n";
}
