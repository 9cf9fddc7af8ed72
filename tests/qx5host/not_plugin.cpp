// A shared library that is not a plug-in: it has none of the exports.
extern "C" __attribute__((visibility("default"))) int QX5HostTestNotAPlugin() { return 0; }
