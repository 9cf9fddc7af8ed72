// Two interface objects of one plug-in writing one log file through the exports: two cash
// stations whose parameter 0 names the same file, at level 2, fed at once from two host
// threads. Every line of both stays whole (no time stamp inside a line), and no notice of
// either is lost or overwritten.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/RegDLLc.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "testhost/PipelineFixture.h"
#include "testhost/TestHost.h"
#include "WholeFile.h"

using namespace zqn;

namespace {

// One cash station: its interface object and its customer display.
struct TStation {
  iQX5ClientInterface* client = nullptr;
  iQX5CustDispInterface* disp = nullptr;
};

TEST(SharedLog, TwoObjectsWritingOneLogKeepEveryLineWhole) {
  pipelinetest::TPlugin& plugin = pipelinetest::TPlugin::Test();
  ASSERT_NE(plugin.GetClient, nullptr) << platform::LastLoadErrorText();
  const std::string dir = platform::ExpandFileName(
      (std::filesystem::temp_directory_path() / ("zqn_shared_log_" + std::to_string(platform::ProcessId()))).string());
  std::filesystem::remove_all(dir);
  const std::string log = dir + platform::PathDelim + "titles.log";
  const int updates = 1500;
  {
    testhost::TTestHost host;
    host.StrOwnParams[0] = log;
    host.IntOwnParams[1] = 2;
    TStation stations[2];
    for (int s = 0; s < 2; ++s) {
      int32_t version = 25;
      ASSERT_EQ(plugin.GetClient(&version, &host, 7 + s, &stations[s].client), 0);
      ASSERT_NE(stations[s].client, nullptr);
      void* p = nullptr;
      ASSERT_EQ(stations[s].client->QueryInterface(&IID_iQX5CustDispInterface, &p), 0);
      stations[s].disp = static_cast<iQX5CustDispInterface*>(p);
    }
    // Station 0 shows situation 1, station 1 situation 3; the dish names make the logged
    // XML long enough for many flushes of both logs to overlap.
    std::vector<std::thread> tills;
    for (int s = 0; s < 2; ++s) {
      tills.emplace_back([&stations, s, updates] {
        for (int i = 0; i < updates; ++i) {
          const std::string xml = "<a Situation=\"" + std::to_string(s == 0 ? 1 : 3) + "\" n=\"" + std::to_string(i) +
                                  "\">\r\n<Dish name=\"" + std::string(200 + i % 300, static_cast<char>('a' + s)) +
                                  "\"/>\r\n</a>\r\n";
          std::u16string text = platform::Utf8ToUtf16(xml);
          stations[s].disp->CustDispUpdate(s == 0 ? 1 : 3, text.c_str());
        }
      });
    }
    for (auto& t : tills) t.join();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (host.Requests().size() < 2u * updates && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(host.Requests().size(), 2u * updates);
    for (TStation& s : stations) {
      s.disp->_Release();
      s.client->_Release();
    }
    if (plugin.DoneDll) plugin.DoneDll();
  }

  const std::string text = testfiles::ReadAll(log);
  std::filesystem::remove_all(dir);
  const std::regex stamp(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d:\d{3})");
  const std::regex notice(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d:\d{3} Queue \d+, Situation (\d+)\r)");
  int notices[2] = {0, 0};
  int torn = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, notice)) ++notices[m[1] == "1" ? 0 : 1];
    // A time stamp stands only at the start of a line.
    const std::string rest = line.size() > 1 ? line.substr(1) : std::string();
    if (std::regex_search(rest, stamp)) {
      if (++torn <= 3) ADD_FAILURE() << "a line torn apart: " << line.substr(0, 200);
    }
  }
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(notices[0], updates);
  EXPECT_EQ(notices[1], updates);
  EXPECT_TRUE(text.empty() || text.back() == '\n');
}

}  // namespace
