// surfsteer: shows the iso-surface that a running simulation streams on its data connection
// and steers the simulation's isovalue over its command connection.
#include <cstdio>

#include "CommandSender.h"
#include "DataReceiver.h"
#include "SurfaceUpdate.h"
#include "Viewer.h"
#include "ViewerOptions.h"
#include "ViewerState.h"

#include <FL/Fl.H>

int main(int argc, char** argv) {
  // Progress lines reach a log or a pipe as they happen, not when the viewer exits.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  ViewerOptions options(argc, argv);
  options.print(stdout);

  ViewerState& s = viewerState;
  takeOptions(s, options);

  // Both connect before any window exists; the data channel may wait here for the simulation.
  s.sender = new CommandSender(options.hostname, options.commandPort, false);
  s.receiver = new DataReceiver(options.hostname, options.dataPort);

  std::puts(s.receiver->isAlive() ? "Data Connection Succeeded!\n" : "Data Connection FAILED!");
  std::puts(s.sender->isAlive() ? "Command Connect Succeeded!\n" : "Command Connect FAILED!");

  buildPipeline(s);
  showControlPanel(s, argv);

  Fl::add_timeout(0.1, pollData);
  return Fl::run();
}
