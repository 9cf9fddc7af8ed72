// Declarations shared by the error library's sources: how an entry point is exported,
// and the calling conventions of the library's contract (Faults32Intf.h) that each entry
// point keeps.
#pragma once

#include "standart/Faults32Intf.h"

#define FAULTS32_EXPORT extern "C" __attribute__((visibility("default")))

// ProcessFormatErrorRec has two stack arguments; on 32-bit they are declared in reverse
// order, as in the binding's table.
#if ZQN_32BIT
#define FAULTS32_FORMAT_ARGS int32_t ArgsHigh, const zqn::TVarRec* Args
#else
#define FAULTS32_FORMAT_ARGS const zqn::TVarRec* Args, int32_t ArgsHigh
#endif
