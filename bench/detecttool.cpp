// Detection measured on real prose: the prose (UTF-8) is written in each
// encoding that detection tells apart, cut into pieces of 200 bytes to
// 64 KB that begin at a word, and each piece is read by the text decoder
// with no encoding named; and pieces of the UTF-8 with one stray byte or
// sequence that is not UTF-8 in them. Prints, one line each:
//   read ENCODING PIECES CORRECT [WRONG-AS:COUNT ...]
//   stray UTF-8 PIECES CORRECT [WRONG-AS:COUNT ...]  (those of over 1,000 characters)
//   time DETECT READ ICONV
// in seconds per MB: choosing among the 8-bit readings, reading a piece
// whole (detection and decoding), and, as the reference, iconv converting
// the same bytes (TCVN5712-1 to UTF-8).
// Usage: detecttool PROSE.txt PIECES [SEED]
//
// With --fixed, pieces of one size: the prose written in each encoding
// named, cut into pieces of SIZE bytes that begin at a word and end at one
// (the word that the SIZE-th byte is in ends the piece, as a file ends with
// its last word) and hold a byte outside ASCII (a piece of ASCII alone
// reads the same in every encoding), each read with no encoding named.
// Prints, one line each, the pieces read as their encoding, and those read
// as another whose text is the same all the same (VISCII's à and CP1258's,
// say):
//   fixed SIZE ENCODING PIECES CORRECT SAME-TEXT [WRONG-AS:COUNT ...]
// Usage: detecttool --fixed SIZE PIECES PROSE.txt ENCODING... [--seed N]
#include <iconv.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "text/decoder.h"
#include "text/detect.h"

namespace {

std::string Convert(const std::string& text, const char* to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::fprintf(stderr, "detecttool: iconv knows no %s\n", to);
    std::exit(1);
  }
  std::string out(text.size() * 4 + 16, '\0');
  char* ip = const_cast<char*>(text.data());
  std::size_t il = text.size();
  char* op = out.data();
  std::size_t ol = out.size();
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) {
    std::fprintf(stderr, "detecttool: the prose does not go into %s\n", to);
    std::exit(1);
  }
  iconv(cd, nullptr, nullptr, &op, &ol);
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

struct Piece {
  std::size_t at, size;
};

// Pieces of text (repeated to be long enough): sizes spread evenly on a
// log scale from 200 bytes to 64 KB, each beginning after a blank or a line
// end.
std::vector<Piece> Cut(const std::string& text, std::size_t count, std::mt19937_64& rng) {
  std::vector<Piece> pieces;
  std::uniform_real_distribution<double> size_log(std::log(200.0), std::log(65536.0));
  std::uniform_int_distribution<std::size_t> start(0, text.size() / 2);
  while (pieces.size() < count) {
    const auto size = static_cast<std::size_t>(std::exp(size_log(rng)));
    std::size_t at = start(rng);
    while (at < text.size() && text[at] != ' ' && text[at] != '\n') ++at;
    ++at;
    if (at + size > text.size()) continue;
    pieces.push_back({at, size});
  }
  return pieces;
}

// The characters of a UTF-8 piece that detection weighs: from its first
// byte outside ASCII, within the detection window.
std::size_t WeighedCharacters(const std::string& piece) {
  std::size_t from = 0;
  while (from < piece.size() && static_cast<unsigned char>(piece[from]) < 0x80) ++from;
  const std::size_t end = std::min(piece.size(), from + kopran::TextDecoder::kWindow);
  std::size_t characters = 0;
  for (std::size_t i = from; i < end; ++i) characters += (piece[i] & 0xC0) != 0x80;
  return characters;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

std::string ReadWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// What the decoder reads text[0..n) as in the encoding named ("auto": with
// none named), and the VISCII text it makes.
std::string ReadAs(const char* encoding, const char* text, std::size_t n, std::string& out) {
  kopran::TextDecoder decoder(encoding);
  out.clear();
  kopran::TextSink sink(out);
  decoder.Decode(reinterpret_cast<const unsigned char*>(text), n, sink);
  decoder.Finish(sink);
  return decoder.counts().read_as;
}

int Fixed(int argc, char** argv) {
  if (argc < 6) {
    std::fputs("usage: detecttool --fixed SIZE PIECES PROSE.txt ENCODING... [--seed N]\n", stderr);
    return 2;
  }
  const std::size_t size = std::strtoul(argv[2], nullptr, 10);
  const std::size_t count = std::strtoul(argv[3], nullptr, 10);
  const std::string prose = ReadWhole(argv[4]);
  std::uint64_t seed = 1;
  std::vector<const char*> encodings;
  for (int i = 5; i < argc; ++i) {
    if (std::string(argv[i]) == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
    else encodings.push_back(argv[i]);
  }
  if (prose.size() < 2 * size) {
    std::fprintf(stderr, "detecttool: %s is too short for pieces of %zu bytes\n", argv[4], size);
    return 1;
  }
  std::mt19937_64 rng(seed);
  for (const char* encoding : encodings) {
    const std::string text = Convert(prose, encoding);
    std::uniform_int_distribution<std::size_t> start(0, text.size() - size - 1);
    std::map<std::string, std::size_t> wrong;
    std::size_t pieces = 0, correct = 0, same = 0;
    std::string got, want;
    while (pieces < count) {
      std::size_t at = start(rng);
      while (at > 0 && text[at - 1] != ' ' && text[at - 1] != '\n') --at;
      const char* piece = text.data() + at;
      std::size_t n = std::min(size, text.size() - at);
      while (at + n < text.size() && text[at + n] != ' ' && text[at + n] != '\n') ++n;
      if (std::none_of(piece, piece + n, [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return b >= 0x80 || (b < 0x20 && !kopran::IsTextControl(b));
          }))
        continue;
      ++pieces;
      const std::string as = ReadAs("auto", piece, n, got);
      if (as == encoding) {
        ++correct;
        continue;
      }
      ReadAs(encoding, piece, n, want);
      same += got == want;
      ++wrong[as];
    }
    std::printf("fixed %zu %s %zu %zu %zu", size, encoding, pieces, correct, same);
    for (const auto& [as, k] : wrong) std::printf(" %s:%zu", as.c_str(), k);
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--fixed") return Fixed(argc, argv);
  if (argc < 3) {
    std::fputs("usage: detecttool PROSE.txt PIECES [SEED]\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string prose = buffer.str();
  if (prose.empty()) {
    std::fprintf(stderr, "detecttool: no prose in %s\n", argv[1]);
    return 1;
  }
  const std::size_t count = std::strtoul(argv[2], nullptr, 10);
  std::mt19937_64 rng(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
  std::string long_prose;
  while (long_prose.size() < 3 * 65536) long_prose += prose;

  const char* const encodings[] = {"VISCII", "TCVN5712-1", "CP1258", "UTF-8"};
  double detect_s = 0, detect_mb = 0, choose_s = 0;
  std::string tcvn;
  for (const char* encoding : encodings) {
    const std::string text =
        std::string(encoding) == "UTF-8" ? long_prose : Convert(long_prose, encoding);
    if (std::string(encoding) == "TCVN5712-1") tcvn = text;
    const std::vector<Piece> pieces = Cut(text, count, rng);
    std::map<std::string, std::size_t> wrong;
    std::size_t correct = 0;
    std::string out;
    for (const Piece& p : pieces) {
      kopran::TextDecoder decoder("auto");
      out.clear();
      const auto* s = reinterpret_cast<const unsigned char*>(text.data() + p.at);
      const auto t0 = std::chrono::steady_clock::now();
      kopran::TextSink sink(out);
      decoder.Decode(s, p.size, sink);
      decoder.Finish(sink);
      detect_s += Seconds(std::chrono::steady_clock::now() - t0);
      detect_mb += static_cast<double>(p.size) / 1e6;
      const auto t1 = std::chrono::steady_clock::now();
      kopran::ChooseEightBit(s, p.size);
      choose_s += Seconds(std::chrono::steady_clock::now() - t1);
      if (decoder.counts().read_as == encoding) ++correct;
      else ++wrong[decoder.counts().read_as];
    }
    std::printf("read %s %zu %zu", encoding, pieces.size(), correct);
    for (const auto& [as, n] : wrong) std::printf(" %s:%zu", as.c_str(), n);
    std::printf("\n");
  }
  // UTF-8 pieces with one stray byte or sequence that is not UTF-8 put
  // between two characters: those of more than 1,000 characters must
  // read as UTF-8 (with the stray as a malformed sequence).
  {
    static const char* const strays[] = {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xa9", "\x80"};
    const std::vector<Piece> pieces = Cut(long_prose, count, rng);
    std::size_t long_ones = 0, correct = 0;
    std::map<std::string, std::size_t> wrong;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      std::string piece = long_prose.substr(pieces[k].at, pieces[k].size);
      std::size_t at = std::uniform_int_distribution<std::size_t>(0, piece.size())(rng);
      while (at < piece.size() && (piece[at] & 0xC0) == 0x80) ++at;
      piece.insert(at, strays[k % 5]);
      if (WeighedCharacters(piece) <= 1000) continue;
      ++long_ones;
      kopran::TextDecoder decoder("auto");
      std::string text;
      kopran::TextSink sink(text);
      decoder.Decode(reinterpret_cast<const unsigned char*>(piece.data()), piece.size(), sink);
      decoder.Finish(sink);
      if (decoder.counts().read_as == "UTF-8" && decoder.counts().malformed > 0) ++correct;
      else ++wrong[decoder.counts().read_as];
    }
    std::printf("stray UTF-8 %zu %zu", long_ones, correct);
    for (const auto& [as, n] : wrong) std::printf(" %s:%zu", as.c_str(), n);
    std::printf("\n");
  }
  // The reference: iconv's own conversion of TCVN5712-1 text to UTF-8.
  double iconv_s = 0, iconv_mb = 0;
  iconv_t cd = iconv_open("UTF-8", "TCVN5712-1");
  std::string out(tcvn.size() * 4, '\0');
  for (int round = 0; round < 20; ++round) {
    char* ip = tcvn.data();
    std::size_t il = tcvn.size();
    char* op = out.data();
    std::size_t ol = out.size();
    const auto t0 = std::chrono::steady_clock::now();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &ip, &il, &op, &ol);
    iconv_s += Seconds(std::chrono::steady_clock::now() - t0);
    iconv_mb += static_cast<double>(tcvn.size()) / 1e6;
  }
  iconv_close(cd);
  std::printf("time %.6f %.6f %.6f\n", choose_s / detect_mb, detect_s / detect_mb,
              iconv_s / iconv_mb);
  return 0;
}
