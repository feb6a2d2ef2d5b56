// Built once with the include path of each front end's library: the build fails when the
// terminal's view (screen/) is reachable from a front end, however it was published to it.
#if __has_include("debugger/screen/screen.h")
#error "the terminal's view is on a front end's include path"
#endif
int main() { return 0; }
