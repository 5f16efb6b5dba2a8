/*
 * Makes archives and folder trees for tests of unpacking and cleaning up, and helps check the
 * result. zip_bauen writes an archive, zip_feld_setzen then falsifies header fields in place,
 * tiefer_baum makes a tree of any depth asked for, and baum turns a tree into a comparable map.
 */
#include "hilfen/zip.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testhilfe {

std::string zip_bauen(const std::filesystem::path& pfad, const std::vector<ZipEintrag>& eintraege) {
  std::filesystem::remove(pfad);
  int fehler = 0;
  zip_t* z = zip_open(pfad.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &fehler);
  for (const auto& e : eintraege) {
    // libzip keeps a pointer to the contents and reads them only in zip_close, so eintraege must
    // stay unchanged until then; the 0 leaves the memory to its owner.
    zip_source_t* quelle = zip_source_buffer(z, e.inhalt.data(), e.inhalt.size(), 0);
    const zip_int64_t i = zip_file_add(z, e.name.c_str(), quelle, ZIP_FL_ENC_UTF_8);
    if (e.verweis) {
      // The Unix mode sits in the upper 16 bits: S_IFLNK | 0777 is 0xA1FF, stored as 0xA1FF0000.
      zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    } else if (e.modus != 0) {
      zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, (S_IFREG | e.modus) << 16);
    }
  }
  zip_close(z);
  std::ifstream ein(pfad, std::ios::binary);
  std::stringstream s;
  s << ein.rdbuf();
  return s.str();
}

void zip_feld_setzen(const std::filesystem::path& pfad, ZipFeld feld, std::uint32_t wert) {
  std::string bytes;
  {
    std::ifstream ein(pfad, std::ios::binary);
    std::stringstream s;
    s << ein.rdbuf();
    bytes = s.str();
  }
  const auto setzen = [&](std::size_t stelle) {
    // Zip fields are little-endian, so 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i) bytes[stelle + std::size_t(i)] = char((wert >> (8 * i)) & 0xff);
  };
  // Local header "PK\3\4": CRC at 14, size at 22; central entry "PK\1\2": CRC at 16, size at 24.
  const std::string lokal("PK\3\4", 4), zentral("PK\1\2", 4);
  for (auto p = bytes.find(lokal); p != std::string::npos; p = bytes.find(lokal, p + 4))
    setzen(p + (feld == ZipFeld::crc ? 14 : 22));
  for (auto p = bytes.find(zentral); p != std::string::npos; p = bytes.find(zentral, p + 4))
    setzen(p + (feld == ZipFeld::crc ? 16 : 24));
  std::ofstream(pfad, std::ios::binary | std::ios::trunc) << bytes;
}

void tiefer_baum(const std::filesystem::path& wurzel, int tiefe, const std::filesystem::path& draussen) {
  std::filesystem::create_directories(wurzel);
  // Each step works relative to an open folder, since the full path may outgrow PATH_MAX. The
  // parent is closed once its child is open, so depth costs no descriptors.
  int ordner = ::open(wurzel.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < tiefe && ordner >= 0; ++i) {
    ::mkdirat(ordner, "d", 0777);
    // True at levels 0, 100, 200: a depth of 250 gets three files.
    if (i % 100 == 0) {
      ::mkdirat(ordner, "neben", 0777);
      const int datei = ::openat(ordner, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0444);
      if (datei >= 0) ::close(datei);
    }
    const int unter = ::openat(ordner, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(ordner);
    ordner = unter;
  }
  if (ordner < 0 || ::symlinkat(draussen.c_str(), ordner, "raus") != 0) throw std::runtime_error("tiefer_baum");
  ::close(ordner);
}

DateiGrenze::DateiGrenze(unsigned long weich) {
  rlimit grenze{};
  ::getrlimit(RLIMIT_NOFILE, &grenze);
  alt_weich = grenze.rlim_cur;
  // Only the soft limit changes; with the hard one kept, an unprivileged process may raise it
  // again.
  grenze.rlim_cur = weich;
  ::setrlimit(RLIMIT_NOFILE, &grenze);
}

DateiGrenze::~DateiGrenze() {
  rlimit grenze{};
  ::getrlimit(RLIMIT_NOFILE, &grenze);
  grenze.rlim_cur = alt_weich;
  ::setrlimit(RLIMIT_NOFILE, &grenze);
}

std::map<std::string, std::string> baum(const std::filesystem::path& ordner) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> aus;
  for (const auto& e : fs::recursive_directory_iterator(ordner)) {
    // symlink_status does not follow, so a link to a folder shows as a link.
    const auto art = e.symlink_status().type();
    std::string text = "sonst";
    if (art == fs::file_type::directory) text = "ordner";
    if (art == fs::file_type::regular) text = "datei " + std::to_string(e.file_size());
    if (art == fs::file_type::symlink) text = "verweis → " + fs::read_symlink(e.path()).string();
    aus[e.path().lexically_relative(ordner).string()] = text;
  }
  return aus;
}

}  // namespace testhilfe
