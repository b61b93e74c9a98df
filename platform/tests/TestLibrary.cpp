// The library that the loading tests find, load and call.
#ifdef _WIN32
#define QEL_TEST_EXPORT __declspec(dllexport)
#else
#define QEL_TEST_EXPORT __attribute__((visibility("default")))
#endif

extern "C" QEL_TEST_EXPORT int qelptest_add(int a, int b) {
    return a + b;
}
