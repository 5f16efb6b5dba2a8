#include "hilfen/zip.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <fstream>
#include <sstream>

namespace testhilfe {

std::string zip_bauen(const std::filesystem::path& pfad, const std::vector<ZipEintrag>& eintraege) {
  std::filesystem::remove(pfad);
  int fehler = 0;
  zip_t* z = zip_open(pfad.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &fehler);
  for (const auto& e : eintraege) {
    zip_source_t* quelle = zip_source_buffer(z, e.inhalt.data(), e.inhalt.size(), 0);
    const zip_int64_t i = zip_file_add(z, e.name.c_str(), quelle, ZIP_FL_ENC_UTF_8);
    if (e.verweis) {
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

std::map<std::string, std::string> baum(const std::filesystem::path& ordner) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> aus;
  for (const auto& e : fs::recursive_directory_iterator(ordner)) {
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
