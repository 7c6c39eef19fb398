#' Tarvik: penalized linear quantile regression by coordinate descent
#'
#' Fits linear quantile regression with SCAD, MCP and lasso penalties along a
#' path of penalty levels by cyclic coordinate descent, in which each
#' coordinate update is a weighted median computed by the package's native
#' routine.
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
#' @keywords internal
#' @useDynLib Tarvik, .registration = TRUE
"_PACKAGE"
