// What the command line gives the viewer: the simulation's host, the command and data ports,
// and the iso range and isovalue with which the isovalue slider starts. The command line is
// the viewer's only configuration.
#pragma once

#include <cstdio>

struct ViewerOptions {
  enum RangeMode { FollowData = 0, Fixed = 2 };
  static constexpr int HostNameSize = 128;  // 127 characters and the NUL

  ViewerOptions(int argc, char** argv);

  void setDefaults();
  void parse(int argc, char** argv);
  void print(FILE* stream) const;

  int commandPort;
  int dataPort;
  char hostname[HostNameSize];
  float isoMin;
  float isoMax;
  float isoValue;
  int rangeMode;
};
