// Writes the fuzzer's seed corpus: kez texts of every format, whole, damaged and divided.
#include <filesystem>
#include <fstream>
#include <string>

#include "kez_text.h"

using namespace kez_test;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string dir = argv[1];
  std::filesystem::create_directories(dir);
  int n = 0;
  auto put = [&](char mode, const std::string& text) {
    std::ofstream(dir + "/seed" + std::to_string(n++), std::ios::binary) << mode << text;
  };
  for (auto format : {kez::format::BlockFormat::seven_bit, kez::format::BlockFormat::eight_bit,
                      kez::format::BlockFormat::shift_jis, kez::format::BlockFormat::non_kana,
                      kez::format::BlockFormat::old}) {
    KezOptions o;
    o.format = format;
    Bytes file = random_bytes(150, unsigned(n));
    auto lines = kez_volume_lines(file, o, 0);
    put(0, join(lines));
    put(1, "> " + join(lines, "\r\n> "));
    auto damaged = lines;
    damaged.erase(damaged.begin() + 5);
    put(2, join(damaged));
    o.volume_size = 100;
    put(4, join(kez_volumes(file, o)[1]));
  }
  return 0;
}
