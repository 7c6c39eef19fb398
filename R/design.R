# The prepared design Z of the path driver (see path.R), dense or sparse, and
# the products with it that the driver needs.
#
# Z stands for the columns of x that are kept (with an intercept those that
# vary, without one those not all zero), centred when there is an intercept
# (dense x only), divided by their scale when standardizing and by their
# penalty factors (1 for an unpenalized column, factor 0), and with each row
# multiplied by its observation weight. The weights `wts` come normalized to
# sum to the number of rows (rows of weight 0 are left out before), so that
# the loss of the fit is the weighted mean check loss.
#
# Centring and scaling use the weighted mean and the weighted standard
# deviation (divisor the sum of the weights): with integer weights the fit is
# that of the data with each row repeated as often as its weight says.
#
# prepare_dense and prepare_sparse return Z, the kept columns `keep` of x,
# their centres and scales, and the divisors that make the columns of Z
# (column_divisors): what a coefficient on Z is divided by to give the
# coefficient on x.
prepare_design <- function(x, w, intercept, standardize, wts = rep(1, nrow(x))) {
  if (methods::is(x, "sparseMatrix")) {
    prepare_sparse(x, w, intercept, standardize, wts)
  } else {
    prepare_dense(x, w, intercept, standardize, wts)
  }
}

# The columns of Z against a standardized one, or the intercept's (of mean
# absolute entry about 1): a column divided by a tiny penalty factor, or one
# in small units that is not standardized, can be many orders of magnitude
# larger. The exact moves keep their precision with one such column up to
# 1e150 times, but with every penalized column at about 1e12 times
# the intercept's (all penalty factors 2^-40, measured on 16 lasso paths of
# random designs against the same problem at factor 1) and no further: at
# 7e12 some lambdas were no longer certified, and before the pivots of a
# factorization were judged each in its column's units, some certified fits
# there lay off the optimum. Larger columns are refused.
# `size` holds the columns' mean absolute entries (column_abs_means).
check_column_sizes <- function(size, prep, x, w, standardize) {
  big <- which(size > max_column_size)
  if (!length(big)) return(invisible())
  j <- big[which.max(size[big])]
  k <- prep$keep[j]
  size <- format(signif(size[j], 2))
  if (standardize) {
    stop_arg("'penalty.factor' of column ", x_names(x)[k], " (", format(w[k]), ") makes it ",
             size, " times the size of a standardized column in the fit; exact fits need at ",
             "most ", format(max_column_size), ": give it a larger factor (0 leaves it unpenalized)")
  }
  stop_arg("column ", x_names(x)[k], " of 'x' is ", size, " times the size of a standardized ",
           "column in the fit (with standardize = FALSE, its own size", if (w[k] > 0) " divided by ",
           if (w[k] > 0) "its penalty factor", "); exact fits need at most ", format(max_column_size),
           ": rescale it or use standardize = TRUE", if (w[k] > 0) " or a larger 'penalty.factor'")
}
max_column_size <- 1e12

# The divisors of the columns of Z: scale times penalty factor (1 for an
# unpenalized column).
column_divisors <- function(scale, w) scale * ifelse(w == 0, 1, w)

# A dense Z is not stored: it is x itself with the centres, divisors and
# weights that make its columns, which are built only where they are needed
# (the columns joining the active set, see z_columns) and whose products are
# taken from those of x (see z_crossprod). A copy of x would add the size of
# the design to the memory a fit needs. The centres, scales and mean absolute
# entries are computed by compiled code that reads x in place: computed in R,
# even a block of columns at a time, their temporaries are garbage that R
# collects only later, and would add up to more than the design itself. A
# column of any magnitude a double can hold keeps its precision: squares
# overflow or lose precision for entries beyond about 1e+-150, so such a
# column has its spread computed again in R, divided by its largest entry.
prepare_dense <- function(x, w, intercept, standardize, wts) {
  unit <- all(wts == 1)
  W <- sum(wts)
  mo <- moves_call(C_tv_column_moments, x, if (!unit) wts, intercept, W)
  keep <- which(mo$kept)
  centre <- mo$centre[keep]
  rms <- mo$rms[keep]
  for (k in which(!(rms > 1e-140 & rms < 1e140))) {
    b <- x[, keep[k]] - centre[k]
    big <- max(abs(b))
    rms[k] <- big * sqrt(if (unit) mean((b / big)^2) else sum(wts * (b / big)^2) / W)
  }
  scale <- if (standardize) rms else rep(1, length(keep))
  for (j in which(!scalable(scale))) check_scale(scale[j], x_names(x)[keep[j]])
  div <- column_divisors(scale, w[keep])
  abs_sum <- moves_call(C_tv_column_abs_sums, x, keep, centre, div, if (!unit) wts)
  Z <- structure(list(x = x, keep = keep, centre = centre, div = div,
                      wts = if (!unit) wts, abs_sum = abs_sum,
                      offset = which(abs(centre) > centred_product_ratio * rms)),
                 class = "dense_design")
  list(Z = Z, keep = keep, centre = centre, scale = scale, divisor = div)
}

# Z'v for a dense Z is (x'(wts v) - centre sum(wts v)) / div. Subtracting the
# centre after the product loses about log2(|centre| / spread) bits (spread:
# the root mean square about the centre); a column whose centre is more than
# this many times its spread (a year, say, or a measurement with a large
# offset) has its product taken on the centred column instead.
centred_product_ratio <- 2^10

# Column j of a dense Z.
dense_column <- function(Z, j) {
  z <- (Z$x[, Z$keep[j]] - Z$centre[j]) / Z$div[j]
  if (is.null(Z$wts)) z else z * Z$wts
}

# The number of columns of Z.
z_ncol <- function(Z) if (inherits(Z, "dense_design")) length(Z$keep) else ncol(Z)

# A sparse x is neither made dense nor centred (centring would fill in its
# zeros; only a column far from zero against its spread is, see below).
# With an intercept that changes nothing in the model: centring only
# moves part of the intercept, so the fit is the same and the intercept takes
# up the column means through the fit itself. The scale is the same as for a
# dense x (the standard deviation about the mean with an intercept, the root
# mean square without), computed from the stored entries: the entries of each
# column are first divided by their largest absolute value, then the sum of
# squares about the mean is that of the stored entries plus the mean squared
# times the weight of the rows not stored. Both passes over the entries are
# compiled code that reads x in place (in R, even a block of columns at a
# time, their temporaries left garbage of about two and a half times the
# design, which R had not given back when the path began); Z shares x's row
# indices when every column is kept.
prepare_sparse <- function(x, w, intercept, standardize, wts) {
  wts <- as.double(wts)
  st <- moves_call(C_tv_sparse_column_scales, x, wts, intercept, sum(wts), standardize)
  keep <- which(st$kept)
  scale <- st$scale[keep]
  for (j in which(!scalable(scale))) check_scale(scale[j], x_names(x)[keep[j]])
  divisor <- column_divisors(scale, w[keep])
  Z <- if (length(keep) < ncol(x)) x[, keep, drop = FALSE] else x
  Z@Dimnames <- list(NULL, NULL)
  Z@x <- moves_call(C_tv_sparse_scaled_entries, Z, divisor, wts)
  # A column whose mean lies far from zero against its spread (with an
  # intercept) is centred: uncentred, its mean made its products and its
  # mean absolute entry, the unit of the optimality tolerance, the size of
  # the mean rather than of the spread, and with a mean 1e8 times the spread
  # a fit that is not optimal was certified (lambda_max 29% low). Such a
  # column has few zeros, so centring it costs little.
  centre <- numeric(length(keep))
  far <- which(abs(st$centre[keep]) > centred_product_ratio * st$spread[keep])
  for (j in far) {
    centre[j] <- st$centre[keep[j]]
    Z[, j] <- wts * (x[, keep[j]] - centre[j]) / divisor[j]
  }
  list(Z = Z, keep = keep, centre = centre, scale = scale, divisor = divisor)
}

# Whether columns of spread s can be scaled: a spread below the smallest
# normal double would give coefficients on x beyond the largest one.
scalable <- function(s) is.finite(s) & s > 0 & is.finite(1 / s)

check_scale <- function(s, name) {
  if (!scalable(s)) {
    stop_arg("column ", name, " of 'x' cannot be scaled in double precision; rescale it")
  }
}

# Z' v as a plain vector, for a dense or a sparse Z.
z_crossprod <- function(Z, v) {
  if (!inherits(Z, "dense_design")) return(as.vector(Matrix::crossprod(Z, v)))
  wv <- if (is.null(Z$wts)) v else v * Z$wts
  s <- moves_call(C_tv_crossprod_cols, Z$x, as.double(wv), Z$keep, Z$centre, Z$div, sum(wv))
  for (j in Z$offset) s[j] <- drop(crossprod(dense_column(Z, j), v))
  s
}

# Z[rows, ]' v as a plain vector: the same product over some rows only.
z_crossprod_rows <- function(Z, rows, v) {
  if (!inherits(Z, "dense_design")) {
    return(as.vector(Matrix::crossprod(Z[rows, , drop = FALSE], v)))
  }
  wv <- if (is.null(Z$wts)) v else v * Z$wts[rows]
  s <- moves_call(C_tv_crossprod_rows, Z$x, as.integer(rows), wv, Z$keep, Z$centre, Z$div,
                  sum(wv))
  for (j in Z$offset) s[j] <- drop(crossprod(dense_column(Z, j)[rows], v))
  s
}

# Columns js of Z as a dense matrix.
z_columns <- function(Z, js) {
  if (!inherits(Z, "dense_design")) return(as.matrix(Z[, js, drop = FALSE]))
  dense_model_matrix(Z, js, NULL)
}

# The model matrix of the columns `cols` of a dense Z, 0 standing for the
# intercept column `one`: the columns dense_column() gives, computed from x
# by compiled code without their temporaries.
dense_model_matrix <- function(Z, cols, one) {
  moves_call(C_tv_model_matrix, Z$x, as.integer(cols), Z$keep, Z$centre, Z$div, Z$wts, one)
}

# Mean absolute entry of each column of Z (sum / nn).
column_abs_means <- function(Z, nn) {
  if (!inherits(Z, "dense_design")) return(moves_call(C_tv_sparse_abs_sums, Z) / nn)
  Z$abs_sum / nn
}

# X B + intercepts as a plain matrix, for a dense or a sparse X; B holds the
# intercepts in its first row. On a wide design most columns have no non-zero
# coefficient: only the others enter the product, a copy of them when X is
# dense and they are few (at most dense_subset_share of the columns; a copy
# of more costs more than the product saves: on 1e6 x 20 rows, predictions
# with 5 columns took 0.13 s copied, 0.05 s by the whole product). A row of X
# with a missing value predicts NA whichever column holds it, as in lm().
linear_predictor <- function(X, B) {
  beta <- B[-1L, , drop = FALSE]
  used <- which(Matrix::rowSums(beta != 0) > 0)
  whole <- is.matrix(X) && length(used) > dense_subset_share * ncol(X)
  P <- if (whole) X %*% beta else X[, used, drop = FALSE] %*% beta[used, , drop = FALSE]
  if (!is.matrix(P)) P <- as.matrix(P)
  P <- P + rep(B[1L, ], each = nrow(X))
  # (The whole product carries a missing value into its row by itself.)
  if (!whole) {
    missing_rows <- rows_with_na(X)
    if (length(missing_rows)) P[missing_rows, ] <- NA
  }
  P
}

dense_subset_share <- 0.1

# The rows of a dense or sparse X that hold an NA.
rows_with_na <- function(X) {
  if (is.matrix(X)) return(if (anyNA(X)) which(!stats::complete.cases(X)) else integer())
  unique(X@i[is.na(X@x)] + 1L)
}
