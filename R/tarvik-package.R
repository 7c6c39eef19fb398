#' Tarvik: exact penalized linear quantile regression paths
#'
#' Fits linear quantile regression with SCAD, MCP and lasso penalties along a
#' path of penalty levels. At each level the fit moves between vertices of the
#' objective until their dual values certify the optimum (for SCAD and MCP,
#' of each weighted-lasso step of the local linear approximation). The
#' package also holds a native routine for cyclic coordinate descent in which
#' each coordinate update is a weighted median.
#'
#' The main functions:
#' * [tarvik()] fits the path (matrix or formula interface);
#' * [cv.tarvik()] chooses `lambda` by K-fold cross-validation, optionally
#'   with the folds run in parallel through \pkg{future.apply};
#' * [hbic()] computes the high-dimensional BIC of Lee, Noh and Park (2014);
#'   [tarvik()] stores its choice as `lambda.hbic`;
#' * [coef.tarvik()], [predict.tarvik()], [plot.tarvik()],
#'   [summary.tarvik()] work with the fits.
#'
#' `vignette("tarvik")` walks through a path, the ways of choosing `lambda`,
#' several quantile levels, unpenalized fits, tied and sparse data.
#'
#' @examples
#' # Quick start: the 25% quantile of Boston home values
#' data(Boston, package = "MASS")
#' fit <- tarvik(medv ~ ., data = Boston, tau = 0.25, penalty = "SCAD",
#'               nlambda = 20)
#' summary(fit)                               # the model chosen by HBIC
#' predict(fit, Boston[1:3, ], lambda = "lambda.hbic")
#'
#' set.seed(1)
#' cv <- cv.tarvik(medv ~ ., data = Boston, tau = 0.25, nlambda = 15,
#'                 nfolds = 3)
#' coef(cv)                                   # at lambda.min
#' plot(cv)
#' @keywords internal
#' @useDynLib Tarvik, .registration = TRUE
#' @useDynLib TarvikMoves, .registration = TRUE, .fixes = "C_"
"_PACKAGE"
