// The version resource of each shipped module, read back as Windows shows it in the file's
// properties: the library's version in the fixed part and in the texts, the product name
// the host shows, and the file's own name.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace {

struct TModule {
  const char* Path;
  const char* FileName;
  DWORD FileType;
};

const TModule kModules[] = {
    {ZQN_PLUGIN_FILE, "ZQNVidT.dll", VFT_DLL},
    {ZQN_FAULTS32_FILE, "faults32.DLL", VFT_DLL},
    {ZQN_TOOL_FILE, "qx5host.exe", VFT_APP},
};

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::string Narrow(const wchar_t* s) {
  std::string r;
  for (; *s; ++s) r += static_cast<char>(*s < 128 ? *s : '?');
  return r;
}

class TVersionInfo {
 public:
  explicit TVersionInfo(const char* path) {
    DWORD ignored = 0;
    const std::wstring p = Wide(path);
    DWORD size = GetFileVersionInfoSizeW(p.c_str(), &ignored);
    if (size == 0) return;
    data_.resize(size);
    if (!GetFileVersionInfoW(p.c_str(), 0, size, data_.data())) data_.clear();
  }
  bool Present() const { return !data_.empty(); }

  const VS_FIXEDFILEINFO* Fixed() const {
    void* v = nullptr;
    UINT n = 0;
    if (!VerQueryValueW(data_.data(), L"\\", &v, &n) || n < sizeof(VS_FIXEDFILEINFO)) return nullptr;
    return static_cast<const VS_FIXEDFILEINFO*>(v);
  }

  // A text of the U.S. English Unicode block; "(none)" when the resource lacks it.
  std::string Text(const char* name) const {
    const std::wstring key = L"\\StringFileInfo\\040904B0\\" + Wide(name);
    void* v = nullptr;
    UINT n = 0;
    if (!VerQueryValueW(data_.data(), key.c_str(), &v, &n) || n == 0) return "(none)";
    return Narrow(static_cast<const wchar_t*>(v));
  }

 private:
  std::vector<char> data_;
};

}  // namespace

TEST(VersionResource, EveryShippedModuleCarriesTheLibraryVersionAndName) {
  const std::string version = std::to_string(ZQN_VERSION);
  for (const TModule& m : kModules) {
    SCOPED_TRACE(m.Path);
    TVersionInfo info(m.Path);
    ASSERT_TRUE(info.Present()) << "no version resource";
    const VS_FIXEDFILEINFO* f = info.Fixed();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(f->dwFileVersionMS, static_cast<DWORD>(ZQN_VERSION) << 16);
    EXPECT_EQ(f->dwFileVersionLS, 0u);
    EXPECT_EQ(f->dwProductVersionMS, static_cast<DWORD>(ZQN_VERSION) << 16);
    EXPECT_EQ(f->dwFileType, m.FileType);
    EXPECT_EQ(info.Text("FileVersion"), version);
    EXPECT_EQ(info.Text("ProductVersion"), version);
    EXPECT_EQ(info.Text("ProductName"), "ZQN Video Title Interface");
    EXPECT_EQ(info.Text("OriginalFilename"), m.FileName);
    EXPECT_NE(info.Text("FileDescription"), "(none)");
    EXPECT_NE(info.Text("CompanyName"), "(none)");
    EXPECT_EQ(info.Text("LegalCopyright").rfind("Copyright (C) ", 0), 0u) << info.Text("LegalCopyright");
  }
}
