#' Plot coefficient paths and cross-validation curves
#'
#' For a `"tarvik"` fit, the coefficient paths (on the original scale of `x`)
#' against `log(lambda)` (`xvar = "lambda"`, the large penalties on the left)
#' or against the L1 norm of the coefficients (`xvar = "norm"`), in the manner
#' of \pkg{glmnet}'s plots. Each path that is non-zero somewhere gets its own
#' colour; the number of non-zero coefficients runs along the top, and the
#' HBIC choice is a dashed vertical line named in a legend. With labels, the
#' paths are named in the right margin at the small-`lambda` end, spread
#' apart so that no two names overlap and joined to their paths by short
#' lines.
#'
#' For a `"cv.tarvik"` object, the cross-validated mean check loss against
#' `log(lambda)` with one-standard-error bars; `lambda.min` and `lambda.1se`
#' are vertical lines named, with their number of non-zero coefficients, in
#' a legend.
#'
#' Legends go to the corner of the plot that the curves leave most empty.
#' Arguments that neither method takes are errors, so a misspelt one is
#' never dropped in silence.
#'
#' @param x A `"tarvik"` or `"cv.tarvik"` object.
#' @param xvar `"lambda"` for `log(lambda)` along the horizontal axis, or
#'   `"norm"` for the L1 norm of the penalized coefficients.
#' @param label Whether to name the paths in the right margin. The default
#'   `NULL` names them when at most 20 paths are drawn.
#' @param col Colours of the paths (recycled), or for a cross-validation plot
#'   of the points. By default distinct hues from [grDevices::hcl.colors()],
#'   one per path drawn.
#' @param main The title; by default one such as `"SCAD path, tau = 0.9"`.
#' @param ... Graphical settings among `xlab`, `ylab`, `xlim`, `ylim`, `sub`,
#'   `lwd`, `lty`, `cex`, `cex.axis`, `cex.lab`, `cex.main` and `las`
#'   (`pch` too for a cross-validation plot). Anything else is an error.
#' @returns Invisibly, a list of what was drawn. For a path: `x` (the
#'   horizontal positions of the path points), `coefficients` (the paths drawn,
#'   one column each), `col` (their colours, named), `labels` (a data frame
#'   with the `name` of each labelled path, its value `y` at the
#'   small-`lambda` end and the height `at` of its label, or `NULL` without
#'   labels), `vlines` (a data frame with the `name`, `lambda` and horizontal
#'   position `x` of each vertical line), `legend` (its title and entry) and
#'   `main`. For a cross-validation plot: `x`, `cvm`, `vlines`, `legend` (one
#'   entry per line) and `main`.
#' @examples
#' data(Boston, package = "MASS")
#' x <- as.matrix(Boston[, names(Boston) != "medv"])
#' fit <- tarvik(x, Boston$medv, tau = 0.5, penalty = "MCP", nlambda = 30)
#' plot(fit)
#' plot(fit, xvar = "norm", label = FALSE)
#' cv <- cv.tarvik(x, Boston$medv, tau = 0.5, penalty = "MCP", nlambda = 20,
#'                 nfolds = 5)
#' plot(cv)
#' @name plot.tarvik
NULL

# The settings the plots take from `...`.
path_plot_args <- c("xlab", "ylab", "xlim", "ylim", "sub", "lwd", "lty", "cex",
                    "cex.axis", "cex.lab", "cex.main", "las")

#' @rdname plot.tarvik
#' @export
plot.tarvik <- function(x, xvar = c("lambda", "norm"), label = NULL, col = NULL,
                        main = NULL, ...) {
  args <- list(...)
  check_dots(args, path_plot_args, c("xvar", "label", "col", "main"))
  xvar <- match_choice(xvar, c("lambda", "norm"), "xvar")
  if (!is.null(label)) label <- check_flag(label, "label")
  B <- t(as.matrix(x$beta))
  if (xvar == "lambda") {
    use <- x$lambda > 0
    if (!any(use)) stop_arg("there is no positive lambda to plot on the log scale")
    xv <- log(x$lambda[use])
    xlab <- expression(log(lambda))
    # Large penalties on the left, as the path is traced.
    xlim <- rev(range(xv))
    at_hbic <- if (is.finite(x$lambda.hbic) && x$lambda.hbic > 0) log(x$lambda.hbic)
  } else {
    use <- rep(TRUE, length(x$lambda))
    xv <- unname(rowSums(abs(B)))
    xlab <- "L1 norm of the coefficients"
    xlim <- range(xv)
    at_hbic <- if (is.finite(x$lambda.hbic)) xv[match(x$lambda.hbic, x$lambda)]
  }
  B <- B[use, , drop = FALSE]
  df <- x$df[use]
  shown <- which(colSums(B != 0) > 0)
  k <- length(shown)
  if (is.null(label)) label <- k > 0L && k <= 20L
  if (is.null(col)) {
    # Distinct hues; the paths that end next to each other get hues far apart.
    last <- B[nrow(B), shown]
    col <- if (k) grDevices::hcl.colors(k, "Dark 3")[spread_hues(k)[rank(last, ties.method = "first")]] else
      character()
  }
  col <- stats::setNames(rep_len(col, k), colnames(B)[shown])
  if (is.null(main)) main <- sprintf("%s path, tau = %s", x$penalty, format(x$tau))
  cex <- if (is.null(args$cex)) 1 else args$cex
  label_cex <- 0.8 * cex
  names_shown <- colnames(B)[shown]

  # Room in the right margin for the longest name, and at the top for the
  # counts of non-zero coefficients below the title.
  right <- if (label && k) {
    max(graphics::strwidth(names_shown, units = "inches", cex = label_cex)) /
      graphics::par("csi") + 2
  } else 2.1
  op <- graphics::par(mar = c(5.1, 4.1, 5.1, right))
  on.exit(graphics::par(op))

  ylim <- if (k) range(0, B[, shown]) else c(-1, 1)
  base <- list(x = xlim, y = ylim, type = "n", xlab = xlab, ylab = "Coefficient",
               xlim = xlim, ylim = ylim, main = "")
  base <- utils::modifyList(base, args[intersect(names(args), c(
    "xlab", "ylab", "xlim", "ylim", "sub", "cex.axis", "cex.lab", "las"))])
  do.call(graphics::plot, base)
  graphics::title(main = main, line = 3.2,
                  cex.main = if (is.null(args$cex.main)) 1.2 else args$cex.main)
  graphics::abline(h = 0, col = "grey70")
  top_axis(xv, df, "non-zero coefficients", args$cex.axis)
  if (k) {
    graphics::matlines(xv, B[, shown, drop = FALSE], col = col, lty = if (is.null(args$lty)) 1 else args$lty,
                       lwd = if (is.null(args$lwd)) 1.5 else args$lwd)
  } else {
    graphics::text(mean(xlim), 0.5, "no non-zero coefficients on the path", col = "grey40")
  }

  vlines <- data.frame(name = character(), lambda = numeric(), x = numeric())
  legend_text <- character()
  if (!is.null(at_hbic)) {
    graphics::abline(v = at_hbic, lty = 2, col = "grey20")
    k_hbic <- match(x$lambda.hbic, x$lambda)
    vlines <- data.frame(name = "lambda.hbic", lambda = x$lambda.hbic, x = at_hbic)
    # Title and entry on two lines keep the box narrow on small devices.
    legend_text <- c("HBIC choice", sprintf("lambda = %s (%d non-zero)",
                                            format_each(x$lambda.hbic, 3), x$df[k_hbic]))
    drawn <- trace_lines(xv, cbind(B[, shown, drop = FALSE], 0), vertical = at_hbic)
    place_legend(legend_text[2L], title = legend_text[1L], lty = 2, col = "grey20",
                 px = drawn$x, py = drawn$y, pw = drawn$w, cex = 0.8 * cex)
  }

  labels <- NULL
  if (label && k) {
    usr <- graphics::par("usr")
    # The values where the paths leave the plot at its right edge (the
    # small-lambda end, or the largest norm).
    edge <- which.min(abs(xv - usr[2L]))
    y_end <- B[edge, shown]
    gap <- 1.15 * graphics::strheight("Mg", units = "user", cex = label_cex)
    at <- spread_labels(y_end, gap, usr[3:4])
    x_edge <- graphics::grconvertX(usr[2L], "user", "inches")
    x_lab <- graphics::grconvertX(x_edge + c(0.04, 0.22), "inches", "user")
    graphics::segments(xv[edge], y_end, x_lab[2L], at, col = col, xpd = NA)
    graphics::text(x_lab[2L], at, labels = names_shown, pos = 4, offset = 0.2,
                   cex = label_cex, col = col, xpd = NA)
    labels <- data.frame(name = names_shown, y = unname(y_end), at = at)
  }
  invisible(list(x = xv, coefficients = B[, shown, drop = FALSE], col = col,
                 labels = labels, vlines = vlines, legend = legend_text, main = main))
}

#' @rdname plot.tarvik
#' @export
plot.cv.tarvik <- function(x, col = NULL, main = NULL, ...) {
  args <- list(...)
  check_dots(args, c(path_plot_args, "pch"), c("col", "main"))
  use <- x$lambda > 0
  if (!any(use)) stop_arg("there is no positive lambda to plot on the log scale")
  ll <- log(x$lambda[use])
  cvm <- x$cvm[use]
  lo <- x$cvlo[use]
  up <- x$cvup[use]
  if (is.null(col)) col <- "#D7301F"
  if (is.null(main)) {
    main <- sprintf("%d-fold cross-validation, %s, tau = %s", max(x$foldid), x$fit$penalty,
                    format(x$fit$tau))
  }
  cex <- if (is.null(args$cex)) 1 else args$cex
  op <- graphics::par(mar = c(5.1, 4.1, 5.1, 2.1))
  on.exit(graphics::par(op))
  base <- list(x = ll, y = cvm, type = "n", xlab = expression(log(lambda)),
               ylab = "Cross-validated check loss", xlim = rev(range(ll)),
               ylim = range(lo, up), main = "")
  base <- utils::modifyList(base, args[intersect(names(args), c(
    "xlab", "ylab", "xlim", "ylim", "sub", "cex.axis", "cex.lab", "las"))])
  do.call(graphics::plot, base)
  graphics::title(main = main, line = 3.2,
                  cex.main = if (is.null(args$cex.main)) 1.2 else args$cex.main)
  ok <- up > lo
  if (any(ok)) {
    graphics::arrows(ll[ok], lo[ok], ll[ok], up[ok], angle = 90, code = 3,
                     length = 0.02, col = "grey60")
  }
  graphics::points(ll, cvm, pch = if (is.null(args$pch)) 20 else args$pch, col = col, cex = cex)
  top_axis(ll, x$nzero[use], "non-zero coefficients", args$cex.axis)

  chosen <- data.frame(name = c("lambda.min", "lambda.1se"),
                       lambda = c(x$lambda.min, x$lambda.1se),
                       index = unname(x$index), lty = c(2, 3),
                       col = c("grey15", "#2166AC"))
  chosen <- chosen[chosen$lambda > 0, , drop = FALSE]
  for (i in seq_len(nrow(chosen))) {
    graphics::abline(v = log(chosen$lambda[i]), lty = chosen$lty[i], col = chosen$col[i],
                     lwd = 1.3)
  }
  legend_text <- sprintf("%s = %s (%d non-zero)", chosen$name, format_each(chosen$lambda, 3),
                         x$nzero[chosen$index])
  if (nrow(chosen)) {
    # The error bars, ten points each, the curve and the vertical lines.
    t <- rep(seq(0, 1, length.out = 10L), length(ll))
    drawn <- trace_lines(ll, cbind(cvm), vertical = log(chosen$lambda))
    place_legend(legend_text, lty = chosen$lty, col = chosen$col, lwd = 1.3,
                 px = c(rep(ll, each = 10L), drawn$x),
                 py = c(rep(lo, each = 10L) + t * rep(up - lo, each = 10L), drawn$y),
                 pw = c(rep(1, 10L * length(ll)), drawn$w), cex = 0.8 * cex)
  }
  vlines <- data.frame(name = chosen$name, lambda = chosen$lambda, x = log(chosen$lambda))
  invisible(list(x = ll, cvm = cvm, vlines = vlines, legend = legend_text, main = main))
}

# Counts (of non-zero coefficients) along the top axis at pretty positions,
# each the count of the path point nearest to it, with a caption.
top_axis <- function(xv, counts, caption, cex.axis = NULL) {
  usr <- graphics::par("usr")
  at <- pretty(usr[1:2])
  at <- at[at >= min(usr[1:2]) & at <= max(usr[1:2])]
  at <- at[at >= min(xv) & at <= max(xv)]
  if (!length(at)) return(invisible())
  near <- vapply(at, function(a) which.min(abs(xv - a)), 1L)
  cex <- if (is.null(cex.axis)) 0.8 else 0.8 * cex.axis
  graphics::axis(3, at = at, labels = counts[near], cex.axis = cex, mgp = c(3, 0.5, 0),
                 tcl = -0.3)
  graphics::mtext(caption, side = 3, line = 1.6, cex = 0.75, col = "grey30")
}

# Heights for labels of values y: as close to y as they can be while at least
# `gap` apart and inside `range`. Squared distance to y is minimized under the
# gap constraints by isotonic regression of y - gap * rank; when the labels do
# not fit, the gap shrinks so that they do.
spread_labels <- function(y, gap, range) {
  k <- length(y)
  if (k == 0L) return(numeric())
  lo <- min(range)
  hi <- max(range)
  if (k > 1L) gap <- min(gap, (hi - lo) / (k - 1L))
  o <- order(y)
  shift <- gap * (seq_len(k) - 1L)
  z <- if (k > 1L) stats::isoreg(y[o] - shift)$yf + shift else y[o]
  # Keep them in range: push up from the bottom, then down from the top.
  for (i in seq_len(k)) z[i] <- max(z[i], lo + gap * (i - 1L))
  for (i in rev(seq_len(k))) z[i] <- min(z[i], hi - gap * (k - i))
  out <- numeric(k)
  out[o] <- z
  out
}

# A permutation of 1..k that steps through k hues by about k / 2.6 (a
# golden-ratio step, made coprime with k), so that consecutive entries are far
# apart on the colour wheel.
spread_hues <- function(k) {
  if (k < 3L) return(seq_len(k))
  gcd <- function(a, b) if (b == 0) a else gcd(b, a %% b)
  step <- max(1L, round(k / 2.618))
  while (gcd(step, k) != 1L) step <- step + 1L
  ((seq_len(k) - 1L) * step) %% k + 1L
}

# Points along what a plot draws, for finding an empty corner: the lines
# through the columns of Y at positions xv (taken 200 times across), and
# vertical lines at `vertical`, in user coordinates. Covering a reference
# line matters less than covering data: its points weigh 1/20 each.
trace_lines <- function(xv, Y, vertical = NULL) {
  usr <- graphics::par("usr")
  grid <- seq(min(xv), max(xv), length.out = 200L)
  o <- order(xv)
  pts <- lapply(seq_len(ncol(Y)), function(j) {
    if (length(unique(xv)) < 2L) return(data.frame(x = xv, y = Y[, j], w = 1))
    yy <- suppressWarnings(stats::approx(xv[o], Y[o, j], xout = grid, ties = mean)$y)
    data.frame(x = c(xv, grid), y = c(Y[, j], yy), w = 1)
  })
  for (v in vertical) {
    pts[[length(pts) + 1L]] <- data.frame(x = v, y = seq(usr[3L], usr[4L], length.out = 100L),
                                          w = 0.05)
  }
  do.call(rbind, pts)
}

# A legend where the least weight `pw` of the points (px, py) lies under it:
# in a corner of the plot or, when all four are taken, in the middle of a
# side. Its background lets lines behind it show through.
place_legend <- function(text, px, py, cex, pw = rep(1, length(px)), ...) {
  spots <- c("topleft", "topright", "bottomleft", "bottomright", "top", "bottom",
             "left", "right")
  size <- graphics::legend("topleft", legend = text, cex = cex, plot = FALSE, inset = 0.02,
                           ...)$rect
  usr <- graphics::par("usr")
  w <- abs(size$w) / abs(diff(usr[1:2]))
  h <- abs(size$h) / abs(diff(usr[3:4]))
  # Positions as fractions of the plot region, left to right, bottom to top.
  fx <- graphics::grconvertX(px, "user", "npc")
  fy <- graphics::grconvertY(py, "user", "npc")
  crowd <- vapply(spots, function(sp) {
    inx <- if (grepl("left", sp)) fx <= w + 0.04 else if (grepl("right", sp))
      fx >= 1 - w - 0.04 else abs(fx - 0.5) <= w / 2 + 0.02
    iny <- if (grepl("top", sp)) fy >= 1 - h - 0.04 else if (grepl("bottom", sp))
      fy <= h + 0.04 else abs(fy - 0.5) <= h / 2 + 0.02
    sum(pw[inx & iny], na.rm = TRUE)
  }, 0)
  where <- spots[which.min(crowd)]
  graphics::legend(where, legend = text, cex = cex, inset = 0.02,
                   bg = grDevices::adjustcolor("white", 0.85), box.col = "grey70", ...)
  invisible(where)
}
