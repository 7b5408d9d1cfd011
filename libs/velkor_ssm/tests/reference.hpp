// Reader of the reference_values.txt fixtures (written by make_fixture.py).
#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "velkor_common/types.hpp"

namespace velkor::ssm::testing {

// name -> matrix; each line is `name rows cols values...` in row-major order
// ("nan" allowed). path is relative to the source tree.
inline std::map<std::string, Matrix> reference(const char* path = "libs/velkor_ssm/tests/reference_values.txt") {
  std::ifstream in(std::string(VELKOR_SOURCE_DIR) + "/" + path);
  std::map<std::string, Matrix> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string name, token;
    Index rows = 0, cols = 0;
    s >> name >> rows >> cols;
    Matrix m(rows, cols);
    for (Index i = 0; i < rows; ++i)
      for (Index j = 0; j < cols; ++j) {
        s >> token;
        m(i, j) = std::strtod(token.c_str(), nullptr);
      }
    out[name] = m;
  }
  return out;
}

}  // namespace velkor::ssm::testing
