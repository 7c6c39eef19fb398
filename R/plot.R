#' Plot coefficient paths and cross-validation curves
#'
#' For a `"tarvik"` fit, the coefficient paths (on the original scale of `x`)
#' against `log(lambda)` (`xvar = "lambda"`, the large penalties on the left)
#' or against the L1 norm of the coefficients (`xvar = "norm"`), in the manner
#' of \pkg{glmnet}'s plots. Each path that is non-zero somewhere is drawn in
#' a colour of the colour-blind-safe Okabe-Ito palette
#' ([grDevices::palette.colors()]), paths that end next to each other in
#' different colours; with more paths than its seven colours, the line type
#' changes with each round of them (solid, dashed, dotted, ...). The number
#' of non-zero coefficients runs along the top, and the HBIC choice is a
#' dashed grey vertical line named in a legend. The paths are named in the
#' right margin at the small-`lambda` end, spread apart so that no two names
#' overlap and joined to the end of their paths by thin grey lines that
#' start at the plot's edge; when more paths end than names fit in the
#' height of the plot, only those that end farthest from zero are named.
#'
#' For a `"cv.tarvik"` object, the cross-validated mean check loss against
#' `log(lambda)` with one-standard-error bars; `lambda.min` and `lambda.1se`
#' are vertical lines named, with their number of non-zero coefficients, in
#' a legend. With `relax = TRUE` (for a cross-validation run with
#' `cv.tarvik(relax = TRUE)`) the curve is that of the relaxed fits, the
#' unpenalized refits of each fold fit's support, with its own `lambda.min`
#' and `lambda.1se`.
#'
#' Legends go to a corner or side of the plot where no curve runs; when
#' there is none, the vertical range grows to leave room for the legend
#' above the curves.
#' Arguments that neither method takes are errors, so a misspelt one is
#' never dropped in silence.
#'
#' @param x A `"tarvik"` or `"cv.tarvik"` object.
#' @param xvar `"lambda"` for `log(lambda)` along the horizontal axis, or
#'   `"norm"` for the L1 norm of the penalized coefficients.
#' @param label Whether to name the paths in the right margin (`NULL`, the
#'   default, and `TRUE` do; see above for many paths).
#' @param col Colours of the paths (recycled), or for a cross-validation plot
#'   of the points. By default the Okabe-Ito palette, with line types.
#' @param main The title; by default one such as `"SCAD path, tau = 0.9"`.
#' @param relax For a path, whether to draw the relaxed fits, the unpenalized
#'   refit on the support of the fit at each `lambda`, instead of the
#'   penalized fits (the coefficients of `coef(relax = TRUE)`); for a
#'   cross-validation plot, whether to draw the relaxed fits' curve instead of
#'   the penalized fits'.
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
                        main = NULL, relax = FALSE, ...) {
  check_dots(dot_names(...), path_plot_args, c("xvar", "label", "col", "main", "relax"))
  args <- list(...)
  xvar <- match_choice(xvar, c("lambda", "norm"), "xvar")
  if (!is.null(label)) label <- check_flag(label, "label")
  relax <- check_flag(relax, "relax")
  if (relax) x <- relaxed_path(x)
  B <- t(as.matrix(x$beta))
  if (xvar == "lambda") {
    use <- x$lambda > 0
    if (!any(use)) {
      stop_arg("there is no positive lambda to plot on the log scale: the fit is unpenalized ",
               "(lambda = 0); summary() and confint() give its coefficients with their ",
               "intervals")
    }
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
  if (is.null(label)) label <- TRUE
  style <- path_styles(B[, shown, drop = FALSE], col, args$lty)
  col <- style$col
  lty <- style$lty
  if (is.null(main)) {
    main <- sprintf("%s path, tau = %s%s", x$penalty, format(x$tau),
                    if (relax) ", relaxed fits" else "")
  }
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

  ylim <- if (!is.null(args$ylim)) args$ylim else if (k) range(0, B[, shown]) else c(-1, 1)
  if (!is.null(args$xlim)) xlim <- args$xlim
  legend_text <- character()
  legend_args <- NULL
  if (!is.null(at_hbic)) {
    k_hbic <- match(x$lambda.hbic, x$lambda)
    # Title and entry on two lines keep the box narrow on small devices.
    legend_text <- c("HBIC choice", sprintf("lambda = %s (%d non-zero)",
                                            format_each(x$lambda.hbic, 3), x$df[k_hbic]))
    legend_args <- list(legend = legend_text[2L], title = legend_text[1L], lty = 2,
                        col = hbic_col, cex = 0.8 * cex)
  }
  # The plot region first, then a place for the legend where no path runs
  # (the vertical range grows to make one when there is none), then the rest.
  graphics::plot.new()
  spot <- if (!is.null(legend_args)) {
    find_legend_spot(legend_args, xlim, ylim, xv, cbind(B[, shown, drop = FALSE], 0),
                     fixed_ylim = !is.null(args$ylim))
  }
  if (!is.null(spot)) ylim <- spot$ylim
  plot_frame(xlim, ylim, args)
  graphics::title(xlab = if (is.null(args$xlab)) xlab else args$xlab,
                  ylab = if (is.null(args$ylab)) "Coefficient" else args$ylab,
                  sub = args$sub, cex.lab = args$cex.lab)
  graphics::title(main = main, line = 3.2,
                  cex.main = if (is.null(args$cex.main)) 1.2 else args$cex.main)
  graphics::abline(h = 0, col = "grey70")
  top_axis(xv, df, "non-zero coefficients", args$cex.axis)
  vlines <- data.frame(name = character(), lambda = numeric(), x = numeric())
  if (!is.null(at_hbic)) {
    graphics::abline(v = at_hbic, lty = 2, col = hbic_col)
    vlines <- data.frame(name = "lambda.hbic", lambda = x$lambda.hbic, x = at_hbic)
  }
  if (k) {
    graphics::matlines(xv, B[, shown, drop = FALSE], col = col, lty = lty,
                       lwd = if (is.null(args$lwd)) 1.6 else args$lwd)
  } else {
    graphics::text(mean(xlim), mean(ylim), "no non-zero coefficients on the path",
                   col = "grey40")
  }
  if (!is.null(spot)) {
    do.call(graphics::legend, c(list(spot$where, inset = 0.02, box.col = "grey70",
                                     bg = grDevices::adjustcolor("white", 0.85)), legend_args))
  }

  labels <- if (label && k) label_path_ends(xv, B[, shown, drop = FALSE], col, label_cex)
  invisible(list(x = xv, coefficients = B[, shown, drop = FALSE], col = col, lty = lty,
                 labels = labels, vlines = vlines, legend = legend_text, main = main))
}

# Line types and colours of the paths (the columns of B). The seven that
# reach farthest from zero are solid, the next seven dashed, and so on;
# within each such group the paths take the palette's colours in the order
# of their ends, so that neighbours differ. `col` and `lty` given by the
# user are recycled instead.
path_styles <- function(B, col = NULL, lty = NULL) {
  k <- ncol(B)
  pal <- path_palette()
  group <- (rank(-apply(abs(B), 2L, max), ties.method = "first") - 1L) %/% length(pal)
  end_rank <- integer(k)
  for (g in unique(group)) {
    in_g <- group == g
    end_rank[in_g] <- rank(B[nrow(B), ][in_g], ties.method = "first")
  }
  lty <- if (!is.null(lty)) rep_len(lty, k) else
    c("solid", "22", "12", "42", "1343")[group %% 5L + 1L]
  if (is.null(col)) col <- pal[(end_rank - 1L) %% length(pal) + 1L]
  list(col = stats::setNames(rep_len(col, k), as.character(colnames(B))), lty = lty)
}

# The names of the paths (the columns of B, drawn against xv) in the right
# margin, at the values where they leave the plot at its right edge (the
# small-lambda end, or the largest norm), spread so that they do not
# overlap, with leaders in grey from the edge: inside the box only the paths
# themselves are drawn. Returns the names drawn, their paths' values and
# where their labels went.
label_path_ends <- function(xv, B, col, cex) {
  usr <- graphics::par("usr")
  edge <- which.min(abs(xv - usr[2L]))
  y_all <- B[edge, ]
  gap <- 1.15 * graphics::strheight("Mg", units = "user", cex = cex)
  named <- labelled_paths(y_all, gap, usr[3:4])
  # (None when every path is near zero there: an x axis the other way round,
  # with the largest lambda at the right edge, say.)
  if (!length(named)) return(data.frame(name = character(), y = numeric(), at = numeric()))
  y_end <- y_all[named]
  at <- spread_labels(y_end, gap, usr[3:4])
  x_edge <- graphics::grconvertX(usr[2L], "user", "inches")
  x_lab <- graphics::grconvertX(x_edge + c(0.05, 0.22), "inches", "user")
  graphics::segments(usr[2L], y_end, x_lab[1L], y_end, col = "grey60", xpd = NA)
  graphics::segments(x_lab[1L], y_end, x_lab[2L], at, col = "grey60", xpd = NA)
  graphics::text(x_lab[2L], at, labels = colnames(B)[named], pos = 4, offset = 0.2,
                 cex = cex, col = col[named], xpd = NA)
  data.frame(name = colnames(B)[named], y = unname(y_end), at = at)
}

#' @rdname plot.tarvik
#' @export
plot.cv.tarvik <- function(x, col = NULL, main = NULL, relax = FALSE, ...) {
  check_dots(dot_names(...), c(path_plot_args, "pch"), c("col", "main", "relax"))
  args <- list(...)
  relax <- check_flag(relax, "relax")
  if (relax) {
    if (is.null(x$relaxed)) {
      stop_arg("'relax': this cross-validation has no curve of relaxed fits; run ",
               "cv.tarvik(relax = TRUE) for one")
    }
    curve <- c("cvm", "cvlo", "cvup", "lambda.min", "lambda.1se", "index")
    x[curve] <- x$relaxed[curve]
  }
  use <- x$lambda > 0
  if (!any(use)) stop_arg("there is no positive lambda to plot on the log scale")
  ll <- log(x$lambda[use])
  cvm <- x$cvm[use]
  lo <- x$cvlo[use]
  up <- x$cvup[use]
  if (is.null(col)) col <- path_palette()[5L]
  if (is.null(main)) {
    main <- sprintf("%d-fold cross-validation, %s, tau = %s%s", max(x$foldid), x$fit$penalty,
                    format(x$fit$tau), if (relax) ", relaxed fits" else "")
  }
  cex <- if (is.null(args$cex)) 1 else args$cex
  op <- graphics::par(mar = c(5.1, 4.1, 5.1, 2.1))
  on.exit(graphics::par(op))
  xlim <- if (is.null(args$xlim)) rev(range(ll)) else args$xlim
  ylim <- if (is.null(args$ylim)) range(lo, up) else args$ylim
  chosen <- data.frame(name = c("lambda.min", "lambda.1se"),
                       lambda = c(x$lambda.min, x$lambda.1se),
                       index = unname(x$index), lty = c(2, 3),
                       col = c(hbic_col, path_palette()[4L]))
  chosen <- chosen[chosen$lambda > 0, , drop = FALSE]
  legend_text <- sprintf("%s = %s (%d non-zero)", chosen$name, format_each(chosen$lambda, 3),
                         x$nzero[chosen$index])
  legend_args <- if (nrow(chosen)) {
    list(legend = legend_text, lty = chosen$lty, col = chosen$col, lwd = 1.3, cex = 0.8 * cex)
  }
  graphics::plot.new()
  # A place for the legend that covers neither the curve nor its error bars.
  spot <- if (!is.null(legend_args)) {
    find_legend_spot(legend_args, xlim, ylim, ll, cbind(cvm), fixed_ylim = !is.null(args$ylim),
                     extra = data.frame(ax = ll, ay = lo, bx = ll, by = up))
  }
  if (!is.null(spot)) ylim <- spot$ylim
  plot_frame(xlim, ylim, args)
  graphics::title(xlab = if (is.null(args$xlab)) expression(log(lambda)) else args$xlab,
                  ylab = if (is.null(args$ylab)) "Cross-validated check loss" else args$ylab,
                  sub = args$sub, cex.lab = args$cex.lab)
  graphics::title(main = main, line = 3.2,
                  cex.main = if (is.null(args$cex.main)) 1.2 else args$cex.main)
  ok <- up > lo
  if (any(ok)) {
    graphics::arrows(ll[ok], lo[ok], ll[ok], up[ok], angle = 90, code = 3,
                     length = 0.02, col = "grey60")
  }
  graphics::points(ll, cvm, pch = if (is.null(args$pch)) 20 else args$pch, col = col, cex = cex)
  top_axis(ll, x$nzero[use], "non-zero coefficients", args$cex.axis)

  for (i in seq_len(nrow(chosen))) {
    graphics::abline(v = log(chosen$lambda[i]), lty = chosen$lty[i], col = chosen$col[i],
                     lwd = 1.3)
  }
  if (!is.null(spot)) {
    do.call(graphics::legend, c(list(spot$where, inset = 0.02, box.col = "grey70",
                                     bg = grDevices::adjustcolor("white", 0.85)), legend_args))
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

# The colour of the HBIC line and of lambda.min: a grey no path has.
hbic_col <- "grey35"

# The Okabe-Ito palette without its yellow (too pale on white) and grey
# (kept for reference lines): seven colours that colour-blind readers tell
# apart.
path_palette <- function() {
  unname(grDevices::palette.colors(9L, "Okabe-Ito")[c(2L, 3L, 4L, 6L, 7L, 8L, 1L)])
}

# Which of the paths ending at y get a name: all of them when there are at
# most 20 and their names fit `gap` apart in `range`; otherwise those that
# end away from zero (beyond 5% of the range), at most as many as fit, the
# farthest first.
labelled_paths <- function(y, gap, range) {
  fit <- max(1L, floor(abs(diff(range)) / gap))
  if (length(y) <= min(fit, 20L)) return(seq_along(y))
  away <- which(abs(y) > 0.05 * abs(diff(range)))
  sort(away[order(-abs(y[away]))][seq_len(min(fit, length(away)))])
}

# A corner or side of the plot (window xlim, ylim) where the legend of
# `legend_args` covers no stretch of the lines through the columns of Y at
# positions xv, and the ylim that leaves it room: the given one when such a
# spot exists, otherwise one grown at the top (unless `fixed_ylim`, when
# the least covered spot is taken). Sets up the plot window as it goes.
find_legend_spot <- function(legend_args, xlim, ylim, xv, Y, fixed_ylim = FALSE,
                             extra = NULL) {
  seg <- rbind(path_segments(xv, Y), extra)
  spots <- c("topright", "topleft", "bottomright", "bottomleft", "top", "bottom", "right",
             "left")
  covered <- function(ylim) {
    graphics::plot.window(xlim, ylim)
    vapply(spots, function(sp) {
      r <- do.call(graphics::legend, c(list(sp, inset = 0.02, plot = FALSE), legend_args))$rect
      lines_in_rect(seg, r$left, r$left + r$w, r$top - r$h, r$top)
    }, 0)
  }
  cov <- covered(ylim)
  if (min(cov) == 0 || fixed_ylim) return(list(where = spots[which.min(cov)], ylim = ylim))
  # Room above the curves: the legend's height plus its inset and a little.
  r <- do.call(graphics::legend, c(list("topright", inset = 0.02, plot = FALSE), legend_args))$rect
  h <- r$h / diff(ylim) + 0.06
  grown <- c(ylim[1L], ylim[1L] + diff(ylim) / (1 - min(h, 0.5)))
  cov <- covered(grown)
  list(where = spots[which.min(cov)], ylim = grown)
}

# The segments of the lines through the columns of Y at positions xv.
path_segments <- function(xv, Y) {
  o <- order(xv)
  xv <- xv[o]
  Y <- Y[o, , drop = FALSE]
  m <- length(xv)
  if (m < 2L) return(data.frame(ax = xv, ay = Y[1L, ], bx = xv, by = Y[1L, ]))
  data.frame(ax = rep(xv[-m], ncol(Y)), ay = as.vector(Y[-m, , drop = FALSE]),
             bx = rep(xv[-1L], ncol(Y)), by = as.vector(Y[-1L, , drop = FALSE]))
}

# The length (in fractions of the plot region) of the segments `seg` that
# runs inside the rectangle [x0, x1] x [y0, y1], by clipping each segment
# to it (Liang-Barsky); a segment that only touches it counts a little.
lines_in_rect <- function(seg, x0, x1, y0, y1) {
  to_x <- function(v) graphics::grconvertX(v, "user", "npc")
  to_y <- function(v) graphics::grconvertY(v, "user", "npc")
  ax <- to_x(seg$ax)
  bx <- to_x(seg$bx)
  ay <- to_y(seg$ay)
  by <- to_y(seg$by)
  rx <- sort(to_x(c(x0, x1)))
  ry <- sort(to_y(c(y0, y1)))
  dx <- bx - ax
  dy <- by - ay
  t0 <- rep(0, length(ax))
  t1 <- rep(1, length(ax))
  clip <- function(p, q) {
    par <- p == 0
    out <- par & q < 0
    t0[out] <<- 1
    t1[out] <<- 0
    r <- q / p
    enter <- !par & p < 0
    leave <- !par & p > 0
    t0[enter] <<- pmax(t0[enter], r[enter])
    t1[leave] <<- pmin(t1[leave], r[leave])
  }
  clip(-dx, ax - rx[1L])
  clip(dx, rx[2L] - ax)
  clip(-dy, ay - ry[1L])
  clip(dy, ry[2L] - ay)
  inside <- pmax(t1 - t0, 0)
  inside[t1 < t0] <- 0
  sum(inside * sqrt(dx^2 + dy^2)) + sum(inside > 0) * 1e-6
}

# The plot region, its two axes (with the user's cex.axis and las) and box.
plot_frame <- function(xlim, ylim, args) {
  graphics::plot.window(xlim, ylim)
  axis_args <- args[intersect(names(args), c("cex.axis", "las"))]
  do.call(graphics::axis, c(list(side = 1), axis_args))
  do.call(graphics::axis, c(list(side = 2), axis_args))
  graphics::box()
}
