// Module start-up: PyInit__core, the execution step and the registration
// table, in the fixed registration order.
#include <array>
#include <vector>

#include "errors.hpp"
#include "frame.hpp"
#include "functions.hpp"

namespace velkor::py {
namespace {

// Pairs a Function descriptor with the C entry point CPython will call; only a reference to the
// Function is kept, so its name and doc are read later in method_defs and not during static
// initialisation.
struct Registration {
  const Function& fn;
  PyCFunction entry;
};

template <const Function& F>
constexpr Registration reg() {
  // entry<F> is cast first to the generic void(*)(void) and only then to PyCFunction, the usual
  // route between unrelated function pointer types; CPython passes positional and keyword
  // arguments because method_defs marks every entry METH_VARARGS | METH_KEYWORDS.
  return {F, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(&entry<F>))};
}

// Registration order; only functions that are built are listed.
const Registration kRegistry[] = {
    reg<acf>(),
    reg<pacf>(),
    reg<ljung_box>(),
    reg<jarque_bera>(),
    reg<arch_lm>(),
    reg<philox_uniforms>(),
    reg<bootstrap_indices>(),
    reg<optimal_block_length>(),
    reg<local_level_smooth>(),
    reg<ar_loglik>(),
    reg<adf>(),
    reg<kpss>(),
    reg<check_stationarity>(),
    reg<long_run_variance>(),
    reg<ols>(),
    reg<var_fit>(),
    reg<var_irf>(),
    reg<var_irf_bands>(),
    reg<var_fevd>(),
    reg<var_forecast>(),
    reg<var_granger>(),
    reg<hp_filter>(),
    reg<bk_filter>(),
    reg<cf_filter>(),
    reg<hamilton_filter>(),
    reg<dm_test>(),
    reg<accuracy>(),
    reg<theta_forecast>(),
    reg<garch_fit>(),
    reg<bvar_fit>(),
    reg<bvar_irf_draws>(),
    reg<mcmc_diagnostics>(),
    reg<arima_fit>(),
    reg<lp>(),
    reg<lp_iv>(),
    reg<lp_multiplier>(),
    reg<ridge>(),
    reg<elastic_net>(),
    reg<lasso>(),
    reg<sign_restricted_svar>(),
    reg<zero_sign_svar>(),
    reg<panel_fe>(),
    reg<panel_lp>(),
    reg<cw_test>(),
    reg<gw_test>(),
    reg<periodogram>(),
    reg<welch>(),
    reg<coherence>(),
    reg<johansen>(),
    reg<vecm>(),
    reg<markov_switching_ar>(),
    reg<midas_weights>(),
    reg<umidas>(),
    reg<ccc_garch>(),
    reg<dcc_garch>(),
    reg<realized_measures>(),
    reg<har_rv>(),
    reg<connectedness>(),
    reg<factor_model>(),
    reg<nelson_siegel>(),
    reg<svensson>(),
    reg<backtest>(),
    reg<adaptive_lasso>(),
    reg<lasso_path>(),
    reg<cv_splits>(),
    reg<iv_gmm>(),
    reg<gmm_nonlinear>(),
    reg<weighted_midas>(),
    reg<lp_state>(),
    reg<mean_group_var>(),
    reg<dynamic_ns>(),
    reg<favar>(),
    reg<realized_quarticity>(),
    reg<tripower_quarticity>(),
    reg<bns_jump_test>(),
    reg<realized_range>(),
    reg<gas_volatility>(),
    reg<panel_mean_group>(),
    reg<dfm_nowcast>(),
    reg<panel_pmg>(),
    reg<panel_unit_root>(),
    reg<dfm_news>(),
    reg<predictive_regression>(),
    reg<ivx_test>(),
    reg<recession_probit>(),
    reg<cg_regression>(),
    reg<forecast_efficiency>(),
    reg<frac_diff>(),
    reg<long_memory_d>(),
    reg<forecast_disagreement>(),
    reg<frac_integrate>(),
    reg<heteroskedasticity_test>(),
    reg<reset_test>(),
    reg<chow_test>(),
    reg<cusum_test>(),
    reg<afns_adjustment>(),
    reg<dsge_solve>(),
    reg<quantile_regression>(),
    reg<quantile_lp>(),
    reg<growth_at_risk>(),
    reg<functional_pca>(),
    reg<flp>(),
    reg<flp_scenario>(),
    reg<fvar_scenario>(),
    reg<bai_perron>(),
    reg<sup_f_test>(),
    reg<smooth_lp>(),
    reg<phillips_perron>(),
    reg<phillips_ouliaris>(),
    reg<long_run_svar>(),
    reg<max_share_svar>(),
    reg<proxy_svar>(),
    reg<nongaussian_svar>(),
    reg<hetero_svar>(),
    reg<bvar_hierarchical>(),
    reg<bvar_ssvs>(),
    reg<structural_fevd>(),
    reg<historical_decomposition>(),
    reg<narrative_svar>(),
    reg<fry_pagan_svar>(),
    reg<robust_svar_bounds>(),
};

// Sets a TypeError naming the qualified type of obj, then throws PyErrSet so the pending Python
// error carries the failure; "?" is printed when the type name cannot be fetched or converted to
// UTF-8.
[[noreturn]] void not_instance(PyObject* obj, const char* target) {
  Ref name(PyType_GetQualName(Py_TYPE(obj)));
  const char* n = name ? PyUnicode_AsUTF8AndSize(name.get(), nullptr) : "?";
  PyErr_Format(PyExc_TypeError, "'%s' object is not an instance of '%s'", n ? n : "?", target);
  throw PyErrSet{};
}

// Appends name to __all__ (created on first use), then sets the attribute.
void add_named(PyObject* module, const char* name, Ref value) {
  // A missing __all__ shows up as AttributeError, which is cleared and replaced by a fresh empty
  // list; any other lookup error is passed on unchanged.
  Ref all(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PyErrSet{};
    PyErr_Clear();
    all = Ref(PyList_New(0));
    if (!all) throw InternalError("could not create __all__");
    if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) throw PyErrSet{};
  } else if (!PyList_Check(all.get())) {
    not_instance(all.get(), "list");
  }
  Ref key(PyUnicode_FromString(name));
  // Nothing checks for duplicates, so a name added twice appears twice in __all__; a failed append
  // clears the Python error and reports an InternalError in its place.
  if (!key || PyList_Append(all.get(), key.get()) < 0) {
    PyErr_Clear();
    throw InternalError("could not append __name__ to __all__");
  }
  if (PyObject_SetAttrString(module, name, value.get()) < 0) throw PyErrSet{};
}

// Built once on first call and never resized, because each function object made in init_core keeps
// a pointer to its PyMethodDef; no sentinel entry is added since the vector is never handed to
// CPython as a method table.
std::vector<PyMethodDef>& method_defs() {
  // Lives for the process: function objects point into it.
  static std::vector<PyMethodDef> defs = [] {
    std::vector<PyMethodDef> d;
    for (const auto& r : kRegistry)
      d.push_back({r.fn.desc.function_name, r.entry, METH_VARARGS | METH_KEYWORDS, r.fn.doc});
    return d;
  }();
  return defs;
}

void init_core(PyObject* module) {
  Ref version(PyUnicode_FromString("0.1.0"));
  if (!version) throw InternalError("could not create __version__");
  add_named(module, "__version__", std::move(version));
  // __version__ is added before the loop, so it is the first name in __all__, followed by the
  // functions in kRegistry order.
  for (PyMethodDef& def : method_defs()) {
    Ref modname = checked(PyModule_GetNameObject(module));
    Ref fn = checked(PyCFunction_NewEx(&def, module, modname.get()));
    // Each function is bound with the module as self and the module's name as __module__, and its
    // attribute name is read back from the new function's __name__, which comes from the def's
    // ml_name.
    Ref name = checked(PyObject_GetAttrString(fn.get(), "__name__"));
    const char* n = PyUnicode_Check(name.get()) ? PyUnicode_AsUTF8AndSize(name.get(), nullptr) : nullptr;
    // A null n with no pending error means __name__ was not a str; otherwise the UTF-8 conversion
    // failed and its own error is propagated.
    if (n == nullptr) {
      if (!PyErr_Occurred()) not_instance(name.get(), "str");
      throw PyErrSet{};
    }
    add_named(module, n, std::move(fn));
  }
}

// -1 is handed to guarded as the failure result; under multi-phase initialisation an exec slot
// returns 0 on success and -1 with an exception set on failure.
int exec_core(PyObject* module) {
  return guarded(
      [&]() -> int {
        if (module == nullptr) throw PyErrSet{};
        if (!PyModule_Check(module)) not_instance(module, "module");
        init_core(module);
        return 0;
      },
      -1);
}

PyModuleDef_Slot kSlots[] = {{Py_mod_exec, reinterpret_cast<void*>(&exec_core)}, {0, nullptr}};

// m_methods is null and m_size is 0, so the module keeps no per-module state and every function is
// attached by exec_core through kSlots.
PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "_core", "", 0, nullptr, kSlots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace velkor::py

// The symbol must be PyInit_ followed by the module name "_core" for the import system to find it;
// PyModuleDef_Init returns the definition, after which Python creates the module and runs the exec
// slot.
extern "C" PyMODINIT_FUNC PyInit__core(void) { return PyModuleDef_Init(&velkor::py::kModule); }
