// Every registered Python function, declared once; defined in its family's file.
#pragma once

#include "frame.hpp"

namespace velkor::py {

// hac.cpp
extern const Function ols;
// A namespace-scope const object has internal linkage unless it is declared extern. These
// declarations are seen by each defining file through this header, which gives every Function
// external linkage. Files other than the defining one can then refer to it, for instance as the
// template argument of entry<F>.
extern const Function long_run_variance;

// diag.cpp
extern const Function acf;
extern const Function pacf;
// Each name here is declared once and must be defined exactly once, in the file named by its group
// comment. A second definition fails at link time as a duplicate symbol. A declaration with no
// definition fails as soon as something refers to it.
extern const Function ljung_box;
extern const Function jarque_bera;
extern const Function arch_lm;

// unitroot.cpp
extern const Function adf;
extern const Function kpss;
extern const Function check_stationarity;

// rng.cpp
extern const Function philox_uniforms;

// bootstrap.cpp
extern const Function bootstrap_indices;
extern const Function optimal_block_length;

// spectest.cpp
extern const Function heteroskedasticity_test;
extern const Function reset_test;
extern const Function chow_test;
extern const Function cusum_test;

// quantile.cpp
extern const Function quantile_regression;
extern const Function quantile_lp;
extern const Function growth_at_risk;

// funcshock.cpp
extern const Function functional_pca;
// These names share their spelling with the estimator functions in velkor::funcshock.
// funcshock.cpp therefore calls the estimators with the funcshock:: prefix. The same care applies
// wherever a binding object and a library function share a name.
extern const Function flp;
extern const Function flp_scenario;
extern const Function fvar_scenario;

// var.cpp
extern const Function var_fit;
extern const Function var_irf;
extern const Function var_irf_bands;
extern const Function var_fevd;
extern const Function var_forecast;
extern const Function var_granger;

// forecast.cpp
extern const Function accuracy;
extern const Function theta_forecast;
extern const Function backtest;
extern const Function dm_test;
extern const Function gw_test;
extern const Function cw_test;

// survey.cpp
extern const Function cg_regression;
extern const Function forecast_efficiency;
extern const Function forecast_disagreement;

// garch.cpp
extern const Function garch_fit;

// mgarch.cpp
extern const Function ccc_garch;
extern const Function dcc_garch;

// breaks.cpp
extern const Function sup_f_test;
extern const Function bai_perron;

// phillips.cpp
extern const Function phillips_perron;
extern const Function phillips_ouliaris;

// coint.cpp
extern const Function johansen;
extern const Function vecm;

// ssm.cpp
extern const Function local_level_smooth;
extern const Function ar_loglik;

// arima.cpp
extern const Function arima_fit;

// panel.cpp
extern const Function panel_fe;
extern const Function panel_lp;
extern const Function mean_group_var;

// panelts.cpp
extern const Function panel_mean_group;
extern const Function panel_pmg;

// connect.cpp
extern const Function connectedness;

// filters.cpp
extern const Function hp_filter;
extern const Function bk_filter;
extern const Function cf_filter;
extern const Function hamilton_filter;

// spectral.cpp
extern const Function periodogram;
extern const Function welch;
extern const Function coherence;

// longmemory.cpp
extern const Function frac_diff;
extern const Function long_memory_d;
extern const Function frac_integrate;

// bayes.cpp
extern const Function bvar_fit;
extern const Function bvar_irf_draws;
extern const Function bvar_hierarchical;
extern const Function bvar_ssvs;
extern const Function mcmc_diagnostics;

// regime.cpp
extern const Function markov_switching_ar;

// realized.cpp
extern const Function realized_measures;
extern const Function har_rv;
extern const Function realized_quarticity;
extern const Function tripower_quarticity;
extern const Function bns_jump_test;
extern const Function realized_range;

// gas.cpp
extern const Function gas_volatility;

// favar.cpp
extern const Function factor_model;
extern const Function favar;

// nowcast.cpp
extern const Function dfm_nowcast;
extern const Function dfm_news;

// termstructure.cpp
extern const Function nelson_siegel;
extern const Function svensson;
extern const Function dynamic_ns;
extern const Function afns_adjustment;

// lp.cpp
extern const Function lp;
extern const Function lp_state;
extern const Function lp_iv;
extern const Function lp_multiplier;
extern const Function smooth_lp;

// ml.cpp
extern const Function ridge;
extern const Function elastic_net;
extern const Function lasso;
extern const Function adaptive_lasso;
extern const Function lasso_path;
extern const Function cv_splits;

// predreg.cpp
extern const Function predictive_regression;
extern const Function ivx_test;

// ident_sign.cpp
extern const Function sign_restricted_svar;
extern const Function zero_sign_svar;
extern const Function structural_fevd;
extern const Function fry_pagan_svar;

// ident_point.cpp
extern const Function long_run_svar;
extern const Function max_share_svar;
extern const Function proxy_svar;

// ident_statistical.cpp
extern const Function nongaussian_svar;
extern const Function hetero_svar;

// ident_narrative.cpp
extern const Function narrative_svar;
extern const Function robust_svar_bounds;

// ident_histdecomp.cpp
extern const Function historical_decomposition;

// midas.cpp
extern const Function midas_weights;
extern const Function umidas;
extern const Function weighted_midas;

// recession.cpp
extern const Function recession_probit;

// dsge.cpp
extern const Function dsge_solve;

// panelroot.cpp
extern const Function panel_unit_root;

// gmm.cpp
extern const Function iv_gmm;
// A Function added anywhere in this list needs both a declaration here and a definition of the
// same name and type, const Function, in its family's file. The definition's ArgumentDescription,
// doc string and body together make one callable Python function.
extern const Function gmm_nonlinear;

}  // namespace velkor::py
