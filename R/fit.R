#' Penalized linear quantile regression paths
#'
#' Fits a linear quantile regression with a SCAD, MCP or lasso penalty along a
#' decreasing sequence of penalty levels `lambda`. Each fit is the exact
#' optimum (for SCAD and MCP, of the last step of the local linear
#' approximation), certified by the dual values of a vertex of the objective.
#'
#' @section Model:
#' For a quantile level `tau` in (0, 1) the fit at each `lambda` minimizes
#' \deqn{\frac{1}{\sum_i v_i}\sum_{i=1}^n v_i\,\rho_\tau(y_i - a_0 - x_i^\top\beta) +
#'   \sum_{j=1}^p w_j P_\lambda(|\beta_j|),}{(1/sum_i v_i) sum_i v_i rho_tau(y_i - a0 - x_i'beta) + sum_j w_j P(|beta_j|),}
#' with the check loss
#' \eqn{\rho_\tau(u) = u(\tau - I(u < 0))}{rho_tau(u) = u (tau - I(u < 0))} and the
#' penalty `P` one of
#' * lasso: \eqn{P_\lambda(b) = \lambda b}{P(b) = lambda b};
#' * SCAD: \eqn{\lambda b}{lambda b} for \eqn{b \le \lambda}{b <= lambda},
#'   \eqn{(2a\lambda b - b^2 - \lambda^2) / (2(a - 1))}{(2 a lambda b - b^2 - lambda^2) / (2 (a - 1))}
#'   for \eqn{\lambda < b \le a\lambda}{lambda < b <= a lambda}, and
#'   \eqn{\lambda^2(a + 1)/2}{lambda^2 (a + 1) / 2} beyond;
#' * MCP: \eqn{\lambda b - b^2/(2a)}{lambda b - b^2 / (2 a)} for
#'   \eqn{b \le a\lambda}{b <= a lambda} and \eqn{a\lambda^2/2}{a lambda^2 / 2} beyond;
#'
#' the factors \eqn{w_j} = `penalty.factor[j]` (0 leaves a column
#' unpenalized), the observation weights \eqn{v_i} = `weights[i]` (all 1 by
#' default, when the loss is the mean check loss) and an unpenalized intercept
#' \eqn{a_0} (left out with `intercept = FALSE`). With `standardize = TRUE` the
#' penalty applies to the coefficients of the standardized columns
#' (\eqn{\beta_j s_j}, with \eqn{s_j} the standard deviation of column j, divisor
#' n, weighted by the observation weights when there are any; without an
#' intercept the root mean square instead); the coefficients are always
#' reported on the original scale of `x`.
#'
#' @section Observation weights:
#' The loss is the weighted mean of the check losses: only the ratios of the
#' weights matter (multiplying them all by a constant changes nothing), and
#' with whole-number weights the fit is that of the data with each row
#' repeated as often as its weight says. A row of weight 0 is left out of
#' the fit (and of `nobs`). Positive weights more than 1e12 apart are
#' refused: rows of smaller relative weight make the fit's bases too badly
#' scaled to certify it (give such rows the weight 0). With
#' `lambda = 0` the fit is that of
#' `quantreg::rq(y ~ x, tau, weights = weights)`. The `loss` reported and
#' [hbic()] use the weighted mean check loss, with `n` the number of rows of
#' positive weight; [cv.tarvik()] splits the weights with the folds. The
#' pivotal lambda's simulation draws one uniform per row of positive weight,
#' its score scaled by the weight: it takes each row for one observation, so
#' that a row of weight 10 and the same row repeated 10 times give different
#' pivotal lambdas (larger for the weighted row: its score does not average
#' out over copies), and the default grid, which holds it, differs too.
#'
#' @section Sparse designs:
#' A sparse `x` (a matrix of package \pkg{Matrix}, such as a `"dgCMatrix"`) is
#' never made dense: the optimality checks and the moves of the fit use sparse
#' products, and the model matrix of the active columns is sparse too. Such a
#' design is not centred, as that would fill in its zeros; with an intercept this changes
#' nothing in the model or the fit (centring a column only moves part of the
#' intercept): the standardization uses the same standard deviations as for a
#' dense `x`, computed from the stored entries, the intercept takes up the
#' column means through the fit itself, and the coefficients (intercept
#' included) are reported on the scale of `x` as for a dense design. The
#' fit of a sparse `x` equals that of the same matrix made dense, to
#' rounding (on tied data, whose optimum need not be unique, the objective
#' does, and the coefficients may be another optimum). `predict()` takes a
#' sparse `newx` too. A dense `x` of mostly zero entries (indicator columns,
#' say) is fitted much faster as a sparse one (`Matrix::Matrix(x, sparse =
#' TRUE)`): on 1e5 rows of 500 0/1 columns at 1% density, the default lasso
#' path took 4.9 s sparse and 65 s dense.
#'
#' @section Several quantile levels:
#' With a vector `tau`, one path is fitted per level (through
#' \pkg{future.apply}, under the user's [future::plan()]) and the result is a
#' `"tarvik.multi"` object; see [tarvik.multi] for its methods, among them
#' the plot of each coefficient against `tau`.
#'
#' SCAD and MCP are fitted by the local linear approximation: each step
#' solves a weighted lasso whose weights are the penalty's derivative at the
#' current estimate, so the estimate settles at a stationary point of the
#' nonconvex objective, reached from the warm start of the previous `lambda`.
#'
#' @section Choosing lambda:
#' Three rules come with every path, each usable by name wherever a `lambda`
#' is (`coef(fit, lambda = "lambda.pivotal")`, `predict()`, `summary()`):
#' * `lambda.hbic` (the default of `predict()` without `newx`, `fitted()`,
#'   `summary()`): the HBIC of [hbic()] on the unpenalized refit of each
#'   distinct support on the path. It is the rule that found the most effects
#'   at the tails with the fewest false positives in bench/'s nonconvex
#'   simulation (continuous columns, n = 300).
#' * `lambda.pivotal`: `c` times the `1 - alpha` quantile of
#'   \eqn{\max_j |n^{-1}\sum_i v_i z_{ij}(\tau - 1\{U_i \le \tau\})|}{max_j |(1/n) sum_i v_i z_ij (tau - 1{U_i <= tau})|}
#'   over `pivotal.nsim` draws of uniform \eqn{U_i}{U_i}, with z the penalized
#'   columns as the path sees them (standardized, divided by their penalty
#'   factors; Belloni and Chernozhukov, 2011). A lambda that dominates the
#'   noise's score with probability `1 - alpha`: calibrated to the design,
#'   without a criterion. On a default grid it is added as a point of the path
#'   (one more than `nlambda`); with a user-supplied `lambda` it is not, and
#'   its coefficients are interpolated (above the given `lambda` values,
#'   `coef()` and `predict()` fit there with `exact = TRUE`). The draws come from R's generator in
#'   its current state, which is put back afterwards: `set.seed()` makes it
#'   reproducible, and a fit leaves the random numbers drawn after it as they
#'   would be without it.
#' * `lambda.hbic.penalized`: the HBIC on the penalized fits' check loss, which
#'   shrinkage inflates for small coefficients; it misses weak effects more
#'   often. On wide discrete data of few rows (bench/'s wide table: 100 or 200
#'   rows of binary or 0/1/2 columns, p = 2000 or 5000, integer `y`) it is the
#'   more conservative choice: 0.13 to 1.20 false positives on binary columns
#'   where `lambda.hbic` had 0.63 to 2.57, for 0.07 to 0.40 fewer of the three
#'   effects found.
#'
#' `relax = TRUE` in [coef.tarvik()] and [predict.tarvik()] gives the refit on
#' the selected support instead of the penalized fit (as \pkg{glmnet}'s
#' relaxed fits), which lowered the estimation error at the tails in bench/'s
#' simulations; [cv.tarvik()] with `relax = TRUE` cross-validates the refits'
#' check loss.
#'
#' @section Two starts for SCAD and MCP:
#' The local linear approximation settles at a stationary point that depends
#' on where it starts. At each `lambda` it is run from the previous
#' `lambda`'s fit and from the lasso fit at the same `lambda` (a lasso path
#' carried alongside, warm-started along it), and the fit with the lower
#' penalized objective is kept; ties go to the lasso start. Most of the moves
#' of a SCAD or MCP path can go to the approximation from the lasso start (73
#' to 79% in the slowest paths of the package's benchmarks), so such a path
#' can take several times as long as the lasso path of the same data.
#'
#' A fit at a given `lambda` below `lambda_max` (other than `lambda = 0`
#' alone, where nothing is penalized) is led to it along the default path
#' (the grid of `nlambda` and `lambda.min.ratio`, with the pivotal lambda as
#' one of its points): it is fitted first at the path's points above the
#' largest given `lambda`, as a path would be, and those fits are not
#' returned. So a fit at a point of a default path is that path's fit there,
#' and refitting at a selected `lambda` gives the selected model. (Fitted from
#' the intercept alone, the fit at a small `lambda` can settle at another,
#' worse stationary point: on tied data it did so with 19 columns where the
#' path held 4.) The cost is that of the path down to that `lambda`. Where the
#' path had other points above it (another `nlambda`, or another pivotal
#' lambda: its simulation draws from R's generator, so the two fits agree
#' under the same [set.seed()]), the fit can differ from the path's;
#' `coef(fit, lambda, exact = TRUE)` refits through the path's own points.
#'
#' @section The scale of y:
#' The check loss's gradient in a coefficient, the mean over the rows of
#' the quantile weight \eqn{\tau - I(r_i < 0)}{tau - I(r_i < 0)} times the
#' row's entry of the column, does not depend on the units of `y`, and
#' neither do `lambda_max` and the default grid. The lasso fit is equivariant: `y * k` (for `k > 0`)
#' gives `k` times the coefficients at the same `lambda`. SCAD and MCP
#' instead compare each coefficient (in the units of `y` per standardized
#' column) with \eqn{\lambda}{lambda} and \eqn{a\lambda}{a lambda}, as their
#' definitions for quantile regression (and `conquer.reg()`'s) do, so their
#' fits depend on the units of `y`: in units where the effects are small
#' beside `lambda` (a price in millions rather than in dollars, say)
#' they act as the lasso, and in units where they are large every effect
#' above \eqn{a\lambda}{a lambda} is left unpenalized. When the units of `y`
#' are arbitrary, fit `y / s` for a scale `s` of the data (for example
#' `mad(y)`) and multiply the coefficients by `s`.
#'
#' The tolerances of an exact fit (when a residual counts as zero, the size
#' of the perturbation that breaks ties) are relative to the size of `y`. So
#' with an intercept, a response whose median lies farther from zero than a
#' thousand times its mean absolute deviation from it (a time stamp, say) is
#' fitted about its median, which the intercept takes back: every fit is
#' unchanged by a shift of `y`, up to the rounding of `y` itself.
#'
#' @section Responses with few distinct values:
#' With a count or a rounded `y`, many rows sit exactly at any fit's quantile
#' and the exact fit is degenerate: its optimality conditions leave those
#' rows' dual values free over a range. `lambda_max` is then lower than for
#' continuous data on the same design, the pivotal lambda can lie above it,
#' and just below it the fit can take many columns at once. On 1000 rows of
#' 20000 columns of 0/1/2 and an integer `y` at `tau = 0.25` (SCAD), the fit
#' has no column at the first lambda of the default grid and 24 at the second;
#' `dfmax` ends the path at its 7th lambda, and the HBIC keeps the intercept
#' alone. The fits are exact, but the rules have little to choose from. The
#' usual remedy for counts (Machado and Santos Silva, 2005, Journal of the
#' American Statistical Association) is to fit the dithered response
#' `quantreg::dither(y, type = "right", value = 1)`, that is `y + U(0, 1)`,
#' whose quantiles are continuous: the `tau` quantile of an integer `y` is
#' that of the dithered response rounded up, minus 1. On the data above, the
#' HBIC choice of the dithered fit holds the three effects on the location and
#' no other column. On bench/'s wide table (100 or 200 rows, integer `y`) dithering
#' raised the effects the pivotal rule finds (from 1.57 to 2.50 of 3 on
#' 0/1/2 columns at 200 x 2000, `tau = 0.25`) with at most 0.03 false
#' positives, but it added false positives to the HBIC choice there.
#'
#' @section Penalty factors:
#' Every `penalty.factor` must be non-negative. A factor 0 leaves the column
#' unpenalized, as in \pkg{glmnet}: it is in the model at every `lambda`,
#' unshrunk, with every penalty. `lambda_max`, where the default path starts,
#' then comes from the fit of the intercept and the unpenalized columns
#' alone, so the path is the one of the penalized columns given those. When
#' every column that varies (without an intercept, every column not all
#' zero) is unpenalized there is no path to choose, and
#' `lambda` must be given (`lambda = 0` gives the unpenalized fit).
#'
#' A positive factor \eqn{w_j}{w_j} acts by scaling column j by
#' \eqn{1/w_j}{1 / w_j} for the fit. For the lasso
#' this is exactly the weighted penalty
#' \eqn{w_j\lambda|\beta_j|}{w_j lambda |beta_j|}. For SCAD and MCP the factor
#' multiplies the whole penalty, \eqn{w_j P_\lambda(|\beta_j|)}{w_j P(|beta_j|)}:
#' the slope near zero becomes \eqn{w_j\lambda}{w_j lambda}, while the points
#' where the penalty bends and becomes flat stay where they are for a factor of
#' 1, at \eqn{|\beta_j| = \lambda}{|beta_j| = lambda} and
#' \eqn{a\lambda}{a lambda} (SCAD) or at \eqn{a\lambda}{a lambda} (MCP). (Scaling
#' the column alone would move them to \eqn{\lambda/w_j}{lambda / w_j} and
#' \eqn{a\lambda/w_j}{a lambda / w_j}; the penalty weights are computed on
#' the unscaled coefficients so that they stay put.) Factors are used as
#' given, not rescaled.
#'
#' @section The path:
#' `lambda_max` is the smallest `lambda` at which every penalized coefficient
#' is zero, computed from the dual values of the fit of the intercept (and
#' of the unpenalized columns, if any) alone. The
#' default path falls geometrically from `lambda_max` to
#' `lambda.min.ratio * lambda_max` in `nlambda` steps, and each fit starts
#' from the previous one (warm start).
#'
#' The objective is convex and piecewise linear for the lasso (and for each
#' weighted-lasso step of SCAD and MCP), so its minimum lies at a vertex: a
#' point fixed by rows fitted exactly and coefficients held at zero, as many
#' as there are coefficients in the active set. At each `lambda` the fit moves
#' from vertex to vertex, each move to the exact minimum along an edge, until
#' the dual values of the vertex certify the optimum on the active set; then
#' the optimality condition is checked on every other column, violators join
#' at zero and the moves go on. The result is the exact optimum (to rounding)
#' wherever `converged` is `TRUE`, with at most as many non-zero
#' coefficients as rows. For SCAD and MCP the weighted lasso of the local
#' linear approximation is solved exactly and its weights are renewed at the
#' new estimate until they no longer change, which settles at a stationary
#' point of the nonconvex objective reached from the warm start. The limits
#' and tolerances of these steps are set by [tarvik.control()]; a `lambda`
#' that reaches one of its caps is reported in one warning and flagged in
#' `converged`.
#'
#' @section Progress:
#' A long path reports its progress, one step per `lambda` (and one per level
#' of `tau` for several levels), through \pkg{progressr}, which shows nothing
#' until asked. To see a progress bar for every call of the session, run
#' once
#' ```
#' progressr::handlers(global = TRUE)
#' ```
#' (R >= 4.0), or wrap a single call in [progressr::with_progress()];
#' `progressr::handlers("cli")` and its friends choose how it is shown.
#'
#' @section Saturation:
#' When `p` is not small against `n`, the end of a long path fits many rows
#' exactly: the loss falls to zero and the fits are ones no criterion
#' selects, while they are the most costly to compute. The path therefore
#' ends early, as glmnet's and ncvreg's do, when a fit has more than `dfmax`
#' non-zero coefficients (that fit is dropped; one whose moves pass a quarter
#' more than `dfmax` non-zero coefficients is given up unfinished, since it
#' would be dropped) or interpolates the
#' data (its
#' mean check loss falls below `zero.tol` times that of the intercept-only
#' fit; that fit is kept). The default `dfmax` for `p >= n` is
#' `floor(n / log(p))`, the size up to which sparse estimation from `n` rows
#' is informative (for `n = 300, p = 1000`, 43), plus the unpenalized
#' columns, which every fit holds; pass a larger `dfmax` to
#' follow the path further. The object's `stopped` says where and why;
#' [coef.tarvik()] and [predict.tarvik()] refuse `lambda` values below the
#' last one fitted, and [cv.tarvik()] warns when its `lambda.min` is the last
#' `lambda` of a path that ended this way.
#'
#' With an intercept, columns that are constant get the coefficient 0 (they
#' are redundant). Without one, only columns of zeros do: a constant column
#' is fitted like any other, and plays the intercept's part (penalized unless
#' its `penalty.factor` is 0).
#'
#' @param x A numeric matrix (or data frame of numeric columns) of predictors,
#'   one row per observation, or a sparse matrix of package \pkg{Matrix} (see
#'   the section on sparse designs). A formula here selects the formula
#'   method.
#' @param formula A model formula such as `medv ~ .`; factors are expanded by
#'   [stats::model.matrix()] and `- 1` drops the intercept; an `offset()` term is
#'   an error (subtract the offset from the response).
#' @param data A data frame holding the variables of `formula`.
#' @param subset,na.action As in [stats::lm()].
#' @param weights Optional non-negative observation weights, one per row
#'   (see the section on observation weights); for the formula method, as in
#'   [stats::lm()], a variable of `data` or an expression in them.
#' @param y The numeric response vector, one value per row of `x`.
#' @param tau The quantile level, a number in (0, 1), or a vector of distinct
#'   levels, which gives a `"tarvik.multi"` fit ([tarvik.multi]).
#' @param penalty One of `"SCAD"` (default), `"MCP"` or `"lasso"`.
#' @param a The shape parameter of SCAD (greater than 2, default 3.7) or MCP
#'   (greater than 1, default 3); ignored by the lasso.
#' @param lambda An optional user-supplied sequence of distinct non-negative
#'   penalty levels; it is sorted in decreasing order. By default a geometric sequence
#'   from `lambda_max` is used.
#' @param nlambda The number of `lambda` values of the default sequence
#'   (which also leads SCAD and MCP fits to a given `lambda`; see the section
#'   on two starts).
#' @param lambda.min.ratio The smallest `lambda` of the default sequence as a
#'   fraction of `lambda_max`; default 0.01 when `n > p` and 0.05 otherwise.
#' @param penalty.factor Non-negative factors \eqn{w_j}, one per column of `x`
#'   (default all 1; 0 for a column left unpenalized). A named vector is
#'   matched to the columns by name and may name only some of them: the
#'   others keep the factor 1 (`penalty.factor = c(lstat = 0)` leaves `lstat`
#'   unpenalized); a name that is not a column of `x` is an error. A factor
#'   so small that the column enters the fit more than 1e12 times the size
#'   of a standardized one is refused: the exact fit would lose its precision.
#'   See the section on penalty factors.
#' @param standardize Whether the penalty applies to the standardized columns
#'   (`TRUE`, the default) or to the columns as given. With `FALSE`, a column
#'   whose mean absolute entry (about its mean, with an intercept), divided by
#'   its penalty factor, exceeds 1e12 is refused, as above.
#' @param intercept Whether to fit an unpenalized intercept.
#' @param Cn The factor \eqn{C_n} of the high-dimensional BIC of the refits,
#'   default `0.6 * log(p)`; see [hbic()].
#' @param pivotal.c,pivotal.alpha,pivotal.nsim The constant `c` (default
#'   1.1), level `alpha` (0.1) and number of simulated draws (200; 0 for none)
#'   of the pivotal lambda; see the section on choosing lambda.
#' @param dfmax The most non-zero coefficients a fit on the path may have;
#'   the path ends before the first `lambda` whose fit has more (the
#'   unpenalized columns count). Default `floor(n / log(p))` when `p >= n`
#'   (about the largest model that sparse estimation can recover from `n`
#'   rows), plus the number of unpenalized columns, and `p` (no limit)
#'   otherwise; see the section on saturation.
#' @param control Settings of the algorithm, from [tarvik.control()] (or a
#'   list of its arguments).
#' @param keep.data Whether the object keeps the training data `x` (the
#'   numeric design matrix) and `y`, as [stats::lm()] keeps its model frame.
#'   They cost the memory of one copy of `x`; with `FALSE` the object is
#'   that much smaller, and the methods that need them (`fitted()`,
#'   `residuals()`, `predict()` without `newx`, `coef(exact = TRUE)`,
#'   `augment()` without `newdata`, the confidence bands of the
#'   quantile-process plot) say so in an error.
#' @param ... For the formula method, arguments passed to the default method.
#'   Unused otherwise.
#'
#' @returns For a single `tau`, an object of class `"tarvik"`, a list with
#' \describe{
#'   \item{`a0`}{The intercepts, one per `lambda` (0 without an intercept).}
#'   \item{`beta`}{A sparse `p` x `nlambda` matrix ([Matrix::dgCMatrix-class])
#'     of coefficients on the original scale of `x`, rows named after its
#'     columns.}
#'   \item{`lambda`}{The penalty levels, decreasing.}
#'   \item{`df`}{The number of non-zero coefficients per `lambda`, the
#'     unpenalized ones included (the intercept is not counted).}
#'   \item{`loss`}{The mean check loss of the fit on the training data
#'     (weighted by the observation weights, if any).}
#'   \item{`objective`}{The penalized objective minimized (on the standardized
#'     scale when `standardize = TRUE`).}
#'   \item{`pivots`}{The moves between vertices made at each `lambda`.}
#'   \item{`converged`}{Whether the dual values certified the optimum at each
#'     `lambda` (for SCAD and MCP: of the final weighted lasso, whose weights
#'     no longer changed), rather than a cap of [tarvik.control()] ending the
#'     work.}
#'   \item{`limit`}{For each `lambda`, `NA` where the optimum was certified,
#'     otherwise the cap that ended the work: `"max.pivots"` or `"max.lla"`
#'     (`"coordinate.descent"` for the fits of that approach), or
#'     `"unbounded"` where the moves found no minimum along an edge (a
#'     numerical failure).}
#'   \item{`gap`}{With `tarvik.control(approach = "coordinate.descent")`, the
#'     duality gap of each fit (of its final weighted lasso for SCAD and MCP):
#'     its objective is at most this far above the optimum. `NA` where that
#'     weighted lasso leaves a coefficient unpenalized (SCAD and MCP beyond
#'     `a * lambda`), for which this bound is not computed. `NULL` otherwise.}
#'   \item{`stopped`}{`NULL` when the path ran to its last `lambda`;
#'     otherwise a list with `reason` (`"dfmax"`, `"interpolation"` or
#'     `"saturation"`, see [tarvik.control()]),
#'     `lambda` (where it ended), `df` (the size of the fit there) and, for
#'     `"dfmax"`, `unfinished` (whether that fit was given up on its way).}
#'   \item{`dfmax`, `control`}{The limit on the size of a fit and the
#'     settings of the algorithm.}
#'   \item{`hbic`, `lambda.hbic`, `Cn`}{The high-dimensional BIC of the refit
#'     of every fit's support, the `lambda` it selects and the factor used
#'     ([hbic()]).}
#'   \item{`hbic.penalized`, `lambda.hbic.penalized`}{The same criterion on
#'     the penalized fits' own check loss, with \eqn{C_n = \log p}{C_n = log(p)}
#'     (the selection of earlier versions).}
#'   \item{`refit`}{The unpenalized refits: `a0` and `beta` (one column per
#'     distinct support), `loss`, `converged`, and `support`, the column of
#'     each `lambda`'s support.}
#'   \item{`lambda.pivotal`, `pivotal`}{The pivotal lambda (`NA` with
#'     `pivotal.nsim = 0`, and for a fit at `lambda = 0` alone) and its
#'     settings.}
#'   \item{`lambda.max`}{The smallest `lambda` at which every penalized
#'     coefficient is zero (where rows of `y` are tied at the quantile, the
#'     upper end of a bisection to a relative 1e-6: every fit at it is
#'     certified zero, to the certificate's `dual.tol` of
#'     [tarvik.control()], which where `lambda_max` itself is small can put
#'     it a little below the exact value: 2.5e-6 below it, relative, with
#'     `lambda_max` 1.1e-4 at `tau = 0.99` on 22 rows of an integer `y`).}
#'   \item{`nlambda`, `lambda.min.ratio`}{The default grid's settings (used
#'     also with a given `lambda`, to lead SCAD and MCP fits to it).}
#'   \item{`tau`, `penalty`, `a`, `penalty.factor`, `standardize`,
#'     `intercept`}{The settings of the fit.}
#'   \item{`unpenalized`}{The names of the columns with penalty factor 0.}
#'   \item{`weights`}{The observation weights as given, or `NULL` when they
#'     are all equal.}
#'   \item{`nobs`, `nvars`}{The number of rows of `x` used (those of
#'     positive weight) and the number of columns.}
#'   \item{`x`, `y`}{The training data (see [predict.tarvik()]); absent with
#'     `keep.data = FALSE`.}
#'   \item{`keep.data`}{Whether they were kept.}
#'   \item{`call`}{The matched call.}
#' }
#' Fits from the formula method also hold `terms`, `xlevels`, `contrasts`
#' and `model.assign` (the `"assign"` attribute of the model matrix).
#' For several levels of `tau`, a `"tarvik.multi"` object ([tarvik.multi]).
#'
#' @references Belloni, A. and Chernozhukov, V. (2011). l1-penalized quantile
#'   regression in high-dimensional sparse models. *The Annals of Statistics*,
#'   39(1), 82--130. \doi{10.1214/10-AOS827}
#'
#'   Fan, J., Xue, L. and Zou, H. (2014). Strong oracle optimality of folded
#'   concave penalized estimation. *The Annals of Statistics*, 42(3),
#'   819--849. \doi{10.1214/13-AOS1198}
#' @seealso [cv.tarvik()] for cross-validation, [hbic()],
#'   [coef.tarvik()], [predict.tarvik()], [plot.tarvik()], [tarvik.multi].
#'
#' @examples
#' data(Boston, package = "MASS")
#' x <- as.matrix(Boston[, names(Boston) != "medv"])
#' fit <- tarvik(x, Boston$medv, tau = 0.5, penalty = "SCAD", nlambda = 30)
#' fit
#' coef(fit, lambda = fit$lambda.hbic)
#'
#' # The formula interface, at the 90% quantile with the lasso
#' fit90 <- tarvik(medv ~ ., data = Boston, tau = 0.9, penalty = "lasso",
#'                 nlambda = 30)
#' summary(fit90)
#'
#' # lstat unpenalized: in the model at every lambda, the others selected
#' pf <- ifelse(colnames(x) == "lstat", 0, 1)
#' fit_u <- tarvik(x, Boston$medv, penalty.factor = pf, nlambda = 30)
#' fit_u
#' coef(fit_u, lambda = "lambda.hbic")
#'
#' # Observation weights (here: tracts by their share of old houses); at
#' # lambda = 0 the fit is quantreg's rq() with the same weights
#' fit_w <- tarvik(medv ~ lstat + rm + ptratio, data = Boston, tau = 0.5,
#'                 weights = age, lambda = 0)
#' coef(fit_w)
#'
#' # A large sparse design stays sparse
#' set.seed(1)
#' xs <- Matrix::rsparsematrix(500, 1000, density = 0.05)
#' ys <- as.vector(xs[, 1:5] %*% c(3, -2, 2, -3, 2)) + rnorm(500)
#' fit_s <- tarvik(xs, ys, penalty = "lasso", nlambda = 20)
#' predict(fit_s, lambda = fit_s$lambda.hbic, type = "nonzero")
#'
#' # Several quantile levels at once: see ?tarvik.multi
#' fit3 <- tarvik(x, Boston$medv, tau = c(0.1, 0.5, 0.9), nlambda = 30)
#' coef(fit3)
#' @export
tarvik <- function(x, ...) {
  # A plain function rather than an S3 generic, so that tarvik.control() is
  # not taken for a method. A formula goes to tarvik.formula() as if the user
  # had called it (its model frame is built in the caller's frame), and so
  # does a formula given by name, as in the call a formula fit keeps (which
  # update() evaluates).
  call <- match.call()
  if (missing(x) && "formula" %in% names(call)) {
    call[[1L]] <- tarvik.formula
    return(eval(call, parent.frame()))
  }
  if (missing(x)) stop_arg("'x' must be a numeric matrix or a model formula")
  if (inherits(x, "formula")) {
    names(call)[2L] <- "formula"
    call[[1L]] <- tarvik.formula
    return(eval(call, parent.frame()))
  }
  fit <- tarvik.default(x, ...)
  # Every argument named, so that each level's call of several levels (tau
  # replaced by the level) refits that level.
  call <- match.call(tarvik.default, call)
  call[[1L]] <- as.name("tarvik")
  set_call(fit, call)
}

#' @rdname tarvik
#' @export
tarvik.default <- function(x, y, tau = 0.5, penalty = c("SCAD", "MCP", "lasso"),
                           a, lambda = NULL, nlambda = 100, lambda.min.ratio,
                           penalty.factor, standardize = TRUE, intercept = TRUE,
                           Cn, dfmax, control = tarvik.control(), weights = NULL,
                           keep.data = TRUE, pivotal.c = 1.1, pivotal.alpha = 0.1,
                           pivotal.nsim = 200, ...) {
  # Every argument of the fit is named above: what reaches `...` is unknown.
  nm <- dot_names(...)
  check_user_dots(nm)
  check_dots(nm, formals = user_args())
  tau <- check_tau(tau, several = TRUE)
  x <- check_x(x)
  y <- check_y(y, nrow(x))
  # The arguments of one level's fit; missing ones are NULL (the defaults).
  args <- c(list(penalty = penalty, a = if (!missing(a)) a, lambda = lambda,
                 nlambda = nlambda,
                 lambda.min.ratio = if (!missing(lambda.min.ratio)) lambda.min.ratio,
                 penalty.factor = if (!missing(penalty.factor)) penalty.factor,
                 standardize = standardize, intercept = intercept,
                 Cn = if (!missing(Cn)) Cn, dfmax = if (!missing(dfmax)) dfmax,
                 control = control, weights = weights, keep.data = keep.data,
                 pivotal.c = pivotal.c, pivotal.alpha = pivotal.alpha,
                 pivotal.nsim = pivotal.nsim))
  # The pivotal lambda of every level draws from the generator as it is now.
  args$rng_state <- rng_state()
  call <- match.call()
  call[[1L]] <- as.name("tarvik")
  if (length(tau) > 1L) {
    fits <- over_levels(tau, function(t) {
      f <- check_path_fitted(do.call(tarvik_engine,
                                     c(list(x = x, y = y, tau = t, progress = FALSE), args)))
      if (any(!f$converged)) warn_unconverged(f, sprintf("tau = %s: ", format(t)))
      f
    })
    return(multi_fit(fits, tau, x, y, call, "tarvik.multi"))
  }
  fit <- check_path_fitted(do.call(tarvik_engine, c(list(x = x, y = y, tau = tau), args)))
  if (any(!fit$converged)) warn_unconverged(fit)
  fit <- attach_data(fit, x, y)
  fit$call <- call
  fit
}

#' @rdname tarvik
#' @export
tarvik.formula <- function(formula, data, subset, weights, na.action, ...) {
  d <- formula_model(match.call(expand.dots = FALSE), parent.frame())
  fit <- tarvik.default(d$x, d$y, intercept = d$intercept, weights = d$weights, ...)
  call <- match.call()
  call[[1L]] <- as.name("tarvik")
  fit <- keep_formula_terms(fit, d)
  set_call(fit, call)
}

# The design of a formula method's call: the model frame of `mc` (the
# method's match.call(expand.dots = FALSE)) built in the caller's frame `env`,
# as lm() builds it.
formula_model <- function(mc, env, extras = character()) {
  extra <- names(mc$...)
  if ("intercept" %in% extra) {
    stop_arg("'intercept' is set by the formula; use '- 1' to drop it")
  }
  # lm()'s offset argument: refused as an offset() term of the formula is.
  if ("offset" %in% extra) stop_arg("'offset': ", offset_refusal)
  m <- match(c("formula", "data", "subset", "weights", "na.action", extras), names(mc), 0L)
  mf <- mc[c(1L, m)]
  mf$drop.unused.levels <- TRUE
  mf[[1L]] <- quote(stats::model.frame)
  frame <- eval(mf, env)
  d <- formula_design(frame)
  # Further per-row arguments (cv.tarvik()'s foldid) are columns of the
  # frame, as the weights are: read in `data`, and cut to its rows by
  # `subset` and `na.action`.
  for (e in extras) d[[e]] <- frame[[paste0("(", e, ")")]]
  d
}

offset_refusal <- "Tarvik fits no offset; subtract it from the response instead"

# The response, the predictor matrix without its intercept column, and what
# predict() needs to build the same columns from new data.
formula_design <- function(mf) {
  mt <- attr(mf, "terms")
  y <- stats::model.response(mf, "numeric")
  if (is.null(y)) stop_arg("'formula' must have a response")
  # An offset would be dropped by the model matrix, and the fit would ignore it.
  if (!is.null(stats::model.offset(mf))) {
    stop_arg("'formula' has an offset: ", offset_refusal)
  }
  x <- stats::model.matrix(mt, mf)
  check_formula_predictors(x, mt)
  list(x = x[, colnames(x) != "(Intercept)", drop = FALSE], y = y,
       weights = stats::model.weights(mf),
       intercept = attr(mt, "intercept") == 1L, terms = mt,
       na.action = attr(mf, "na.action"),
       xlevels = stats::.getXlevels(mt, mf), contrasts = attr(x, "contrasts"),
       model.assign = attr(x, "assign"))
}

# What predict() needs to build new data's columns, kept in a fit (and in
# each level's fit of several levels).
keep_formula_terms <- function(fit, d) {
  if (inherits(fit, "tarvik.multi")) {
    fit$fits <- lapply(fit$fits, keep_formula_terms, d)
  } else if (inherits(fit, "cv.tarvik")) {
    fit$fit <- keep_formula_terms(fit$fit, d)
    return(fit)
  }
  fit$terms <- d$terms
  fit$xlevels <- d$xlevels
  fit$contrasts <- d$contrasts
  fit$model.assign <- d$model.assign
  fit$na.action <- d$na.action
  fit
}

# The training data, for fitted(), residuals(), predict() without newx and
# coef(exact = TRUE), unless the fit was asked not to keep them.
attach_data <- function(fit, x, y) {
  if (isTRUE(fit$keep.data)) {
    fit$x <- x
    fit$y <- y
  }
  fit
}

# Stops, naming the call `what`, when a fit does not hold its training data;
# `instead` says what to do without them.
need_data <- function(object, what, instead) {
  # [[ ]], not $: a formula fit's `xlevels` would match `x` partially.
  if (!is.null(object[["x"]]) && !is.null(object[["y"]])) return(invisible(object))
  stop_arg(what, ": this fit does not hold its training data (",
           if (isFALSE(object$keep.data)) "it was fitted with keep.data = FALSE" else
             "x and y were removed from it", "); ", instead)
}

warn_unconverged <- function(fit, prefix = "") {
  bad <- which(!fit$converged)
  limit <- fit$limit[bad]
  limit[is.na(limit)] <- "unbounded"
  parts <- vapply(unique(limit), function(l) {
    at <- bad[limit == l]
    sprintf("%d reached %s (lambda = %s)", length(at), limit_setting(l, fit$control),
            paste0(paste(format(signif(fit$lambda[utils::head(at, 3)], 4)), collapse = ", "),
                   if (length(at) > 3) ", ..." else ""))
  }, "")
  capped <- any(limit %in% c("max.pivots", "max.lla"))
  warning(prefix, sprintf("%d of %d lambda values were not certified optimal: %s%s",
                          length(bad), length(fit$lambda), paste(parts, collapse = "; "),
                          if (capped) "; raise the limit in tarvik.control()" else ""),
          call. = FALSE)
}

# The limit named in a warning, with its value.
limit_setting <- function(limit, ctl) {
  switch(limit,
         max.pivots = sprintf("max.pivots = %d", ctl$max.pivots),
         max.lla = sprintf("max.lla = %d", ctl$max.lla),
         unbounded = "no minimum along an edge (a numerical failure)",
         coordinate.descent = "the coordinate descent alone (not certified; see the fit's gap)",
         limit)
}
