// Readers and builders shared by the SVAR binding files.
#include "ident_common.hpp"

#include <string>
#include <utility>

#include "velkor_common/format.hpp"

namespace velkor::py {

// Five probabilities in pairs around the median: 0.05 with 0.95, and 0.16 with 0.84.
const std::vector<double> kBandProbs{0.05, 0.16, 0.50, 0.84, 0.95};

// Only lambda1 comes from the caller; the other three hyperparameters passed to fit_minnesota are
// always 100.0, 1.0 and 0.0.
bayes::NiwPosterior minnesota(const Matrix& data, std::uint64_t lags, double lambda1) {
  return bayes::fit_minnesota(data, lags, 100.0, lambda1, 1.0, 0.0);
}

// Exactly four spellings are accepted, matched case-sensitively. Anything else, including an empty
// word or "Positive", throws ValueError, using unknown_text as the format string and the quoted
// word as its argument.
bool sign_is_negative(std::string_view word, std::string_view unknown_text) {
  if (word == "+" || word == "positive") return false;
  if (word == "-" || word == "negative") return true;
  throw ValueError(fmt::format(unknown_text, quote_option(word)));
}

// Each tuple maps to one restriction on a single horizon: for example (2, 0, 4) tagged "-" becomes
// variable 2, shock 0, horizons 4..4, negative. Output order follows input order.
std::vector<ident::SignRestriction> sign_records(const std::vector<IndexTuple>& tuples,
                                                 std::string_view unknown_text) {
  std::vector<ident::SignRestriction> out;
  out.reserve(tuples.size());
  for (const IndexTuple& t : tuples) {
    ident::SignRestriction r;
    r.variable = t.idx[0];
    r.shock = t.idx[1];
    r.horizon_lo = r.horizon_hi = t.idx[2];
    r.negative = sign_is_negative(t.tag, unknown_text);
    out.push_back(r);
  }
  return out;
}

namespace {

// The returned reference is borrowed, so callers must not decref it. A missing key throws instead
// of returning null.
PyObject* dict_key(PyObject* dict, const char* key) {
  PyObject* v = PyDict_GetItemString(dict, key);  // borrowed
  if (v == nullptr) throw ValueError(fmt::format("narrative restriction missing key {}", quote_option(key)));
  return v;
}

// Reads the required "sign" key and interprets it with the same four spellings as sign tuples.
bool dict_sign(PyObject* dict) { return sign_is_negative(item_str(dict_key(dict, "sign")), kUnknownSignExpected); }

}  // namespace

// Dispatches on the required "type" key. Records keep input order, and an unknown type or a
// missing key aborts the whole parse before build runs.
ident::NarrativeRestrictionSet parse_narrative_restrictions(const std::vector<Ref>& dicts, std::uint64_t n_vars,
                                                            std::uint64_t t_eff) {
  using NR = ident::NarrativeRestriction;
  std::vector<NR> records;
  records.reserve(dicts.size());
  for (const Ref& ref : dicts) {
    PyObject* d = ref.get();
    const std::string type = item_str(dict_key(d, "type"));
    if (type == "shock_sign") {
      const std::uint64_t shock = item_u64(dict_key(d, "shock"));
      const std::uint64_t period = item_u64(dict_key(d, "period"));
      records.push_back(NR::shock_sign(shock, period, dict_sign(d)));
    } else if (type == "contribution") {
      const std::string rule = item_str(dict_key(d, "rule"));
      if (rule != "most" && rule != "least")
        throw ValueError(fmt::format("unknown rule {}; expected \"most\"|\"least\"", quote_option(rule)));
      bool strong = false;
      // "strong" is the only optional key and defaults to false when absent.
      if (PyObject* st = PyDict_GetItemString(d, "strong")) strong = item_bool(st);
      const std::uint64_t variable = item_u64(dict_key(d, "variable"));
      const std::uint64_t shock = item_u64(dict_key(d, "shock"));
      const std::uint64_t start = item_u64(dict_key(d, "start"));
      const std::uint64_t end = item_u64(dict_key(d, "end"));
      // The rule string becomes a flag: "least" passes true and "most" passes false.
      records.push_back(NR::contribution(rule == "least", strong, variable, shock, start, end));
    } else if (type == "contribution_sign") {
      const std::uint64_t variable = item_u64(dict_key(d, "variable"));
      const std::uint64_t shock = item_u64(dict_key(d, "shock"));
      const std::uint64_t start = item_u64(dict_key(d, "start"));
      const std::uint64_t end = item_u64(dict_key(d, "end"));
      records.push_back(NR::contribution_sign(variable, shock, start, end, dict_sign(d)));
    } else {
      throw ValueError(fmt::format("unknown narrative restriction type {}", quote_option(type)));
    }
  }
  return ident::NarrativeRestrictionSet::build(std::move(records), n_vars, t_eff);
}

// probs is copied as a list, while quantiles, set_min and set_max each come from band_lists, with
// the lambda picking one field from every IrfBandPoint.
void put_bands(Dict& d, const ident::StructuralIrfSummary& s) {
  d.set("probs", list(s.probs))
      .set("quantiles", band_lists(s, [](const ident::IrfBandPoint& p) { return list(p.quantiles); }))
      .set("set_min", band_lists(s, [](const ident::IrfBandPoint& p) { return to_python(p.set_min); }))
      .set("set_max", band_lists(s, [](const ident::IrfBandPoint& p) { return to_python(p.set_max); }));
}

}  // namespace velkor::py
