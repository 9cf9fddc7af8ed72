// The rotated names of a log file; see RotationNames.h.
#include "common.lib/RotationNames.h"

#include "platform/files.h"
#include "standart/Format.h"

namespace zqn {

std::string TRotationNames::Ext() const { return WholeNameStem ? std::string() : platform::ExtractFileExt(FileName); }

std::string TRotationNames::NameOnly() const {
  return WholeNameStem ? FileName : platform::ChangeFileExt(FileName, "");
}

std::string TRotationNames::BakName() const { return FileName + ".bak"; }

std::string TRotationNames::Numbered(int32_t i) const {
  return NameOnly() + Format(".tx%d", i) + (Zip ? ".zip" : "");
}

std::string TRotationNames::Dated(const std::string& dateStr) const {
  return Format("%s.%s%s", NameOnly(), dateStr, Ext());
}

std::string TRotationNames::Dated(const std::string& dateStr, int32_t n) const {
  return Format("%s.%s_%d%s", NameOnly(), dateStr, n, Ext());
}

std::string TRotationNames::DayArchive(const std::string& dateStr) const {
  return Format("%s.%s%s.zip", NameOnly(), dateStr, Ext());
}

std::string TRotationNames::Mask() const {
  // Returned before the Zip step, so the bak pattern carries no .zip.
  if (ArchiveFiles == 0) return BakName();
  std::string r = NewNaming ? Format("%s.*%s", NameOnly(), Ext())
                            : NameOnly() + (ArchiveFiles > 99 ? ".tx???" : ArchiveFiles >= 10 ? ".tx??" : ".tx?");
  return Zip ? r + ".zip" : r;
}

std::string TRotationNames::Aside(uint32_t n) const {
  return platform::ExtractFilePath(FileName) + "~" + platform::ExtractFileName(FileName) + Format(".%u.del", n);
}

std::string TRotationNames::AsideMask() const {
  return platform::ExtractFilePath(FileName) + "~" + platform::ExtractFileName(FileName) + ".*.del";
}

}  // namespace zqn
