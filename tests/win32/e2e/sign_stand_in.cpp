// Stands in for a signing tool where no real one runs (Wine does not wait
// for a Linux program that a Windows program starts): copies IN to OUT with
// an Authenticode-shaped certificate table behind it, as signing tools lay
// one out. The signature is no real one; the tests check what quill.exe
// makes of the command's work.
//
//   sign_stand_in.exe sign|fail IN OUT
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

bool ReadAll(const wchar_t* path, std::vector<unsigned char>& bytes) {
  FILE* f = _wfopen(path, L"rb");
  if (!f) return false;
  unsigned char buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  return true;
}

void Put32(std::vector<unsigned char>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  if (lstrcmpW(argv[1], L"fail") == 0) return 3;
  std::vector<unsigned char> file;
  if (!ReadAll(argv[2], file) || file.size() < 0x200) return 4;
  const uint32_t pe = file[0x3C] | file[0x3D] << 8 | file[0x3E] << 16 | file[0x3F] << 24;
  const bool plus = file[pe + 24] == 0x0B && file[pe + 25] == 0x02;
  const size_t directory = pe + 24 + (plus ? 112 : 96) + 8 * 4;
  file.resize((file.size() + 7) / 8 * 8, 0);
  const uint32_t at = static_cast<uint32_t>(file.size());
  std::vector<unsigned char> certificate(256, 0x5A);
  Put32(certificate, 0, static_cast<uint32_t>(certificate.size()));
  certificate[4] = 0x00, certificate[5] = 0x02, certificate[6] = 0x02, certificate[7] = 0x00;
  file.insert(file.end(), certificate.begin(), certificate.end());
  Put32(file, directory, at);
  Put32(file, directory + 4, static_cast<uint32_t>(certificate.size()));
  FILE* out = _wfopen(argv[3], L"wb");
  if (!out || fwrite(file.data(), 1, file.size(), out) != file.size()) return 5;
  return fclose(out) == 0 ? 0 : 5;
}
