// What the SVAR binding files share: the Minnesota prior of the
// set-identified functions, the sign-word reader, the narrative-restriction
// reader and the nested-list builders of the band summaries.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "frame.hpp"
#include "results.hpp"
#include "velkor_bayes/niw.hpp"
#include "velkor_ident/narrative.hpp"
#include "velkor_ident/sign.hpp"
#include "velkor_ident/sampler.hpp"

namespace velkor::py {

// Median with the 68 % and 90 % credible bands.
extern const std::vector<double> kBandProbs;

// Texts of an unknown sign word; {} takes the quoted word.
inline constexpr std::string_view kUnknownSignExpected = "unknown sign {}; expected \"+\" or \"-\"";
inline constexpr std::string_view kUnknownSign = "unknown sign {}";

// Minnesota prior of the set-identified functions: intercept tightness 100,
// lag decay 1, own-first-lag mean 0.
bayes::NiwPosterior minnesota(const Matrix& data, std::uint64_t lags, double lambda1);

// "+"/"positive" false, "-"/"negative" true, compared exactly; any other word
// is ValueError with unknown_text.
bool sign_is_negative(std::string_view word, std::string_view unknown_text);

// (variable, shock, horizon, sign) tuples as one-horizon sign restrictions.
std::vector<ident::SignRestriction> sign_records(const std::vector<IndexTuple>& tuples,
                                                 std::string_view unknown_text);

// The narrative dicts, in order and key by key, then the set's checks.
ident::NarrativeRestrictionSet parse_narrative_restrictions(const std::vector<Ref>& dicts, std::uint64_t n_vars,
                                                            std::uint64_t t_eff);

inline std::vector<double> to_std(const Vector& v) { return std::vector<double>(v.data(), v.data() + v.size()); }

// Nested lists [h][i][j] of one field of every cell of a summary with
// n_vars, horizon and point(h, i, j): the band summaries and the robust bounds.
template <class S, class F>
Ref band_lists(const S& s, F&& field) {
  const std::uint64_t n = s.n_vars;
  Ref outer = checked(PyList_New(static_cast<Py_ssize_t>(s.horizon + 1)));
  for (std::uint64_t h = 0; h <= s.horizon; ++h) {
    Ref rows = checked(PyList_New(static_cast<Py_ssize_t>(n)));
    for (std::uint64_t i = 0; i < n; ++i) {
      Ref row = checked(PyList_New(static_cast<Py_ssize_t>(n)));
      for (std::uint64_t j = 0; j < n; ++j)
        PyList_SetItem(row.get(), static_cast<Py_ssize_t>(j), field(s.point(h, i, j)).release());
      PyList_SetItem(rows.get(), static_cast<Py_ssize_t>(i), row.release());
    }
    PyList_SetItem(outer.get(), static_cast<Py_ssize_t>(h), rows.release());
  }
  return outer;
}

// "probs", "quantiles", "set_min" and "set_max" of a band summary, in that order.
void put_bands(Dict& d, const ident::StructuralIrfSummary& s);

}  // namespace velkor::py
