/*
 * Computes the range of each impulse response over all unit directions q that satisfy a set of
 * sign restrictions, and summarises those ranges across posterior draws. Each restriction becomes
 * a unit row r with the condition r·q ≥ -1e-9, and each response becomes a gradient g whose value
 * is g·q. The range is searched over candidate directions: ±g/|g|, and ±d/|d| where d is g with
 * its components along the span of a row subset removed; a separate check asks whether some
 * feasible direction gives zero. SubsetBases builds the Gram-Schmidt bases of every row subset
 * once per row set, and for_each_candidate_pair and bounds_batch reuse them for every gradient.
 * robust_svar_bounds drives the whole computation: for each draw it factors the covariance, forms
 * all gradients, builds rows and bases for each restricted shock, probes emptiness with one
 * response, runs the batched bounds in chunks and files each nonempty range under its cell.
 */
#include "velkor_ident/robust_bounds.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "velkor_bayes/error.hpp"
#include "velkor_ident/error.hpp"
#include "velkor_ident/summary.hpp"
#include "velkor_linalg/error.hpp"
#include "velkor_linalg/hygiene.hpp"
#include "velkor_rng/error.hpp"
#include "velkor_rng/stream.hpp"

namespace velkor::ident {
namespace {

// Norm threshold below which a vector counts as zero. Such a vector is dropped from a basis,
// skipped as a candidate or ignored as a restriction row.
constexpr double kTiny = 1e-12;
// Tolerance for a row product: r·q ≥ -1e-9 counts as satisfied, so directions that lie on a
// restriction boundary up to rounding stay feasible.
constexpr double kFeasible = -1e-9;
// Fills every summary of a cell that has no values.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A plain index-order loop, so every dot product and norm in this file sums its terms in the same
// fixed order.
double dot(const double* a, const double* b, std::size_t n) {
  double s = 0.0;
  for (std::size_t k = 0; k < n; ++k) s += a[k] * b[k];
  return s;
}

double norm(const double* a, std::size_t n) { return std::sqrt(dot(a, a, n)); }

// Vectors of length n stored back to back.
struct Flat {
  // Length of each stored vector; data holds size() * n doubles.
  std::size_t n = 0;
  std::vector<double> data;
  // Number of stored vectors. The n == 0 case returns 0 rather than dividing by zero.
  std::size_t size() const { return n == 0 ? 0 : data.size() / n; }
  const double* at(std::size_t k) const { return data.data() + k * n; }
  // Sets the dimension for the vectors pushed next and empties the data; std::vector::clear keeps
  // the capacity for reuse.
  void clear(std::size_t dim) {
    n = dim;
    data.clear();
  }
};

// Gram-Schmidt of one list of vectors appended to out (n each).
void gram_schmidt_into(const double* const* vs, std::size_t count, std::size_t n, std::vector<double>& out,
                       std::vector<double>& v) {
  // Only vectors appended by this call are projected against; entries already in out before the
  // call are left out of the reduction.
  const std::size_t first = out.size();
  v.resize(n);
  for (std::size_t c = 0; c < count; ++c) {
    std::copy(vs[c], vs[c] + n, v.begin());
    // Modified Gram-Schmidt: each coefficient is taken against the partly reduced v, not against
    // the original input.
    for (std::size_t b = first; b < out.size(); b += n) {
      const double coef = dot(out.data() + b, v.data(), n);
      for (std::size_t k = 0; k < n; ++k) v[k] -= coef * out[b + k];
    }
    const double nv = norm(v.data(), n);
    // A remainder with norm at or below 1e-12 is dropped, so out can gain fewer than count
    // vectors.
    if (nv > kTiny)
      for (std::size_t k = 0; k < n; ++k) out.push_back(v[k] / nv);
  }
}

// Sentinel for "no prefix" in parent and "no added vector" in added.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The orthonormal bases of every row subset of sizes 1..min(n - 1, m), in
// the enumeration order of the candidates; independent of the response. The
// Gram-Schmidt basis of a subset is that of its prefix (the subset without
// its last row) plus at most one vector, so each subset stores its prefix
// and the vector its last row adds (none when that row is dependent).
struct SubsetBases {
  std::size_t n = 0;
  // Parents always come from the previous size level, so they precede their children in the list.
  std::vector<std::size_t> parent;  // prefix subset, kNone for single rows
  std::vector<std::size_t> added;   // offset into vecs, or kNone
  // For example, with m = 3 rows and n = 4, umax = 3 and the subset counts per size are 3, 3 and
  // 1, giving level = {0, 3, 6, 7}.
  std::vector<std::size_t> level;   // first subset of each size, then the end
  // Unit vectors back to back, n doubles each; added holds offsets into this array.
  std::vector<double> vecs;
  std::vector<double> v;
  // Scratch state: idx is the current subset, chain collects the basis offsets of the ancestors,
  // and prev_combos and combos hold the flattened index lists of the previous and current sizes.
  std::vector<std::size_t> idx, chain, prev_combos, combos;

  std::size_t count() const { return parent.size(); }

  // Rebuilds everything from rows, so the result depends only on the rows and not on any response.
  void build(const Flat& rows) {
    n = rows.n;
    const std::size_t m = rows.size();
    parent.clear();
    added.clear();
    vecs.clear();
    level.assign(1, 0);
    // With n ≤ 1 there are no subsets: level stays {0} and count() is 0.
    if (n <= 1) return;
    // A subset has at most n - 1 rows; a basis of n independent rows would span the whole space
    // and leave d = 0 for every w.
    const std::size_t umax = std::min(n - 1, m);
    v.resize(n);
    std::size_t prev_first = 0;  // index of the first subset of size u - 1
    prev_combos.clear();
    for (std::size_t u = 1; u <= umax; ++u) {
      const std::size_t first = parent.size();
      combos.clear();
      idx.resize(u);
      for (std::size_t k = 0; k < u; ++k) idx[k] = k;
      // The prefixes of successive u-subsets in lexicographic order are nondecreasing, so p only
      // moves forward. With m = 3 and u = 2, the subsets {0,1}, {0,2}, {1,2} have prefixes {0},
      // {0}, {1} at p = 0, 0, 1.
      std::size_t p = 0;  // the prefix's position among the subsets of size u - 1
      for (;;) {
        std::size_t par = kNone;
        if (u > 1) {
          // Prefixes come in lexicographic order: advance to this one.
          while (!std::equal(idx.begin(), idx.begin() + static_cast<std::ptrdiff_t>(u - 1),
                             prev_combos.begin() + static_cast<std::ptrdiff_t>(p * (u - 1))))
            ++p;
          // Previous-level subsets occupy indices prev_first onward in the same order as
          // prev_combos.
          par = prev_first + p;
        }
        combos.insert(combos.end(), idx.begin(), idx.end());
        // Reduce the last row against the prefix's basis, first vector first.
        chain.clear();
        // Walks the parent links from the prefix back to its single-row root, collecting the
        // vector each ancestor added.
        for (std::size_t a = par; a != kNone; a = parent[a])
          if (added[a] != kNone) chain.push_back(added[a]);
        const double* row = rows.at(idx[u - 1]);
        std::copy(row, row + n, v.begin());
        // Reverse order projects against the vectors in the order they were created, which matches
        // Gram-Schmidt over the subset's rows in their listed order.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
          const double* bv = vecs.data() + *it;
          const double coef = dot(bv, v.data(), n);
          for (std::size_t k = 0; k < n; ++k) v[k] -= coef * bv[k];
        }
        const double nv = norm(v.data(), n);
        parent.push_back(par);
        // When the last row is dependent on the prefix, the subset adds no vector and its basis
        // equals the prefix's basis.
        if (nv > kTiny) {
          added.push_back(vecs.size());
          for (std::size_t k = 0; k < n; ++k) vecs.push_back(v[k] / nv);
        } else {
          added.push_back(kNone);
        }
        // Next u-subset in lexicographic order.
        std::size_t k = u;
        while (k > 0 && idx[k - 1] == m - u + (k - 1)) --k;
        // k == 0 means every position is at its maximum m - u + k, so this size is exhausted. With
        // m = 4 and u = 2, {0,3} advances to {1,2}.
        if (k == 0) break;
        ++idx[k - 1];
        for (std::size_t r = k; r < u; ++r) idx[r] = idx[r - 1] + 1;
      }
      prev_first = first;
      prev_combos.swap(combos);
      // Records the end of this size's block, which is also the start of the next.
      level.push_back(parent.size());
    }
  }
};

// Calls f(q) on w/|w| and then on each subset's unit direction d/|d| in order
// until f returns true; -q is the other candidate of each pair. d is w less
// its components along the subset's basis, formed from the prefix's d.
template <class F>
bool for_each_candidate_pair(const double* w, std::size_t n, const SubsetBases& bases, std::vector<double>& q,
                             std::vector<double>& dd, F&& f) {
  q.resize(n);
  const double nw = norm(w, n);
  // When w is zero the ±w candidate is skipped and only subset directions are tried.
  if (nw > kTiny) {
    for (std::size_t k = 0; k < n; ++k) q[k] = w[k] / nw;
    if (f(q.data())) return true;
  }
  const std::size_t count = bases.count();
  // Keeps d for every subset, because a parent can sit anywhere in the previous level.
  dd.resize(count * n);
  for (std::size_t s = 0; s < count; ++s) {
    double* d = dd.data() + s * n;
    // Parents precede their children, so the prefix's d is already computed when a subset reads
    // it.
    const double* from = bases.parent[s] == kNone ? w : dd.data() + bases.parent[s] * n;
    std::copy(from, from + n, d);
    if (bases.added[s] != kNone) {
      const double* bv = bases.vecs.data() + bases.added[s];
      // The coefficient is taken against w rather than the prefix's d. The added vector is
      // orthogonal to the prefix basis, so both give the same value up to rounding.
      const double coef = dot(bv, w, n);
      for (std::size_t k = 0; k < n; ++k) d[k] -= coef * bv[k];
    }
    const double nd = norm(d, n);
    // A d near zero means w lies in the subset's span, and that subset yields no candidate.
    if (!(nd > kTiny)) continue;
    for (std::size_t k = 0; k < n; ++k) q[k] = d[k] / nd;
    if (f(q.data())) return true;
  }
  return false;
}

// Whether q and -q meet every row (r.q >= -1e-9; a NaN product fails).
std::pair<bool, bool> feasible_pair(const Flat& rows, const double* q) {
  bool plus = true, minus = true;
  // The loop stops as soon as both signs have failed some row.
  for (std::size_t r = 0; r < rows.size() && (plus || minus); ++r) {
    const double s = dot(rows.at(r), q, rows.n);
    plus = plus && s >= kFeasible;
    minus = minus && -s >= kFeasible;
  }
  return {plus, minus};
}

// Deterministic pseudo-random vector with entries in [-0.5, 0.5). It is seeded only by n through
// an xorshift sequence, so region checks in a given dimension always probe with the same
// direction.
std::vector<double> perturbation(std::size_t n) {
  std::uint64_t x = (static_cast<std::uint64_t>(n) * 0xD1B54A32D192ED03ULL) ^ 0x9E3779B97F4A7C15ULL;
  std::vector<double> w(n);
  for (std::size_t k = 0; k < n; ++k) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The top 53 bits scaled by 2^-53 give a value in [0, 1), which is then centred by subtracting
    // 0.5.
    w[k] = static_cast<double>(x >> 11) * 0x1.0p-53 - 0.5;
  }
  return w;
}

// Buffers of the bound enumeration, kept across calls of one computation.
struct BoundsWork {
  std::vector<double> q, dd;
  // Cache indexed by dimension; entry n is built on first use.
  std::vector<std::vector<double>> perturbations;  // by dimension
  // Zero check: the gradient's basis, its complement and the rows there.
  std::vector<double> gh, v, gb, comp;
  Flat coords;
  SubsetBases coord_bases;

  // Grows the cache to index n and fills entry n the first time it is requested. For n = 0 the
  // empty vector already has the right size.
  const std::vector<double>& perturbation_of(std::size_t n) {
    if (perturbations.size() <= n) perturbations.resize(n + 1);
    std::vector<double>& w = perturbations[n];
    if (w.size() != n) w = perturbation(n);
    return w;
  }
};

// The region counts as nonempty when any candidate built from the fixed perturbation, as +q or -q,
// satisfies every row. A generic w is used because it avoids the special alignments a gradient
// could have.
bool region_nonempty_with(const Flat& rows, const SubsetBases& bases, std::size_t n, BoundsWork& work) {
  // With n = 0 there is no unit direction at all.
  if (n == 0) return false;
  // With no rows, every unit direction is feasible.
  if (rows.size() == 0) return true;
  const std::vector<double>& w = work.perturbation_of(n);
  return for_each_candidate_pair(w.data(), n, bases, work.q, work.dd, [&](const double* c) {
    const auto [plus, minus] = feasible_pair(rows, c);
    return plus || minus;
  });
}

bool region_nonempty_flat(const Flat& rows, std::size_t n, BoundsWork& work) {
  SubsetBases bases;
  // bases stays empty when there are no rows or n is 0, which the two early returns in
  // region_nonempty_with handle.
  if (n > 0 && rows.size() > 0) bases.build(rows);
  return region_nonempty_with(rows, bases, n, work);
}

// Decides whether some feasible unit q has g·q = 0. The check restricts q to the orthogonal
// complement of g, rewrites each row in coordinates of that complement, and then asks whether the
// resulting region is nonempty.
bool zero_achievable_flat(const double* g, const Flat& rows, std::size_t n, BoundsWork& work) {
  const double ng = norm(g, n);
  std::vector<double>&gh = work.gh, &v = work.v, &gb = work.gb, &comp = work.comp;
  gh.resize(n);
  v.resize(n);
  gb.clear();
  comp.clear();
  // Callers reach this only with |g| > 1e-12.
  for (std::size_t k = 0; k < n; ++k) gh[k] = g[k] / ng;
  const double* p = gh.data();
  gram_schmidt_into(&p, 1, n, gb, v);
  // Builds a basis of the complement by reducing each unit vector e_a against gh and the accepted
  // vectors, keeping remainders above 1e-9. For n = 2 and g = (1, 0), e_0 vanishes and comp = {(0,
  // 1)}.
  for (std::size_t a = 0; a < n; ++a) {
    std::fill(v.begin(), v.end(), 0.0);
    v[a] = 1.0;
    for (std::size_t b = 0; b < gb.size(); b += n) {
      const double c = dot(gb.data() + b, v.data(), n);
      for (std::size_t k = 0; k < n; ++k) v[k] -= c * gb[b + k];
    }
    for (std::size_t b = 0; b < comp.size(); b += n) {
      const double c = dot(comp.data() + b, v.data(), n);
      for (std::size_t k = 0; k < n; ++k) v[k] -= c * comp[b + k];
    }
    const double nv = norm(v.data(), n);
    if (nv > 1e-9)
      for (std::size_t k = 0; k < n; ++k) comp.push_back(v[k] / nv);
  }
  const std::size_t dim = comp.size() / n;
  Flat& coords = work.coords;
  coords.clear(dim);
  // For q = sum_c x_c comp_c, the product row·q equals coords_row·x, so feasibility can be tested
  // in dim coordinates.
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < dim; ++c) coords.data.push_back(dot(rows.at(r), comp.data() + c * n, n));
  // With no complement (n = 1) no nonzero direction is orthogonal to g.
  if (dim == 0) return false;
  // No rows: any direction in the complement is feasible.
  if (coords.size() == 0) return true;
  work.coord_bases.build(coords);
  return region_nonempty_with(coords, work.coord_bases, dim, work);
}

// Gives the range of g·q over the feasible candidate directions, or nothing when no candidate is
// feasible and zero cannot be reached.
std::optional<std::pair<double, double>> bounds_with(const double* g, const Flat& rows, const SubsetBases& bases,
                                                     std::size_t n, BoundsWork& work) {
  // A zero gradient gives response 0 for every q, so the set is {0} exactly when the region is
  // nonempty.
  if (!(norm(g, n) > kTiny)) {
    if (region_nonempty_with(rows, bases, n, work)) return std::make_pair(0.0, 0.0);
    return std::nullopt;
  }
  double lower = std::numeric_limits<double>::infinity(), upper = -std::numeric_limits<double>::infinity();
  bool found = false;
  // The lambda always returns false, so every candidate pair is visited.
  for_each_candidate_pair(g, n, bases, work.q, work.dd, [&](const double* c) {
    const auto [plus, minus] = feasible_pair(rows, c);
    if (plus || minus) {
      found = true;
      const double v = dot(g, c, n);
      // g.(-q) = -(g.q) exactly; +q is taken before -q.
      if (plus) {
        if (v < lower) lower = v;
        if (v > upper) upper = v;
      }
      if (minus) {
        if (-v < lower) lower = -v;
        if (-v > upper) upper = -v;
      }
    }
    return false;
  });
  // Feasible values on both sides of zero already span it.
  const bool spans_zero = found && lower <= 0.0 && upper >= 0.0;
  // The zero check runs only when n ≥ 2 and the candidates do not already straddle zero. If
  // candidate values lie in [0.3, 0.8] and zero is reachable, the result widens to [0, 0.8].
  if (n >= 2 && !spans_zero && zero_achievable_flat(g, rows, n, work)) {
    lower = std::min(lower, 0.0);
    upper = std::max(upper, 0.0);
    found = true;
  }
  // No feasible candidate and no reachable zero means the set is empty.
  if (!found) return std::nullopt;
  return std::make_pair(lower, upper);
}

// The identified sets of P gradients at once, g stored by coordinate
// (g[k * P + p] is entry k of gradient p). Each gradient sees the same
// candidates, operations and order as bounds_with, with the gradients in the
// inner loops. Results go to lower, upper and found (0 or 1).
struct BatchWork {
  // Per-gradient scratch arrays of length pc or n·pc; d_prev and d_cur hold the d values of two
  // consecutive subset levels.
  std::vector<double> norms, q, d_prev, d_cur, coef, nd, s, v, one;
  std::vector<unsigned char> plus, minus;
};

// Fills lower, upper and found for pc gradients laid out as g[k * pc + p]. The bases are shared
// across all gradients, and the results match bounds_with for each gradient.
void bounds_batch(const double* g, std::size_t pc, const Flat& rows, const SubsetBases& bases, std::size_t n,
                  BatchWork& bw, BoundsWork& work, std::vector<double>& lower, std::vector<double>& upper,
                  std::vector<unsigned char>& found) {
  lower.assign(pc, std::numeric_limits<double>::infinity());
  upper.assign(pc, -std::numeric_limits<double>::infinity());
  found.assign(pc, 0);
  bw.norms.assign(pc, 0.0);
  bw.q.resize(n * pc);
  bw.coef.resize(pc);
  bw.nd.resize(pc);
  bw.s.resize(pc);
  bw.v.resize(pc);
  bw.plus.resize(pc);
  bw.minus.resize(pc);
  double* norms = bw.norms.data();
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t p = 0; p < pc; ++p) norms[p] += g[k * pc + p] * g[k * pc + p];
  for (std::size_t p = 0; p < pc; ++p) norms[p] = std::sqrt(norms[p]);

  // One candidate pair +-q (q by coordinate, valid where nd > 1e-12).
  const auto take = [&](const double* nd) {
    double* q = bw.q.data();
    double* sv = bw.s.data();
    unsigned char* plus = bw.plus.data();
    unsigned char* minus = bw.minus.data();
    for (std::size_t p = 0; p < pc; ++p) plus[p] = minus[p] = 1;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const double* row = rows.at(r);
      for (std::size_t p = 0; p < pc; ++p) sv[p] = 0.0;
      for (std::size_t k = 0; k < n; ++k)
        for (std::size_t p = 0; p < pc; ++p) sv[p] += row[k] * q[k * pc + p];
      for (std::size_t p = 0; p < pc; ++p) {
        plus[p] &= static_cast<unsigned char>(sv[p] >= kFeasible);
        minus[p] &= static_cast<unsigned char>(-sv[p] >= kFeasible);
      }
    }
    double* v = bw.v.data();
    for (std::size_t p = 0; p < pc; ++p) v[p] = 0.0;
    for (std::size_t k = 0; k < n; ++k)
      for (std::size_t p = 0; p < pc; ++p) v[p] += g[k * pc + p] * q[k * pc + p];
    for (std::size_t p = 0; p < pc; ++p) {
      // Zero gradients are left untouched here and settled after the loops, as bounds_with does.
      if (!(nd[p] > kTiny) || !(norms[p] > kTiny)) continue;
      if (plus[p]) {
        found[p] = 1;
        if (v[p] < lower[p]) lower[p] = v[p];
        if (v[p] > upper[p]) upper[p] = v[p];
      }
      if (minus[p]) {
        found[p] = 1;
        if (-v[p] < lower[p]) lower[p] = -v[p];
        if (-v[p] > upper[p]) upper[p] = -v[p];
      }
    }
  };

  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t p = 0; p < pc; ++p) bw.q[k * pc + p] = g[k * pc + p] / norms[p];
  // Passing the gradient norms as nd skips the ±g/|g| candidate of a zero gradient, matching the
  // |w| check in for_each_candidate_pair.
  take(norms);

  // Subsets level by level; d of a subset from its prefix's d.
  for (std::size_t l = 0; l + 1 < bases.level.size(); ++l) {
    const std::size_t first = bases.level[l], last = bases.level[l + 1];
    const std::size_t prev_first = l == 0 ? 0 : bases.level[l - 1];
    bw.d_cur.resize((last - first) * n * pc);
    for (std::size_t sub = first; sub < last; ++sub) {
      double* d = bw.d_cur.data() + (sub - first) * n * pc;
      const std::size_t par = bases.parent[sub];
      const double* from = par == kNone ? g : bw.d_prev.data() + (par - prev_first) * n * pc;
      std::copy(from, from + n * pc, d);
      if (bases.added[sub] != kNone) {
        const double* bv = bases.vecs.data() + bases.added[sub];
        double* coef = bw.coef.data();
        for (std::size_t p = 0; p < pc; ++p) coef[p] = 0.0;
        for (std::size_t k = 0; k < n; ++k)
          for (std::size_t p = 0; p < pc; ++p) coef[p] += bv[k] * g[k * pc + p];
        for (std::size_t k = 0; k < n; ++k)
          for (std::size_t p = 0; p < pc; ++p) d[k * pc + p] -= coef[p] * bv[k];
      }
      double* nd = bw.nd.data();
      for (std::size_t p = 0; p < pc; ++p) nd[p] = 0.0;
      for (std::size_t k = 0; k < n; ++k)
        for (std::size_t p = 0; p < pc; ++p) nd[p] += d[k * pc + p] * d[k * pc + p];
      for (std::size_t p = 0; p < pc; ++p) nd[p] = std::sqrt(nd[p]);
      for (std::size_t k = 0; k < n; ++k)
        for (std::size_t p = 0; p < pc; ++p) bw.q[k * pc + p] = d[k * pc + p] / nd[p];
      take(nd);
    }
    // The level just finished becomes the prefix source for the next level.
    bw.d_prev.swap(bw.d_cur);
  }

  // Zero gradients and the zero check, one gradient at a time.
  int region = -1;
  std::vector<double>& one = bw.one;
  for (std::size_t p = 0; p < pc; ++p) {
    if (!(norms[p] > kTiny)) {
      if (region < 0) region = region_nonempty_with(rows, bases, n, work) ? 1 : 0;
      lower[p] = upper[p] = 0.0;
      found[p] = static_cast<unsigned char>(region);
      continue;
    }
    const bool spans_zero = found[p] && lower[p] <= 0.0 && upper[p] >= 0.0;
    // Same condition as in bounds_with: the zero check is skipped for n < 2 or when the range
    // already spans zero.
    if (n < 2 || spans_zero) continue;
    one.resize(n);
    for (std::size_t k = 0; k < n; ++k) one[k] = g[k * pc + p];
    if (zero_achievable_flat(one.data(), rows, n, work)) {
      lower[p] = std::min(lower[p], 0.0);
      upper[p] = std::max(upper[p], 0.0);
      found[p] = 1;
    }
  }
}

// Row sign g / |g| of a triple, or nothing when |g| <= 1e-12.
void add_row(const double* g, double sign, std::size_t n, Flat& rows) {
  // A zero-gradient restriction holds for every q under either sign, so it adds no row.
  const double ng = norm(g, n);
  if (!(ng > kTiny)) return;
  for (std::size_t k = 0; k < n; ++k) rows.data.push_back(sign * g[k] / ng);
}

Flat to_flat(const std::vector<Vector>& rows, std::size_t n) {
  Flat f;
  f.clear(n);
  for (const Vector& r : rows)
    for (std::size_t k = 0; k < n; ++k) f.data.push_back(k < static_cast<std::size_t>(r.size()) ? r[static_cast<Index>(k)] : 0.0);
  return f;
}

}  // namespace

// The response of variable `variable` to the shock with impact column l q is g·q. Only the first n
// columns of row `variable` of phi_h are used, and g has l.cols() entries.
Vector gradient(const Eigen::Ref<const Matrix>& phi_h, const Eigen::Ref<const Matrix>& l, std::uint64_t variable,
                std::uint64_t n) {
  const auto nn = static_cast<Index>(n), v = static_cast<Index>(variable);
  Vector g(l.cols());
  for (Index j = 0; j < l.cols(); ++j) {
    double s = 0.0;
    for (Index m = 0; m < nn; ++m) s += phi_h(v, m) * l(m, j);
    g[j] = s;
  }
  return g;
}

std::vector<Vector> gram_schmidt(const std::vector<Vector>& vectors) {
  std::vector<Vector> out;
  for (const Vector& in : vectors) {
    if (in.size() == 0) continue;
    Vector v = in;
    for (const Vector& b : out) {
      const double c = b.size() == v.size() ? dot(b.data(), v.data(), static_cast<std::size_t>(v.size())) : 0.0;
      v -= c * b;
    }
    const double nv = norm(v.data(), static_cast<std::size_t>(v.size()));
    if (nv > kTiny) out.push_back(v / nv);
  }
  return out;
}

Vector scaled(const Eigen::Ref<const Vector>& v, double factor) { return v * factor; }

// Lists every candidate followed by its negation, in enumeration order. Visiting all candidates
// gives at most 2 (1 + number of subsets) vectors.
std::vector<Vector> candidate_directions(const Eigen::Ref<const Vector>& w, const std::vector<Vector>& rows,
                                         std::uint64_t n) {
  const auto nn = static_cast<std::size_t>(n);
  const Flat f = to_flat(rows, nn);
  SubsetBases bases;
  bases.build(f);
  std::vector<Vector> out;
  std::vector<double> q, dd;
  const Vector wv = w;
  for_each_candidate_pair(wv.data(), nn, bases, q, dd, [&](const double* c) {
    out.push_back(Eigen::Map<const Vector>(c, static_cast<Index>(nn)));
    Vector neg = -out.back();
    out.push_back(std::move(neg));
    return false;
  });
  return out;
}

bool region_nonempty(const std::vector<Vector>& rows, std::uint64_t n) {
  BoundsWork work;
  return region_nonempty_flat(to_flat(rows, static_cast<std::size_t>(n)), static_cast<std::size_t>(n), work);
}

bool zero_achievable(const Eigen::Ref<const Vector>& g, const std::vector<Vector>& rows, std::uint64_t n) {
  const Vector gv = g;
  BoundsWork work;
  return zero_achievable_flat(gv.data(), to_flat(rows, static_cast<std::size_t>(n)), static_cast<std::size_t>(n), work);
}

// The response gradient is built from phi[h] and each restriction gradient from phi at that
// restriction's horizon.
std::optional<std::pair<double, double>> identified_set_bounds(std::span<const Matrix> phi,
                                                               const Eigen::Ref<const Matrix>& l,
                                                               const std::vector<RestrictionTriple>& triples,
                                                               std::uint64_t i, std::uint64_t h) {
  // l is the factor that maps q to impact, so the rows it produces have length n.
  if (l.rows() != l.cols())
    throw IdentError::dimension_mismatch("p_chol must be square", static_cast<std::uint64_t>(l.rows()),
                                         static_cast<std::uint64_t>(l.cols()));
  const auto n = static_cast<std::uint64_t>(l.rows());
  const auto hn = static_cast<std::uint64_t>(phi.size());
  if (i >= n) throw IdentError::out_of_range("response variable", i, n);
  if (h >= hn) throw IdentError::out_of_range("response horizon", h, hn);
  const Vector g = gradient(phi[static_cast<std::size_t>(h)], l, i, n);
  const auto nn = static_cast<std::size_t>(n);
  Flat rows;
  rows.clear(nn);
  for (const RestrictionTriple& t : triples) {
    // The sign is compared exactly, so values such as 0.5 are rejected rather than rescaled.
    if (t.sign != 1.0 && t.sign != -1.0)
      throw IdentError::invalid_argument("restriction sign must be +1.0 or -1.0");
    if (t.variable >= n) throw IdentError::out_of_range("restriction variable", t.variable, n);
    if (t.horizon >= hn) throw IdentError::out_of_range("restriction horizon", t.horizon, hn);
    const Vector r = gradient(phi[static_cast<std::size_t>(t.horizon)], l, t.variable, n);
    add_row(r.data(), t.sign, nn, rows);
  }
  SubsetBases bases;
  bases.build(rows);
  BoundsWork work;
  return bounds_with(g.data(), rows, bases, nn, work);
}

// Looks up a cell by horizon, response and shock. With n_vars = 3, (h, i, j) = (1, 2, 0) maps to
// (3 + 2)·3 + 0 = 15; h may equal horizon.
const RobustBoundPoint& RobustBounds::point(std::uint64_t h, std::uint64_t i, std::uint64_t j) const {
  if (h > horizon) throw IdentError::out_of_range("horizon", h, horizon + 1);
  if (i >= n_vars) throw IdentError::out_of_range("response variable", i, n_vars);
  if (j >= n_vars) throw IdentError::out_of_range("structural shock", j, n_vars);
  return cells[static_cast<std::size_t>((h * n_vars + i) * n_vars + j)];
}

RobustBoundPoint summarize_bound_cell(const std::vector<double>& lows, const std::vector<double>& highs,
                                      const std::vector<double>& probs, double alpha) {
  RobustBoundPoint pt;
  const std::size_t m = lows.size();
  // A cell that received no value from any draw gets all NaN and n_nonempty 0.
  if (m == 0) {
    pt.lower_quantiles.assign(probs.size(), kNaN);
    pt.upper_quantiles.assign(probs.size(), kNaN);
    pt.set_lower_mean = pt.set_upper_mean = pt.robust_ci_lower = pt.robust_ci_upper = kNaN;
    return pt;
  }
  std::vector<double> lo = lows, hi = highs;
  const auto less = [](double a, double b) { return a < b; };
  // Sorted copies feed the quantiles; lows and highs themselves stay in draw order for the means.
  std::stable_sort(lo.begin(), lo.end(), less);
  std::stable_sort(hi.begin(), hi.end(), less);
  for (double p : probs) {
    pt.lower_quantiles.push_back(quantile_type7(lo, p));
    pt.upper_quantiles.push_back(quantile_type7(hi, p));
  }
  double sl = 0.0, sh = 0.0;
  // lows and highs are paired by draw; the first m entries of each are summed.
  for (std::size_t d = 0; d < m; ++d) {
    sl += lows[d];
    sh += highs[d];
  }
  pt.set_lower_mean = sl / static_cast<double>(m);
  pt.set_upper_mean = sh / static_cast<double>(m);
  // For alpha = 0.1, the interval runs from the 0.05 quantile of the lower bounds to the 0.95
  // quantile of the upper bounds.
  pt.robust_ci_lower = quantile_type7(lo, alpha / 2.0);
  pt.robust_ci_upper = quantile_type7(hi, 1.0 - alpha / 2.0);
  pt.n_nonempty = m;
  return pt;
}

RobustBounds robust_svar_bounds(const bayes::NiwPosterior& posterior, const SignRestrictionSet& set,
                                std::uint64_t horizon, std::uint64_t n_draws, std::uint64_t seed,
                                const std::vector<double>& probs, double alpha) {
  // Checks run before any drawing, so invalid arguments throw without consuming work.
  const std::uint64_t n = posterior.n_vars;
  if (n != set.n_vars())
    throw IdentError::dimension_mismatch("restriction set and posterior must have the same number of variables", n,
                                         set.n_vars());
  if (horizon != set.horizon())
    throw IdentError::invalid_argument("restriction set horizon must equal the reporting horizon");
  if (n_draws == 0) throw IdentError::invalid_argument("n_draws must be at least 1");
  if (!(alpha > 0.0 && alpha < 1.0)) throw IdentError::invalid_argument("alpha must be in the open interval (0, 1)");
  if (probs.empty()) throw IdentError::invalid_argument("at least one quantile probability is required");
  for (double p : probs)
    if (!(std::isfinite(p) && p >= 0.0 && p <= 1.0))
      throw IdentError::invalid_argument("quantile probabilities must be finite and in [0, 1]");

  const auto nn = static_cast<std::size_t>(n);
  // One triple list per restricted shock, in the order of restricted_shocks().
  const std::vector<std::uint64_t>& shocks = set.restricted_shocks();
  std::vector<std::vector<RestrictionTriple>> triples(shocks.size());
  for (std::size_t s = 0; s < shocks.size(); ++s)
    for (const SignRestriction& r : set.restrictions()) {
      if (r.shock != shocks[s]) continue;
      // Each restriction expands into one triple per horizon from horizon_lo to horizon_hi
      // inclusive; for example, lo = 0 and hi = 2 give horizons 0, 1 and 2.
      for (std::uint64_t h = r.horizon_lo;; ++h) {
        triples[s].push_back({r.variable, h, r.negative ? -1.0 : 1.0});
        if (h == r.horizon_hi) break;
      }
    }
  // Guards the product (horizon + 1) n² against size_t overflow before any cell storage is
  // allocated.
  if (horizon >= std::numeric_limits<std::size_t>::max() / std::max<std::size_t>(nn * nn, 1) - 1)
    throw std::bad_alloc();
  const std::size_t n_cells = (static_cast<std::size_t>(horizon) + 1) * nn * nn;
  std::vector<std::vector<double>> lows(n_cells), highs(n_cells);
  // phi is built with an identity impact; the covariance factor enters later through the
  // gradients.
  const Matrix eye = Matrix::Identity(static_cast<Index>(n), static_cast<Index>(n));
  std::vector<rng::Stream> streams;
  try {
    // One substream per draw, so each draw's values depend only on seed and its position in the
    // sequence.
    streams = rng::Stream::substreams(seed, static_cast<std::size_t>(n_draws));
  } catch (const rng::RngError& e) {
    throw IdentError::rng(e);
  }

  bayes::NiwDraw draw;
  linalg::JitteredCholesky factor;
  linalg::CholeskyWorkspace work;
  std::vector<Matrix> grads(static_cast<std::size_t>(horizon) + 1, Matrix(static_cast<Index>(n), static_cast<Index>(n)));
  Flat rows;
  SubsetBases bases;
  BoundsWork bwork;
  BatchWork batch;
  // Number of responses: one gradient for each pair of horizon and variable.
  const std::size_t pc = grads.size() * nn;
  std::vector<double> gsoa(pc * nn), gchunk, lower, upper, lower_c, upper_c;
  std::vector<unsigned char> found, found_c;
  std::uint64_t empty_draws = 0;
  for (rng::Stream& stream : streams) {
    try {
      posterior.draw_into(stream, draw);
    } catch (const bayes::BayesError& e) {
      throw IdentError::bayes(e);
    }
    const std::vector<Matrix> phi = structural_ma(draw.coefs, eye, posterior.lags, horizon);
    try {
      // The jittered Cholesky factor of the drawn covariance plays the role of l in every
      // gradient.
      linalg::jittered_cholesky_into(draw.sigma, factor, work);
    } catch (const linalg::LinalgError& e) {
      throw IdentError::linalg(e);
    }
    // Row-major gradients: grads[h] row i is the gradient of (h, i); gsoa
    // holds them by coordinate, gradient h n + i.
    for (std::size_t h = 0; h < grads.size(); ++h)
      for (std::uint64_t i = 0; i < n; ++i)
        grads[h].row(static_cast<Index>(i)) = gradient(phi[h], factor.factor, i, n).transpose();
    for (std::size_t h = 0; h < grads.size(); ++h)
      for (std::size_t i = 0; i < nn; ++i)
        for (std::size_t k = 0; k < nn; ++k)
          gsoa[k * pc + h * nn + i] = grads[h](static_cast<Index>(i), static_cast<Index>(k));
    // A draw counts as empty when any restricted shock's set is empty.
    bool empty = false;
    Vector g(static_cast<Index>(n));
    for (std::size_t s = 0; s < shocks.size(); ++s) {
      rows.clear(nn);
      for (const RestrictionTriple& t : triples[s]) {
        g = grads[static_cast<std::size_t>(t.horizon)].row(static_cast<Index>(t.variable)).transpose();
        add_row(g.data(), t.sign, nn, rows);
      }
      bases.build(rows);
      // Response (0, 0) probes the shock's set.
      g = grads[0].row(0).transpose();
      // An empty result for this one response marks the draw empty and skips all of the shock's
      // responses, so none of that shock's cells receive a value from this draw.
      if (!bounds_with(g.data(), rows, bases, nn, bwork)) {
        empty = true;
        continue;
      }
      // Gradients in chunks whose subset directions (two levels) stay within
      // about 8 MB.
      std::size_t widest = 1;
      for (std::size_t l = 0; l + 1 < bases.level.size(); ++l)
        widest = std::max(widest, bases.level[l + 1] - bases.level[l]);
      // Memory per gradient is 2 levels × widest subsets × n × 8 bytes. With widest = 10 and n = 4
      // that is 640 bytes, giving 8388608 / 640 = 13107 gradients per chunk, which is then clamped
      // to [1, pc].
      const std::size_t chunk = std::clamp<std::size_t>((std::size_t{8} << 20) / (2 * widest * nn * sizeof(double)),
                                                        1, pc);
      lower.resize(pc);
      upper.resize(pc);
      found.resize(pc);
      for (std::size_t p0 = 0; p0 < pc; p0 += chunk) {
        const std::size_t len = std::min(chunk, pc - p0);
        gchunk.resize(nn * len);
        // Copies columns p0 to p0 + len of each coordinate, giving the chunk the g[k * len + p]
        // layout that bounds_batch reads.
        for (std::size_t k = 0; k < nn; ++k)
          std::copy_n(gsoa.data() + k * pc + p0, len, gchunk.data() + k * len);
        bounds_batch(gchunk.data(), len, rows, bases, nn, batch, bwork, lower_c, upper_c, found_c);
        std::copy_n(lower_c.data(), len, lower.data() + p0);
        std::copy_n(upper_c.data(), len, upper.data() + p0);
        std::copy_n(found_c.data(), len, found.data() + p0);
      }
      const std::uint64_t j = shocks[s];
      for (std::size_t p = 0; p < pc; ++p) {
        if (!found[p]) continue;
        // p = h n + i, so p n + j equals (h n + i) n + j, the cell order that point uses.
        const auto c = static_cast<std::size_t>(static_cast<std::uint64_t>(p) * n + j);
        lows[c].push_back(lower[p]);
        highs[c].push_back(upper[p]);
      }
    }
    if (empty) ++empty_draws;
  }

  RobustBounds out;
  out.probs = probs;
  out.restricted_shocks = shocks;
  out.cells.reserve(n_cells);
  // Each cell is summarised from the bounds its nonempty draws supplied; unrestricted shocks'
  // cells stay NaN.
  for (std::size_t c = 0; c < n_cells; ++c) out.cells.push_back(summarize_bound_cell(lows[c], highs[c], probs, alpha));
  out.n_vars = n;
  out.horizon = horizon;
  out.alpha = alpha;
  out.posterior_draws_used = n_draws;
  // Counts draws in which every restricted shock's set was nonempty.
  out.nonempty_draws = n_draws - empty_draws;
  out.empty_set_rate = static_cast<double>(empty_draws) / static_cast<double>(n_draws);
  return out;
}

}  // namespace velkor::ident
