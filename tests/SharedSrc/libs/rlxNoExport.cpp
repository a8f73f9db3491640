// A shared library that loads but exports no CreateInterface.
extern "C" __attribute__((visibility("default"))) int RlxSomethingElse() {
  return 42;
}
