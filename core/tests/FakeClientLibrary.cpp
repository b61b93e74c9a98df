// The library the fake driver's session loads in place of a database client.
#ifdef _WIN32
#define QEL_FAKE_EXPORT __declspec(dllexport)
#else
#define QEL_FAKE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" QEL_FAKE_EXPORT int qelcoretest_version() {
    return 7;
}
