#' Plot coefficient paths and cross-validation curves
#'
#' For a `"tarvik"` fit, the coefficient paths (on the original scale of `x`)
#' against `log(lambda)`, with the number of non-zero coefficients along the
#' top and the HBIC choice as a dotted line. For a `"cv.tarvik"` object, the
#' cross-validated mean check loss against `log(lambda)` with one-standard-error
#' bars, `lambda.min` and `lambda.1se` marked by dashed lines.
#'
#' @param x A `"tarvik"` or `"cv.tarvik"` object.
#' @param label Whether to label the paths with the column names at the
#'   smallest `lambda`.
#' @param ... Further graphical parameters passed to [graphics::matplot()] or
#'   [graphics::plot()].
#' @returns `x`, invisibly.
#' @examples
#' data(Boston, package = "MASS")
#' x <- as.matrix(Boston[, names(Boston) != "medv"])
#' fit <- tarvik(x, Boston$medv, tau = 0.5, penalty = "MCP", nlambda = 30)
#' plot(fit, label = TRUE)
#' cv <- cv.tarvik(x, Boston$medv, tau = 0.5, penalty = "MCP", nlambda = 20,
#'                 nfolds = 5)
#' plot(cv)
#' @name plot.tarvik
NULL

#' @rdname plot.tarvik
#' @export
plot.tarvik <- function(x, label = FALSE, ...) {
  pos <- x$lambda > 0
  if (sum(pos) < 1L) stop_arg("there is no positive lambda to plot on the log scale")
  ll <- log(x$lambda[pos])
  B <- t(as.matrix(x$beta)[, pos, drop = FALSE])
  show <- colSums(B != 0) > 0
  args <- list(...)
  defaults <- list(x = ll, y = if (any(show)) B[, show, drop = FALSE] else B[, 1L, drop = FALSE],
                   type = "l", lty = 1, xlab = expression(log(lambda)),
                   ylab = "Coefficient", xlim = rev(range(ll)))
  do.call(graphics::matplot, utils::modifyList(defaults, args))
  graphics::abline(h = 0, col = "grey")
  graphics::axis(3, at = ll, labels = x$df[pos], tick = FALSE, line = -0.5, cex.axis = 0.7)
  if (!is.na(x$lambda.hbic) && x$lambda.hbic > 0) {
    graphics::abline(v = log(x$lambda.hbic), lty = 3)
  }
  if (label && any(show)) {
    last <- B[which.min(ll), show]
    graphics::text(min(ll), last, labels = colnames(B)[show], pos = 4, cex = 0.7, xpd = NA)
  }
  invisible(x)
}

#' @rdname plot.tarvik
#' @export
plot.cv.tarvik <- function(x, ...) {
  pos <- x$lambda > 0
  ll <- log(x$lambda[pos])
  args <- list(...)
  defaults <- list(x = ll, y = x$cvm[pos], type = "n", xlab = expression(log(lambda)),
                   ylab = "Cross-validated check loss", xlim = rev(range(ll)),
                   ylim = range(c(x$cvlo[pos], x$cvup[pos])))
  do.call(graphics::plot, utils::modifyList(defaults, args))
  ok <- x$cvsd[pos] > 0
  if (any(ok)) {
    graphics::arrows(ll[ok], x$cvlo[pos][ok], ll[ok], x$cvup[pos][ok], angle = 90,
                     code = 3, length = 0.02, col = "darkgrey")
  }
  graphics::points(ll, x$cvm[pos], pch = 20, col = "red")
  graphics::axis(3, at = ll, labels = x$nzero[pos], tick = FALSE, line = -0.5, cex.axis = 0.7)
  for (v in c(x$lambda.min, x$lambda.1se)) if (v > 0) graphics::abline(v = log(v), lty = 2)
  invisible(x)
}
