// The stand-in host's own face: what tests, the simulated server, the fuzzers
// and the benchmarks use to build a world, drive the loaded plugin and read
// what the host saw. The plugin never includes this. One header a concern
// lies in simhost/sim/; this one brings them all.
#pragma once

#include "host/game.h"
#include "host/strings.h"
#include "simhost/sim/allocator.h"
#include "simhost/sim/api.h"
#include "simhost/sim/chat.h"
#include "simhost/sim/faults.h"
#include "simhost/sim/log.h"
#include "simhost/sim/modules.h"
#include "simhost/sim/record.h"
#include "simhost/sim/text.h"
#include "simhost/sim/world.h"
