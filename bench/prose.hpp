#pragma once
// Ordinary prose for the notes of the benchmarks, varied per note.
#include <string>

namespace bench {

// About `bytes` bytes of French words, different for each note number i.
inline std::string prose(int i, std::size_t bytes) {
  static const char* const kWords[] = {"dossier", "client",   "livraison", "semaine", "planning", "atelier",
                                       "réponse", "document", "question",  "rappel",  "équipe",   "mardi"};
  std::string out;
  unsigned x = static_cast<unsigned>(i) * 2654435761u + 1;
  while (out.size() < bytes) {
    x = x * 1103515245u + 12345u;
    out += kWords[(x >> 16) % std::size(kWords)];
    out += (x >> 8) % 11 == 0 ? ".\n" : " ";
  }
  return out;
}

}  // namespace bench
