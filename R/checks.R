# Argument checks shared by the user-facing functions. Each stops with a
# message that names the argument and says what is expected, before any native
# call is made.

stop_arg <- function(...) stop(..., call. = FALSE)

# "1 predictor", "2 predictors".
plural <- function(k, word, words = paste0(word, "s")) {
  paste(k, if (k == 1) word else words)
}

# Names for a message: quoted, at most `max` of them.
name_list <- function(v, max = 5L) {
  out <- paste0("'", utils::head(v, max), "'", collapse = ", ")
  if (length(v) > max) out <- paste0(out, ", ... (", length(v), " in all)")
  out
}

describe_type <- function(v) {
  if (is.data.frame(v)) "a data frame" else if (is.matrix(v)) "a matrix" else
    paste0("of type ", typeof(v))
}

# Arguments that reached `...` of a method without being used there are
# errors that name them, so that a misspelt or foreign argument (glmnet's
# `exact`, a typo such as `lamda`) never passes silently. `allowed` are the
# names the method takes from `...`; `formals` are the method's own
# arguments, offered as suggestions for near misses and for the names other
# modelling functions give the same argument (`arg_synonyms`). `nm` are the
# names of the arguments in `...` (see dot_names), so that an unknown one is
# named before its value is computed: `offset = z`, with z a column of
# `data`, would otherwise stop with "object 'z' not found".
check_dots <- function(nm, allowed = character(), formals = character()) {
  bad <- !nzchar(nm) | !(nm %in% allowed)
  if (!any(bad)) return(invisible(nm))
  known <- unique(c(formals, allowed))
  what <- vapply(which(bad), function(i) {
    if (!nzchar(nm[i])) return(sprintf("an unnamed argument (position %d among the extras)", i))
    d <- if (length(known)) utils::adist(nm[i], known, ignore.case = TRUE)[1L, ] else integer()
    near <- known[d <= if (nchar(nm[i]) < 3L) 0 else ceiling(nchar(nm[i]) / 3)]
    near <- c(intersect(arg_synonyms[[nm[i]]], known), near)
    if (length(near)) sprintf("%s (did you mean %s?)", nm[i], name_list(near[1L])) else nm[i]
  }, "")
  stop_arg(if (sum(bad) > 1L) "unused arguments: " else "unused argument: ",
           paste(what, collapse = ", "))
}

# The names of the arguments in the caller's `...` ("" for unnamed ones),
# without evaluating them.
dot_names <- function(...) {
  nm <- names(substitute(list(...)))[-1L]
  if (is.null(nm)) rep("", ...length()) else nm
}

# The same argument under the names of glmnet (newx, s), of lm's predict()
# and broom (newdata), and of cv.glmnet (nfolds).
arg_synonyms <- list(newx = "newdata", newdata = "newx", s = "lambda", nfold = "nfolds")

# glmnet's `s` is accepted for `lambda`. Returns the value to use and the
# name it was given under (for messages), or NULL when neither was given.
lambda_or_s <- function(lambda, lambda_given, dots) {
  if ("s" %in% names(dots)) {
    if (lambda_given) stop_arg("give 'lambda' or its alias 's', not both")
    return(list(value = dots$s, name = "s"))
  }
  if (lambda_given && !is.null(lambda)) return(list(value = lambda, name = "lambda"))
  NULL
}

is_number <- function(v) {
  is.numeric(v) && length(v) == 1L && !is.na(v) && is.finite(v)
}

# The design matrix as a double matrix with column names. A sparse matrix
# (package Matrix) stays sparse, as a "dgCMatrix": it is never made dense as
# a whole. Other Matrix classes are made dense.
check_x <- function(x) {
  if (inherits(x, "sparseMatrix")) return(check_sparse_x(x))
  if (inherits(x, "Matrix")) x <- as.matrix(x)
  if (is.data.frame(x)) {
    bad <- !vapply(x, function(col) is.numeric(col) || is.logical(col), TRUE)
    if (any(bad)) {
      stop_arg("'x' must be numeric; column(s) ", paste(names(x)[bad], collapse = ", "),
               " are not (use the formula interface for factors)")
    }
    x <- as.matrix(x)
  }
  if (is.vector(x) && (is.numeric(x) || is.logical(x))) x <- matrix(x, ncol = 1L)
  if (!is.matrix(x) || !(is.numeric(x) || is.logical(x))) {
    stop_arg("'x' must be a numeric matrix")
  }
  if (ncol(x) < 1L) stop_arg("'x' must have at least one column")
  if (nrow(x) < 2L) stop_arg("'x' must have at least two rows")
  # The smallest and largest entries are NA or infinite exactly when some
  # entry is; unlike range() or is.finite(x), min() and max() make no
  # temporary of the size of x.
  if (!is.finite(min(x)) || !is.finite(max(x))) {
    stop_arg("'x' must not contain NA, NaN or infinite values")
  }
  # Neither a copy to double (when x already is) nor column names added here:
  # either would copy the whole design. x_names() gives the names.
  if (!is.double(x)) storage.mode(x) <- "double"
  x
}

# The column names of x, or V1, V2, ... when it has none.
x_names <- function(x) {
  cn <- colnames(x)
  if (is.null(cn)) paste0("V", seq_len(ncol(x))) else cn
}

# A sparse x as a "dgCMatrix" (no copy when it is one already; no column
# names added, as for a dense x).
check_sparse_x <- function(x) {
  x <- methods::as(methods::as(methods::as(x, "CsparseMatrix"), "generalMatrix"), "dMatrix")
  if (ncol(x) < 1L) stop_arg("'x' must have at least one column")
  if (nrow(x) < 2L) stop_arg("'x' must have at least two rows")
  if (length(x@x) && (!is.finite(min(x@x)) || !is.finite(max(x@x)))) {
    stop_arg("'x' must not contain NA, NaN or infinite values")
  }
  x
}

check_y <- function(y, n) {
  if (is.matrix(y) && ncol(y) == 1L) y <- drop(y)
  if (is.data.frame(y) && ncol(y) == 1L) y <- y[[1L]]
  if (!is.numeric(y) || !is.null(dim(y))) stop_arg("'y' must be a numeric vector")
  if (length(y) != n) {
    stop_arg("'y' has length ", length(y), " but 'x' has ", n, " rows; they must match")
  }
  if (!all(is.finite(y))) stop_arg("'y' must not contain NA, NaN or infinite values")
  as.double(y)
}

# One of `choices`, matched without regard to case and by unique prefix; the
# default (all the choices) gives the first.
match_choice <- function(value, choices, name) {
  if (identical(value, choices)) return(choices[1L])
  i <- if (is.character(value) && length(value) == 1L && !is.na(value)) {
    pmatch(tolower(value), tolower(choices))
  } else {
    NA_integer_
  }
  if (is.na(i)) {
    stop_arg("'", name, "' must be one of ", paste0("\"", choices, "\"", collapse = ", "))
  }
  choices[i]
}

# One quantile level, or with `several` a vector of distinct levels, which
# is returned sorted.
check_tau <- function(tau, several = FALSE) {
  what <- if (several) "a number in (0, 1) or a vector of distinct such numbers" else
    "a single number in (0, 1)"
  if (!is.numeric(tau) || !length(tau) || !is.null(dim(tau)) || (!several && length(tau) != 1L) ||
      any(!is.finite(tau)) || any(tau <= 0 | tau >= 1)) {
    stop_arg("'tau' must be ", what)
  }
  if (anyDuplicated(tau)) stop_arg("'tau' must not contain repeated values")
  sort(as.double(tau))
}

# The shape parameter: SCAD needs a > 2, MCP a > 1; the lasso ignores it.
check_a <- function(a, penalty) {
  if (is.null(a)) a <- switch(penalty, SCAD = 3.7, MCP = 3, lasso = 3.7)
  if (!is_number(a)) stop_arg("'a' must be a single finite number")
  if (penalty == "SCAD" && a <= 2) stop_arg("'a' must be greater than 2 for the SCAD penalty")
  if (penalty == "MCP" && a <= 1) stop_arg("'a' must be greater than 1 for the MCP penalty")
  as.double(a)
}

check_lambda <- function(lambda) {
  if (!is.numeric(lambda) || length(lambda) < 1L || !is.null(dim(lambda))) {
    stop_arg("'lambda' must be a numeric vector of non-negative values")
  }
  if (any(!is.finite(lambda))) stop_arg("'lambda' must not contain NA, NaN or infinite values")
  if (any(lambda < 0)) stop_arg("'lambda' must be non-negative")
  if (anyDuplicated(lambda)) stop_arg("'lambda' must not contain repeated values")
  sort(as.double(lambda), decreasing = TRUE)
}

check_lambda_min_ratio <- function(ratio) {
  if (!is_number(ratio) || ratio <= 0 || ratio >= 1) {
    stop_arg("'lambda.min.ratio' must be a single number in (0, 1)")
  }
  as.double(ratio)
}

# One factor per column of x. A named vector is matched to the columns by
# name (in any order) and may name only some of them; `cols` holds the column names of x (or just their
# number, when the names are not known). A factor 0 leaves the column
# unpenalized.
check_penalty_factor <- function(pf, cols) {
  p <- if (is.character(cols)) length(cols) else cols
  if (!is.numeric(pf)) {
    stop_arg("'penalty.factor' must be a numeric vector with one value per column of 'x' (",
             p, ")")
  }
  nm <- names(pf)
  if (!is.null(nm) && is.character(cols)) {
    if (any(is.na(nm) | !nzchar(nm))) {
      stop_arg("'penalty.factor' must name every value or none")
    }
    unknown <- setdiff(nm, cols)
    if (length(unknown)) {
      stop_arg("'penalty.factor' names ", plural(length(unknown), "column"),
               " not in 'x': ", name_list(unknown))
    }
    if (anyDuplicated(nm)) {
      stop_arg("'penalty.factor' names ", name_list(unique(nm[duplicated(nm)])),
               " more than once")
    }
    shared <- intersect(nm, cols[duplicated(cols)])
    if (length(shared)) {
      stop_arg("'penalty.factor' names ", name_list(shared), ", which names more than one ",
               "column of 'x': give one value per column, unnamed, or give the columns ",
               "distinct names")
    }
    # As in glmnet, the columns a named vector leaves out keep the factor 1.
    full <- stats::setNames(rep(1, p), cols)
    full[nm] <- pf
    pf <- full
  }
  if (length(pf) != p) {
    stop_arg("'penalty.factor' must be a numeric vector with one value per column of 'x' (",
             p, ")")
  }
  if (any(!is.finite(pf))) stop_arg("'penalty.factor' must not contain NA, NaN or infinite values")
  if (any(pf < 0)) {
    stop_arg("'penalty.factor' must be non-negative (0 leaves a column unpenalized)")
  }
  as.double(pf)
}

# Observation weights: NULL for all 1, otherwise one finite non-negative
# number per row, positive on at least two rows (rows of weight 0 are left
# out of the fit).
check_weights <- function(weights, n) {
  if (is.null(weights)) return(rep(1, n))
  if (is.matrix(weights) && ncol(weights) == 1L) weights <- drop(weights)
  if (!(is.numeric(weights) || is.logical(weights)) || !is.null(dim(weights))) {
    stop_arg("'weights' must be a numeric vector with one value per row of 'x', not ",
             describe_type(weights))
  }
  if (length(weights) != n) {
    stop_arg("'weights' has length ", length(weights), " but 'x' has ", n,
             " rows; they must match")
  }
  if (anyNA(weights)) stop_arg("'weights' must not contain NA or NaN")
  if (any(!is.finite(weights))) stop_arg("'weights' must be finite")
  if (any(weights < 0)) stop_arg("'weights' must be non-negative")
  if (sum(weights > 0) < 2L) stop_arg("'weights' must be positive for at least two rows")
  pos <- weights[weights > 0]
  if (min(pos) < max(pos) / max_weight_span) {
    stop_arg("'weights' span more than ", format(max_weight_span), " (from ",
             format(signif(min(pos), 3)), " to ", format(signif(max(pos), 3)),
             "): exact fits lose their precision there; give the rows of negligible ",
             "weight the weight 0")
  }
  as.double(weights)
}
# Weights whose sum lies beyond the largest double, brought within range
# (only their ratios matter); others as they are.
weights_in_range <- function(w) if (is.finite(sum(w))) w else w / max(w)

# The widest ratio of two positive weights. The rows of the fitted design
# are multiplied by their weights, and so are their residuals and the scale
# of their duals in a basis. On 40 random tied problems per span (a fifth of
# the rows at the smaller weight), lambda_max was within 1e-6 of that of the
# same problem with those rows at weight 0 up to a span of 1e12, 2.9e-3 off
# at 1e14 and 0.27 at 1e20; two rows at 1e-200 against 1 left every lambda
# uncertified.
max_weight_span <- 1e12

check_flag <- function(v, name) {
  if (!is.logical(v) || length(v) != 1L || is.na(v)) {
    stop_arg("'", name, "' must be TRUE or FALSE")
  }
  v
}

# Significant digits for print methods, in the range format() accepts.
check_digits <- function(digits) {
  if (!is_number(digits) || digits < 1 || digits > 22 || digits != round(digits)) {
    stop_arg("'digits' must be a whole number from 1 to 22")
  }
  as.integer(digits)
}

check_positive_int <- function(v, name) {
  if (!is_number(v) || v < 1 || v != round(v)) {
    stop_arg("'", name, "' must be a positive whole number")
  }
  if (v > .Machine$integer.max) {
    stop_arg("'", name, "' must be a positive whole number of at most ", .Machine$integer.max)
  }
  as.integer(v)
}

check_eps <- function(eps) {
  if (!is_number(eps) || eps < 0) stop_arg("'eps' must be a single non-negative number")
  as.double(eps)
}

# Fold assignment for cross-validation: one label per row, at least two folds,
# and every fold must hold a row of positive weight and leave at least two
# for fitting. Drawn folds spread the rows of positive weight evenly (and
# those of weight 0, which count for nothing, too).
check_folds <- function(nfolds, foldid, n, w = rep(1, n)) {
  pos <- w > 0
  npos <- sum(pos)
  rows <- if (npos < n) "rows of positive weight" else "rows"
  if (is.null(foldid)) {
    if (!is_number(nfolds) || nfolds != round(nfolds) || nfolds < 2) {
      stop_arg("'nfolds' must be a whole number of at least 2")
    }
    if (nfolds > npos) stop_arg("'nfolds' must not exceed the number of ", rows, " (", npos, ")")
    ids <- integer(n)
    ids[pos] <- sample(rep_len(seq_len(nfolds), npos))
    if (npos < n) ids[!pos] <- sample(rep_len(seq_len(nfolds), n - npos))
    return(ids)
  }
  # Numbers, factor levels or character strings all serve as fold labels.
  if (!(is.numeric(foldid) || is.factor(foldid) || is.character(foldid))) {
    stop_arg("'foldid' must be a numeric, factor or character vector of fold labels, not ",
             describe_type(foldid))
  }
  if (length(foldid) != n) {
    stop_arg("'foldid' must be a vector of fold labels, one for each row of 'x' (", n,
             "), not ", length(foldid))
  }
  if (anyNA(foldid)) stop_arg("'foldid' must not contain NA")
  labels <- factor(foldid)
  ids <- as.integer(labels)
  if (max(ids) < 2L) stop_arg("'foldid' must define at least two folds")
  held <- tabulate(ids[pos], max(ids))
  if (any(held == 0L)) {
    stop_arg("'foldid': fold ", levels(labels)[which(held == 0L)[1L]],
             " holds no row of positive weight")
  }
  if (any(npos - held < 2L)) {
    stop_arg("'foldid': every fold must leave at least two ", rows, " for fitting")
  }
  ids
}

# Match the columns of new data to those the model was fitted on; `arg` is
# the name the caller gave them (newx or its alias newdata).
check_newx <- function(newx, names_fit, allow_na = FALSE, arg = "newx") {
  p <- length(names_fit)
  if (inherits(newx, "sparseMatrix")) return(check_sparse_newx(newx, names_fit, arg))
  if (inherits(newx, "Matrix")) newx <- as.matrix(newx)
  if (is.data.frame(newx)) {
    if (!all(vapply(newx, is.numeric, TRUE))) stop_arg("'", arg, "' must be numeric")
    newx <- as.matrix(newx)
  }
  if (is.vector(newx) && is.numeric(newx) && p > 1L && length(newx) == p) {
    newx <- matrix(newx, nrow = 1L, dimnames = list(NULL, names(newx)))
  }
  if (is.vector(newx) && is.numeric(newx) && p == 1L) newx <- matrix(newx, ncol = 1L)
  if (!is.matrix(newx) || !(is.numeric(newx) || is.logical(newx))) {
    stop_arg("'", arg, "' must be a numeric matrix")
  }
  cn <- colnames(newx)
  if (!is.null(cn) && all(names_fit %in% cn) && !identical(cn, names_fit)) {
    if (ncol(newx) != p || anyDuplicated(cn)) {
      stop_arg("'", arg, "' must have the ", p, " columns the model was fitted on")
    }
    newx <- newx[, names_fit, drop = FALSE]
  } else if (ncol(newx) != p) {
    stop_arg("'", arg, "' has ", ncol(newx), " columns but the model was fitted on ", p)
  } else if (!is.null(cn) && !identical(cn, names_fit) &&
             !all(grepl("^V[0-9]+$", names_fit))) {
    stop_arg("the columns of '", arg, "' (", paste(utils::head(cn, 5), collapse = ", "),
             ") do not match those the model was fitted on (",
             paste(utils::head(names_fit, 5), collapse = ", "), ")")
  }
  # (As for x, min() and max() first: no temporary of the size of newx
  # unless some entry is NA or infinite.)
  if (length(newx) && (!is.finite(min(newx)) || !is.finite(max(newx)))) {
    bad <- !is.finite(newx)
    if (!(allow_na && all(is.na(newx[bad])))) {
      stop_arg("'", arg, "' must not contain NA, NaN or infinite values")
    }
  }
  if (!is.double(newx)) storage.mode(newx) <- "double"
  newx
}

# New data as a sparse matrix stays sparse: its columns must be those of the
# fit, in order or matched by name.
check_sparse_newx <- function(newx, names_fit, arg = "newx") {
  newx <- methods::as(methods::as(methods::as(newx, "CsparseMatrix"), "generalMatrix"),
                      "dMatrix")
  cn <- colnames(newx)
  if (!is.null(cn) && all(names_fit %in% cn) && !identical(cn, names_fit)) {
    if (ncol(newx) != length(names_fit) || anyDuplicated(cn)) {
      stop_arg("'", arg, "' must have the ", length(names_fit), " columns the model was fitted on")
    }
    newx <- newx[, names_fit, drop = FALSE]
  } else if (ncol(newx) != length(names_fit)) {
    stop_arg("'", arg, "' has ", ncol(newx), " columns but the model was fitted on ",
             length(names_fit))
  }
  if (!all(is.finite(newx@x))) stop_arg("'", arg, "' must not contain NA, NaN or infinite values")
  newx
}

# A formula whose right-hand side gives no columns besides the intercept
# (y ~ 1, y ~ 0) has nothing to penalize.
check_formula_predictors <- function(x, terms) {
  if (!any(colnames(x) != "(Intercept)")) {
    stop_arg("'formula' has no predictors: its right-hand side (",
             paste(deparse(stats::delete.response(terms)[[2L]]), collapse = " "),
             ") gives no columns besides the intercept")
  }
}

# When no column of x is kept there is no path: every fit is the
# intercept-only one (with an intercept, constant columns get the
# coefficient 0), or without an intercept the zero fit.
constant_x_message <- function(intercept) {
  paste0("the columns of 'x' are all ", if (intercept) "constant" else "zero",
         ", so every penalized coefficient is 0 at every lambda",
         if (intercept) " (with an intercept they are redundant)",
         "; there is no path to compute")
}
