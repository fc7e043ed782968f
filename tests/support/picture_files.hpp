#pragma once
// What the picture tests share: a folder of their own for the files they make, a file opened for
// reading, and a served PNG decoded back to its pixels.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "browser/png_image.hpp"

namespace qv::test {

struct PictureDir {
  std::filesystem::path path;
  explicit PictureDir(const std::string& prefix)
      : path(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~PictureDir() { std::filesystem::remove_all(path); }
  std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream(path / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path / name;
  }
};

struct ReadFd {
  int fd;
  explicit ReadFd(const std::filesystem::path& p) : fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ReadFd() { ::close(fd); }
  ReadFd(const ReadFd&) = delete;
  ReadFd& operator=(const ReadFd&) = delete;
};

inline browser::RgbaImage decoded_png(const std::string& body) {
  auto image = browser::decode_png_rgba(std::vector<std::uint8_t>(body.begin(), body.end()));
  EXPECT_TRUE(std::holds_alternative<browser::RgbaImage>(image)) << std::get<std::string>(image);
  return std::holds_alternative<browser::RgbaImage>(image) ? std::get<browser::RgbaImage>(image) : browser::RgbaImage{};
}

}  // namespace qv::test
