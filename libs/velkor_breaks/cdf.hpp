// Distribution function of Bai's (1997) break-date limit law.
#pragma once

namespace velkor::breaks {

// G(x) = P(argmax_s W(s) - |s|/2 <= x) for a two-sided Brownian motion W:
// Bai (1997), "Estimation of a change point in multiple regression models",
// Rev. Econ. Stat. 79(4), 551-563, p. 556. 0 below -200, 1 above 200,
// 1 - G(-x) for negative x; clamped to [0, 1].
double bai_argmax_cdf(double x);

}  // namespace velkor::breaks
