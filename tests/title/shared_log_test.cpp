// Two interface objects of one plug-in writing one log file through the exports.
#include <gtest/gtest.h>
