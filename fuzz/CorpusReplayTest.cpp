// Replays every input of the fuzz corpus (fuzz/corpus) through the same harness as the fuzzer,
// so each seed and each past finding stays a test of the ordinary build. The list is read when
// the tests are listed, so a file added to the corpus becomes a test without a rebuild.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "StreamHarness.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> corpusFiles() {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(SURFSTEER_CORPUS_DIR))
    if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> readFile(const std::string& name) {
  std::ifstream in(fs::path(SURFSTEER_CORPUS_DIR) / name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Corpus : public ::testing::TestWithParam<std::string> {};

TEST(CorpusDirectory, HoldsTheSeeds) {
  EXPECT_FALSE(corpusFiles().empty()) << SURFSTEER_CORPUS_DIR;
}

TEST_P(Corpus, ReceivedAndTurnedIntoTheSurfaceAsTheStreamSays) {
  std::vector<uint8_t> input = readFile(GetParam());
  std::vector<std::string> failures;
  {
    // The receiver and the viewer print their own lines; they are not what is tested here.
    testsupport::CaptureOutput quiet;
    failures = streamfuzz::runInput(input.data(), input.size());
  }
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

INSTANTIATE_TEST_SUITE_P(Inputs, Corpus, ::testing::ValuesIn(corpusFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
