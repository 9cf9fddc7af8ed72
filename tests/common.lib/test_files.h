// Helpers of the log-file tests: a scratch folder per test, whole-file reads and writes,
// and a file system that fails on request.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include <thread>

#include "WaitFor.h"
#include "WholeFile.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "standart/stdtypes.h"

namespace zqn {
namespace testing_files {

using testfiles::ReadAll;
using testwait::WaitFor;

inline void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

inline bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

inline std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : platform::RealFileSystem().ListMatching(dir + "/*")) names.push_back(e.Name);
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh folder under the system's temporary folder, removed with everything in it.
// Names below it are written with '/' and come back with the system's separator.
class TScratchDir {
 public:
  TScratchDir() {
    namespace fs = std::filesystem;
    static std::atomic<int> counter{0};
    const fs::path base = fs::temp_directory_path();
    std::error_code ec;
    for (int tries = 0; tries < 1000 && path_.empty(); ++tries) {
      const fs::path p =
          base / ("zqn_logs_" + std::to_string(platform::ProcessId()) + "_" + std::to_string(++counter));
      if (fs::create_directory(p, ec)) path_ = platform::ExpandFileName(p.string());
    }
    EXPECT_FALSE(path_.empty()) << "no scratch folder under " << base.string();
  }
  ~TScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    if (ec) std::fprintf(stderr, "cannot remove %s\n", path_.c_str());
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    std::string n = name;
    std::replace(n.begin(), n.end(), '/', platform::PathDelim);
    return path_ + platform::PathDelim + n;
  }

 private:
  std::string path_;
};

// The real file system, but failing on request. Knobs may be changed while writer threads
// use it.
class TFaultFileSystem : public platform::TFileSystemWrapper {
 public:
  TFaultFileSystem() : TFileSystemWrapper(platform::RealFileSystem()) {}
  // Creating or opening a file whose path matches fails (access denied).
  void FailOpen(std::function<bool(const std::string&)> pred) { std::lock_guard<std::mutex> g(m_); failOpen_ = std::move(pred); }
  // Moving a file whose source path matches fails (access denied).
  void FailRename(std::function<bool(const std::string&)> pred) { std::lock_guard<std::mutex> g(m_); failRename_ = std::move(pred); }
  // Bytes the disk still takes; -1 is no limit. Past it writes are short, then write 0 (disk full).
  void SetWriteBudget(int64_t bytes) { std::lock_guard<std::mutex> g(m_); budget_ = bytes; }
  // While closed, every file write waits.
  void SetGate(bool open) {
    { std::lock_guard<std::mutex> g(m_); gateOpen_ = open; }
    cv_.notify_all();
  }
  // Lets one file write through the closed gate.
  void PassOne() {
    { std::lock_guard<std::mutex> g(m_); ++passes_; }
    cv_.notify_all();
  }
  // Sizes of the file writes that were accepted (or partly accepted).
  std::vector<int32_t> Writes() { std::lock_guard<std::mutex> g(m_); return writes_; }
  int WritesWaiting() { std::lock_guard<std::mutex> g(m_); return waiting_; }

  platform::TFilePtr CreateShared(const std::string& path) override {
    if (Fails(failOpen_, path)) return nullptr;
    auto f = Target().CreateShared(path);
    return f ? platform::TFilePtr(new File(this, std::move(f))) : nullptr;
  }
  platform::TFilePtr OpenShared(const std::string& path) override {
    if (Fails(failOpen_, path)) return nullptr;
    auto f = Target().OpenShared(path);
    return f ? platform::TFilePtr(new File(this, std::move(f))) : nullptr;
  }
  bool RenameFile(const std::string& from, const std::string& to, bool replace) override {
    if (Fails(failRename_, from)) return false;
    return Target().RenameFile(from, to, replace);
  }

 private:
  bool Fails(const std::function<bool(const std::string&)>& pred, const std::string& path) {
    std::lock_guard<std::mutex> g(m_);
    if (pred && pred(path)) {
      platform::SetLastSystemError(platform::kErrAccessDenied);
      return true;
    }
    return false;
  }

  // How many of count bytes the disk takes now.
  int32_t Admit(int32_t count) {
    std::unique_lock<std::mutex> g(m_);
    ++waiting_;
    cv_.wait(g, [this] { return gateOpen_ || passes_ > 0; });
    if (!gateOpen_) --passes_;
    --waiting_;
    int32_t n = count;
    if (budget_ >= 0 && budget_ < n) n = static_cast<int32_t>(budget_);
    if (budget_ >= 0) budget_ -= n;
    if (n > 0) writes_.push_back(n);
    return n;
  }

  class File : public platform::TFile {
   public:
    File(TFaultFileSystem* fs, platform::TFilePtr f) : fs_(fs), f_(std::move(f)) {}
    int32_t Write(const void* b, int32_t count) override {
      int32_t n = fs_->Admit(count);
      if (n <= 0) {
        platform::SetLastSystemError(platform::kErrDiskFull);
        return 0;
      }
      return f_->Write(b, n);
    }
    int32_t Read(void* b, int32_t count) override { return f_->Read(b, count); }
    int64_t Size() override { return f_->Size(); }
    bool SeekTo(int64_t p) override { return f_->SeekTo(p); }
    bool SeekEnd() override { return f_->SeekEnd(); }

   private:
    TFaultFileSystem* fs_;
    platform::TFilePtr f_;
  };

  std::mutex m_;
  std::condition_variable cv_;
  std::function<bool(const std::string&)> failOpen_, failRename_;
  int64_t budget_ = -1;
  bool gateOpen_ = true;
  int passes_ = 0;
  int waiting_ = 0;
  std::vector<int32_t> writes_;
};

// The items of a ZIP archive in their stored order: name and content. Empty when the file
// is not an archive.
inline std::vector<std::pair<std::string, std::string>> ZipItems(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> items;
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!za) return items;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    if (!f || zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0) break;
    std::string data(static_cast<size_t>(st.size), '\0');
    zip_int64_t got = data.empty() ? 0 : zip_fread(f, &data[0], data.size());
    zip_fclose(f);
    if (got != static_cast<zip_int64_t>(data.size())) break;
    items.emplace_back(st.name, data);
  }
  zip_discard(za);
  return items;
}

// Writes a new archive with the given items.
inline void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& items) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  for (const auto& it : items) {
    zip_source_t* src = zip_source_buffer(za, it.second.data(), it.second.size(), 0);
    ASSERT_GE(zip_file_add(za, it.first.c_str(), src, ZIP_FL_ENC_UTF_8), 0);
  }
  ASSERT_EQ(zip_close(za), 0);
}

// Sets the last-write (and access) time of a file to a local date-time.
inline void SetLocalWriteTime(const std::string& path, const platform::TLocalTime& t) {
  const double stamp = static_cast<double>(platform::FromLocalTime(t));
  ASSERT_TRUE(platform::RealFileSystem().SetFileTimes(path, stamp, stamp, stamp));
}

inline int32_t Put(const TIntf<ITransportStream>& s, const std::string& text) {
  return s->Write(text.data(), static_cast<int32_t>(text.size()));
}

// Line i of writer t, with a pad of its own letter whose length varies from line to line.
inline std::string WriterLine(int t, int i) {
  return "<" + std::to_string(t) + ":" + std::to_string(i) + ":" +
         std::string(static_cast<size_t>(i % 50), static_cast<char>('a' + t)) + ">\n";
}

// `threads` threads at once, each writing its `lines` lines, one Write a line.
inline void WriteLinesFromThreads(const TIntf<ITransportStream>& f, int threads, int lines) {
  std::vector<std::thread> ts;
  for (int t = 0; t < threads; ++t) {
    ts.emplace_back([&f, t, lines] {
      for (int i = 0; i < lines; ++i) Put(f, WriterLine(t, i));
    });
  }
  for (auto& t : ts) t.join();
}

// text holds every line of every writer, each whole and each writer's in its order, each
// ending in eol (the line break of WriterLine replaced by it).
inline void ExpectWriterLines(const std::string& text, int threads, int lines, const std::string& eol = "\n") {
  std::vector<int> next(static_cast<size_t>(threads), 0);
  size_t from = 0;
  for (size_t end; (end = text.find(eol, from)) != std::string::npos; from = end + eol.size()) {
    const std::string line = text.substr(from, end - from);
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "<%d:%d:", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < threads) << line;
    EXPECT_EQ(i, next[static_cast<size_t>(t)]++) << line;
    EXPECT_EQ(line + "\n", WriterLine(t, i));
  }
  EXPECT_EQ(from, text.size()) << "a last line without its line break";
  EXPECT_EQ(next, std::vector<int>(static_cast<size_t>(threads), lines));
}

inline bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace testing_files
}  // namespace zqn
