// The simulation's event loop: one thread, non-blocking sockets and poll(). Commands are read
// whenever they arrive, also while a frame waits for a slow data reader; a new frame is
// computed only after the previous one has been handed to the kernel whole.
#pragma once

#include "SimOptions.h"

namespace surfsim {

// Runs until the frame limit is reached or SIGINT/SIGTERM arrives; returns the exit status
// (0 then, 1 when a port cannot be opened or a host not resolved).
//
// A peer that closes its connection does not end the run: the simulation reports it and waits
// for the next viewer on that port (or, with --connect, tries to reach the viewer again).
int runSimulation(const SimOptions& options);

}  // namespace surfsim
