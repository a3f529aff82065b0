#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace korvelin::testing {

// A fresh directory under /tmp for one test, removed with everything in it when the object
// goes. Relative names are taken inside it; parent directories are made as needed.
class TempDir {
 public:
  TempDir() {
    // An 8.3 name (kv and six random characters), so DOS paths through it need no alias, whose
    // numbering would shift while other tests make and remove their own directories.
    std::string pattern = (std::filesystem::temp_directory_path() / "kvXXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("TempDir: mkdtemp failed");
    // Canonical, so tests can compare it with paths the system resolved (/tmp may be a link).
    root_ = std::filesystem::canonical(pattern);
  }
  ~TempDir() {
    std::error_code ec;
    // Directories a test made unreadable or unwritable would stop the removal.
    for (auto it = std::filesystem::recursive_directory_iterator(
             root_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
    }
    ::chmod(root_.c_str(), 0755);
    std::filesystem::remove_all(root_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return root_; }
  std::filesystem::path operator/(std::string_view relative) const { return root_ / relative; }

  // Writes a file with the given bytes and returns its full path.
  std::filesystem::path MakeFile(std::string_view relative, std::string_view content = {}) const {
    auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("TempDir: cannot write " + path.string());
    return path;
  }

  std::filesystem::path MakeDir(std::string_view relative) const {
    auto path = root_ / relative;
    std::filesystem::create_directories(path);
    return path;
  }

  // A symbolic link at `relative` pointing to `target` (absolute, or relative to the link).
  std::filesystem::path MakeSymlink(const std::filesystem::path& target,
                                    std::string_view relative) const {
    auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(target, path);
    return path;
  }

  // Sets the permission bits (e.g. 0444) of a file or directory inside.
  void SetMode(std::string_view relative, ::mode_t mode) const {
    auto path = root_ / relative;
    if (::chmod(path.c_str(), mode) != 0) {
      throw std::runtime_error("TempDir: chmod failed on " + path.string());
    }
  }

  // The whole content of a file inside, as bytes.
  std::string ReadFile(std::string_view relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    if (!in) throw std::runtime_error("TempDir: cannot read " + std::string(relative));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path root_;
};

}  // namespace korvelin::testing
