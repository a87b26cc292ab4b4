/*
 * Builds the viewer's pipeline and control panel once per test process from fixed command-line
 * arguments. For each test it connects a data receiver, and on request a command sender, to
 * loopback peers that the test drives. Tests write stream units built by namedArray, floatArray
 * and intArray to the data peer, run the poll callback once through deliver or pollOnce, and read
 * what it printed. Commands come back from the command peer as 192-byte records. SetUp resets the
 * shared viewer state that tests change, and TearDown removes the poll timer before deleting the
 * receiver and sender.
 */
#include "ViewerFixture.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "CommandSender.h"
#include "DataReceiver.h"
#include "Fl_vtk_Window.h"
#include "RawTCPport.h"
#include "SurfaceUpdate.h"
#include "Viewer.h"
#include "ViewerOptions.h"
#include "ViewerState.h"

#include <FL/Fl.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/Fl_Window.H>

namespace viewertest {

namespace {

// Appends the low `bytes` bytes of value, most significant first: value 0x0102 with bytes 4
// appends 00 00 01 02.
void putBigEndian(std::vector<unsigned char>& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

}  // namespace

// Lays a unit out as an 8-byte count, a 4-byte type code, a 64-byte name field and then the
// payload as given, so the header is 76 bytes; the count is not checked against the payload.
std::vector<unsigned char> namedArray(const std::string& name, int32_t typeCode, int64_t count,
                                      const std::vector<unsigned char>& payload) {
  std::vector<unsigned char> out;
  putBigEndian(out, static_cast<uint64_t>(count), 8);
  putBigEndian(out, static_cast<uint32_t>(typeCode), 4);
  // The field is zero-filled and takes at most 63 characters, so the name always keeps a
  // terminating zero inside the field.
  unsigned char field[64] = {};
  std::memcpy(field, name.data(), std::min<size_t>(name.size(), 63));
  out.insert(out.end(), field, field + 64);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::vector<unsigned char> floatArray(const std::string& name, const std::vector<float>& values) {
  std::vector<unsigned char> payload;
  for (float f : values) {
    uint32_t bits;
    // Copies the float's bit pattern into an integer so that it can be shifted out byte by byte.
    std::memcpy(&bits, &f, 4);
    putBigEndian(payload, bits, 4);
  }
  // The count is the number of floats, not of bytes: three values give 12 payload bytes and an
  // 88-byte unit.
  return namedArray(name, 4, static_cast<int64_t>(values.size()), payload);
}

std::vector<unsigned char> intArray(const std::string& name, const std::vector<int32_t>& values) {
  std::vector<unsigned char> payload;
  // Negative values go out in two's complement through the cast.
  for (int32_t v : values) putBigEndian(payload, static_cast<uint32_t>(v), 4);
  return namedArray(name, 2, static_cast<int64_t>(values.size()), payload);
}

Fl_Window* ViewerTest::panel = nullptr;
StartUp ViewerTest::startUp;

void ViewerTest::SetUpTestSuite() {
  // The panel and view are built once and kept for every later test.
  if (panel) return;
  // Static, so argv and its strings stay valid after this function returns.
  static char program[] = "surfsteer-test", range[] = "-r", limits[] = "2:5", value[] = "-v",
              three[] = "3";
  static char* argv[] = {program, range, limits, value, three, nullptr};

  // The start-up steps of main that concern the panel, without the channels.
  ViewerOptions options(5, argv);
  takeOptions(viewerState, options);
  buildPipeline(viewerState);
  panel = showControlPanel(viewerState, argv);
  const ViewerState& s = viewerState;
  // Records the slider and state before any SetUp overwrites them; aggregate order puts minimum()
  // in top and maximum() in bottom.
  startUp = {isoSlider->minimum(), isoSlider->maximum(), isoSlider->value(), s.isoMin, s.isoMax,
             s.isoValue, s.rangeState};
  // Let the first draw attach the render window to the view.
  testsupport::waitUntil([] { return viewerState.view->valid() != 0; }, std::chrono::seconds(10),
                         [] { Fl::wait(0.05); });
}

void ViewerTest::SetUp() {
  ViewerState& s = viewerState;
  testsupport::CaptureOutput quiet;  // the ports' own trace lines
  // The client connects first, and acceptOne then takes that connection from the listener.
  auto* client = new RawTCPclient("127.0.0.1", dataListener.port());
  dataPeer = dataListener.acceptOne();
  // On failure this returns from SetUp, and the test body is not run.
  ASSERT_GE(dataPeer, 0);
  s.receiver = new DataReceiver(client);
  // Tests that send no commands run with no sender; connectCommandPeer attaches one.
  s.sender = nullptr;
  s.isoMin = -1;
  s.isoMax = 1;
  s.isoValue = 0;
  s.rangeState = ViewerState::NoDataYet;
  s.commandCountdown = 0;
  s.valueChanged = 0;
  s.pointCount = 0;
  s.triangleCount = 0;
  // The larger bound goes in as the slider's minimum, which is the order the start-up record reads
  // as top and bottom.
  isoSlider->range(s.isoMax, s.isoMin);
  isoSlider->value(s.isoValue);
}

void ViewerTest::connectCommandPeer() {
  testsupport::CaptureOutput quiet;
  auto* client = new RawTCPclient("127.0.0.1", commandListener.port());
  commandPeer = commandListener.acceptOne();
  viewerState.sender = new CommandSender(client);
}

void ViewerTest::TearDown() {
  ViewerState& s = viewerState;
  // Drops any pending pollData timeout before the receiver and sender are deleted below.
  Fl::remove_timeout(pollData);
  {
    // The ports' destructors may print trace lines, and the capture keeps them out of the test
    // output.
    testsupport::CaptureOutput quiet;
    delete s.receiver;
    s.receiver = nullptr;
    delete s.sender;
    s.sender = nullptr;
  }
  delete[] reinterpret_cast<char*>(s.vertices);
  // Cleared so that the next test starts without a vertex buffer.
  s.vertices = nullptr;
  // Each peer is closed only when SetUp or connectCommandPeer opened it.
  if (dataPeer >= 0) close(dataPeer);
  if (commandPeer >= 0) close(commandPeer);
}

std::string ViewerTest::pollOnce() {
  testsupport::CaptureOutput capture;
  pollData(nullptr);
  return capture.out();
}

std::string ViewerTest::deliver(const std::vector<unsigned char>& bytes) {
  // The bytes are written before polling so they are in the socket when pollData reads; a failed
  // write is reported, but the poll still runs.
  EXPECT_TRUE(testsupport::writeAll(dataPeer, bytes.data(), bytes.size()));
  return pollOnce();
}

std::string ViewerTest::releaseIsoSlider(double value) {
  isoSlider->value(value);
  testsupport::CaptureOutput capture;
  isoSlider->do_callback();
  return capture.out();
}

std::vector<std::vector<unsigned char>> ViewerTest::commandsReceived(size_t expected) {
  std::vector<std::vector<unsigned char>> records;
  // Waits at most 2000 ms for expected × 192 bytes and keeps only whole records, so 300 bytes with
  // expected 2 give one record.
  auto bytes = testsupport::readExactly(commandPeer, expected * 192, 2000);
  for (size_t i = 0; i + 192 <= bytes.size(); i += 192)
    records.emplace_back(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i + 192));
  return records;
}

}  // namespace viewertest
