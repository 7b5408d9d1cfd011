// Every registered Python function, declared once; defined in its family's file.
#pragma once

#include "frame.hpp"

namespace velkor::py {

// hac.cpp
extern const Function ols;
extern const Function long_run_variance;

// diag.cpp
extern const Function acf;
extern const Function pacf;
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

// var.cpp
extern const Function var_fit;
extern const Function var_irf;
extern const Function var_irf_bands;
extern const Function var_fevd;
extern const Function var_forecast;
extern const Function var_granger;

// breaks.cpp
extern const Function sup_f_test;
extern const Function bai_perron;

// phillips.cpp
extern const Function phillips_perron;
extern const Function phillips_ouliaris;

// coint.cpp
extern const Function johansen;
extern const Function vecm;

// connect.cpp
extern const Function connectedness;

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

}  // namespace velkor::py
