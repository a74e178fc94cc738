// The publisher's resources in an installer and in the uninstaller it
// carries: the application's icon and its version information, which
// Explorer shows in the file's Properties. The wizard's pictures, the
// manifest and every other resource of the program stay as they are.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pack/pe_image.h"

namespace quill::pack {

// The version texts, UTF-8; "" for a field not given.
struct VersionInfo {
  std::string product_name;
  std::string company_name;
  std::string product_version;
  std::string file_version;
  std::string file_description;
  std::string legal_copyright;
};

// A field's key in setup.ini's [VersionInfo] section (its name in the
// version resource too) and its pack option.
struct VersionField {
  const char* key;
  const char* option;
  std::string VersionInfo::*text;
};
const std::vector<VersionField>& VersionFields();

// [VersionInfo] of setup.ini (GBK): its fields; a key that is no field's
// gives a warning.
VersionInfo ReadVersionSection(const std::string& setup_text, std::vector<std::string>& warnings);

// What the installer and what its uninstaller say of themselves: the fields
// given, the product name defaulting to the system name (UTF-8), each version
// to the other, and the description to "<product> 安装程序" or "<product>
// 卸载程序".
VersionInfo InstallerVersion(VersionInfo given, const std::string& system_name);
VersionInfo UninstallerVersion(const VersionInfo& installer);

// The four numbers of a version text ("2.1" is 2.1.0.0; text may follow the
// numbers, as in "2.1 beta"). Raises an error naming the field for a text
// that does not begin with a number or has a number beyond 65535.
std::array<uint16_t, 4> VersionNumbers(const std::string& text, const char* field);

// The version resource (VS_VERSIONINFO): the fixed numbers and the texts in
// one Chinese (PRC), UTF-16 string table.
std::string VersionResource(const VersionInfo& info);

// The images of an .ico file as an icon group: the group resource (its
// entries numbered from first_id) and one icon resource per image.
struct IconGroup {
  std::string group;
  std::vector<std::string> images;
};
// `name` (UTF-8) names the file in errors: one that is no icon, an image
// that is neither a bitmap nor PNG, an entry that points outside the file.
IconGroup ReadIcon(std::string_view ico, const std::string& name, uint16_t first_id);

// The program with the version resource replaced and, when `icon` names an
// .ico file, that icon as its first icon group. Returns the image (nothing
// behind its last section) without a checksum. `name` (GBK) names the program
// in errors.
std::string WithPublisherResources(std::string_view program, const PeHeaders& headers, const VersionInfo& version,
                                   const std::string& icon, const std::string& name);

}  // namespace quill::pack
