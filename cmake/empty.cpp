// Keeps a library of the build valid while its folder is still empty.
