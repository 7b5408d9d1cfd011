// Minimiser chosen by a value: the options record of one minimiser.
#pragma once

#include <type_traits>
#include <variant>

#include "velkor_common/types.hpp"
#include "velkor_optim/neldermead.hpp"
#include "velkor_optim/objective.hpp"
#include "velkor_optim/quasinewton.hpp"

namespace velkor::optim {

// NelderMeadOptions -> nelder_mead, BfgsOptions -> bfgs, LbfgsOptions -> lbfgs.
using Method = std::variant<NelderMeadOptions, BfgsOptions, LbfgsOptions>;

// Calls the minimiser that method names with its options and returns its
// result unchanged (or lets its OptimError through).
template <ObjectiveFn Obj>
OptimResult minimize(const Obj& objective, const Vector& x0, const Method& method) {
  return std::visit(
      [&](const auto& options) -> OptimResult {
        using T = std::decay_t<decltype(options)>;
        if constexpr (std::is_same_v<T, NelderMeadOptions>) {
          return nelder_mead(objective, x0, options);
        } else if constexpr (std::is_same_v<T, BfgsOptions>) {
          return bfgs(objective, x0, options);
        } else {
          return lbfgs(objective, x0, options);
        }
      },
      method);
}

}  // namespace velkor::optim
