// The video side out of reach through the plug-in's exports.
#include <gtest/gtest.h>
